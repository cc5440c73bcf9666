#include "encoder/tabela_ranks.h"

#include <bit>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>

#include "memoria/bloco_grande.h"

#if defined(__linux__)
#include <sys/uio.h>
#include <unistd.h>
#endif

namespace vindrel {

tabela_ranks::tabela_ranks(const unsigned char* dados, std::size_t tamanho)
    : dados_(dados), tamanho_(tamanho) {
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

struct tabela_ranks::copia {
    bloco_grande bloco;
    tabela_ranks tabela;
};

tabela_ranks::~tabela_ranks() = default;

namespace {

#if defined(__linux__)
// Whether a buffer that asks for large pages gets them: transparent huge pages "always" or
// "madvise". Without them the copy would land in fresh 4 KiB pages, each costing a fault to write,
// which is worse than reading the table where it is.
bool paginas_grandes_disponiveis() {
    std::ifstream arquivo("/sys/kernel/mm/transparent_hugepage/enabled");
    const std::string modo{std::istreambuf_iterator<char>(arquivo), {}};
    return modo.find("[always]") != std::string::npos ||
           modo.find("[madvise]") != std::string::npos;
}
#endif

}  // namespace

const tabela_ranks& tabela_ranks::em_paginas_grandes() const {
    if (e_copia_) return *this;
    std::call_once(copiar_, [this] {
#if defined(__linux__)
        static const bool disponiveis = paginas_grandes_disponiveis();
        if (!disponiveis) return;
        try {
            bloco_grande bloco(tamanho_);
            // The system copies the table through its own mapping of memory (one call, no fault
            // per page here); a copy by this thread would read every 4 KiB page of the table once
            // more, which is what the copy is for avoiding.
            iovec destino{bloco.data(), tamanho_};
            iovec origem{const_cast<unsigned char*>(dados_), tamanho_};
            if (process_vm_readv(getpid(), &destino, 1, &origem, 1, 0) !=
                static_cast<ssize_t>(tamanho_))
                return;  // not allowed here (a sandbox): the table stays where it is
            const auto* dados = reinterpret_cast<const unsigned char*>(bloco.data());
            auto nova = std::unique_ptr<copia>(new copia{std::move(bloco), {dados, tamanho_}});
            nova->tabela.e_copia_ = true;
            copia_ = std::move(nova);
        } catch (const std::bad_alloc&) {
            // No room for a copy: the table where it is counts the same.
        }
#endif
    });
    return copia_ ? copia_->tabela : *this;
}

}  // namespace vindrel
