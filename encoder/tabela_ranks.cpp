#include "encoder/tabela_ranks.h"

#include <bit>
#include <stdexcept>

namespace vindrel {

tabela_ranks::tabela_ranks(const unsigned char* dados, std::size_t tamanho) {
    auto ler = [&](std::size_t i) {
        std::uint32_t v;
        std::memcpy(&v, dados + 4 * i, 4);
        return v;
    };
    if (reinterpret_cast<std::uintptr_t>(dados) % alinhamento != 0)
        throw std::runtime_error("Tabela de ranks desalinhada.");
    if (tamanho < 40 || ler(0) != assinatura_tabela)
        throw std::runtime_error("Tabela de ranks corrompida.");
    quantidade_ = ler(1);
    const std::size_t slots = ler(2), bytes = ler(3), palavras_filtro = ler(5), pares = ler(6),
                      palavras_trigramas = ler(7), juncoes = ler(8),
                      palavras_filtro_juncoes = ler(9);
    if (slots == 0 || (slots & (slots - 1)) != 0 || juncoes < 2 || (juncoes & (juncoes - 1)) != 0 ||
        juncoes > (std::size_t{1} << 24) || palavras_filtro_juncoes == 0 ||
        (palavras_filtro_juncoes & (palavras_filtro_juncoes - 1)) != 0 ||
        quantidade_ >= (1u << 21) - 1)
        throw std::runtime_error("Tabela de ranks corrompida.");
    std::size_t palavras_offsets = quantidade_ + 1;
    palavras_offsets += palavras_offsets % 2;
    if ((palavras_filtro & (palavras_filtro - 1)) != 0 ||
        (palavras_trigramas & (palavras_trigramas - 1)) != 0 || palavras_trigramas > (1u << 20) ||
        bytes % 8 != 0 || pares > 65536)
        throw std::runtime_error("Tabela de ranks corrompida.");
    // The quadras take what follows the joins, to the end: none, or a power of two of words.
    const std::size_t antes_das_quadras =
        40 + 4 * 256 + 4 * palavras_offsets + 16 * slots + bytes + 8 * palavras_filtro + 8 * 1024 +
        4 * 65536 + 8 * 1024 + 8 * palavras_trigramas + 8 * palavras_filtro_juncoes + 8 * juncoes;
    const std::size_t palavras_quadras = (tamanho - antes_das_quadras) / 8;
    if (antes_das_quadras > tamanho || (tamanho - antes_das_quadras) % 8 != 0 ||
        (palavras_quadras & (palavras_quadras - 1)) != 0 || palavras_quadras > (1u << 20))
        throw std::runtime_error("Tabela de ranks corrompida.");

    const auto* ranks_dos_bytes = reinterpret_cast<const std::uint32_t*>(dados + 40);
    offsets_ = ranks_dos_bytes + 256;
    slots_ = reinterpret_cast<const std::uint64_t*>(offsets_ + palavras_offsets);
    area_ = reinterpret_cast<const unsigned char*>(slots_ + 2 * slots);
    mascara_ = slots - 1;
    if (palavras_filtro > 0) {
        filtro_ = reinterpret_cast<const std::uint64_t*>(area_ + bytes);
        mascara_filtro_ = 64 * palavras_filtro - 1;
    }
    pares_bits_ = reinterpret_cast<const std::uint64_t*>(area_ + bytes) + palavras_filtro;
    pares_ranks_ = reinterpret_cast<const std::uint32_t*>(pares_bits_ + 1024);
    caracteres_3_bytes_ = reinterpret_cast<const std::uint64_t*>(pares_ranks_ + 65536);
    const std::uint64_t* depois_dos_pares = caracteres_3_bytes_ + 1024;
    if (palavras_trigramas > 0) {
        trigramas_ = depois_dos_pares;
        bits_trigramas_ = std::countr_zero(64 * palavras_trigramas);
    }
    filtro_juncoes_ = depois_dos_pares + palavras_trigramas;
    mascara_filtro_juncoes_ = palavras_filtro_juncoes - 1;
    juncoes_ = filtro_juncoes_ + palavras_filtro_juncoes;
    mascara_juncoes_ = juncoes - 1;
    deslocamento_juncoes_ = 64 - std::countr_zero(juncoes);
    if (palavras_quadras > 0) {
        quadras_ = juncoes_ + juncoes;
        bits_quadras_ = std::countr_zero(64 * palavras_quadras);
    }
    // The bits of the two-byte tokens must be as many as the header says (their ranks are not
    // read here: checking all 65 536 would touch 256 KiB at each start of the program).
    std::size_t bits_pares = 0;
    for (std::size_t w = 0; w < 1024; ++w)
        bits_pares += static_cast<std::size_t>(std::popcount(pares_bits_[w]));
    if (bits_pares != pares) throw std::runtime_error("Tabela de ranks corrompida.");
    if (offsets_[quantidade_] > bytes) throw std::runtime_error("Tabela de ranks corrompida.");

    // Read from the header: scanning every offset here would touch the whole offset array at each
    // start of the program.
    maior_token_ = ler(4);
    if (maior_token_ == 0 || maior_token_ > bytes)
        throw std::runtime_error("Tabela de ranks corrompida.");
    // Byte-pair merging starts from single bytes, so each must be a token.
    for (int b = 0; b < 256; ++b) {
        rank_byte_[b] = ranks_dos_bytes[b];
        if (rank_byte_[b] >= quantidade_) throw std::runtime_error("Tabela de ranks incompleta.");
    }
}

}  // namespace vindrel
