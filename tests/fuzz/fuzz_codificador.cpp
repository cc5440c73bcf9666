// The encoder, differential. Arbitrary bytes are made valid UTF-8 the way the window makes its text
// (each byte that is not part of a valid sequence becomes U+FFFD) and counted in every encoding:
// - contar() equals codificar().size();
// - the ids, looked up in the rank table, give back exactly the input bytes;
// - the ids equal those of a deliberately simple merge written here (for texts up to a few KB);
// - the merge methods the encoder chooses between by length agree on every short piece, and the
//   batch merge counts the pieces as the short one does;
// - the counts made in slices and as a stream equal the single count (see conferir_em_partes).
// The raw bytes, when not valid UTF-8, are also given straight to the encoder, which must refuse
// them with erro_utf8 at the first bad byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "encoder/codificacao.h"
#include "encoder/contagem_paralela.h"
#include "encoder/interno.h"
#include "encoder/mesclagem_em_lote.h"
#include "encoder/modelos.h"
#include "tests/fuzz/comum.h"
#include "unicode/texto_largo.h"
#include "unicode/utf8.h"

namespace vindrel::fuzz {
namespace {

// The simple merge is quadratic in the length of a piece: it runs on a text while the sum of the
// squares of its pieces' lengths stays under this budget (one piece of 512 bytes, many short
// ones), so that no input takes seconds under the sanitizers. Longer pieces still go through the
// long method, checked by the other comparisons.
constexpr std::size_t orcamento_referencia = 512 * 512;

// The plain merge's own index from token bytes to rank, built from the table's token list, so that
// it does not share the table's hash index with the encoder.
struct referencia {
    const codificacao* c;
    std::unordered_map<std::string_view, std::uint32_t> rank_de;
};

// The seven encodings share four rank tables and three split patterns: gpt2 is r50k_base,
// p50k_edit is p50k_base and o200k_harmony is o200k_base (they differ only in special tokens,
// which the counter never produces). Encodings with the same table and the same pattern give the
// same ids by construction, so each such group is checked once. The groups are found by identity
// of table and pattern, so an encoding given a table or pattern of its own is checked on its own.
std::vector<referencia>& referencias() {
    static std::vector<referencia> todas = [] {
        std::vector<referencia> r;
        for (std::string_view nome : nomes_codificacoes()) {
            const codificacao& c = obter_codificacao(nome);
            const bool repetida = std::any_of(r.begin(), r.end(), [&](const referencia& outra) {
                return &outra.c->ranks() == &c.ranks() && outra.c->padrao() == c.padrao();
            });
            if (repetida) continue;
            referencia ref{&c, {}};
            for (std::uint32_t id = 0; id < c.ranks().quantidade_ranks(); ++id) {
                const std::string_view bytes = c.ranks().bytes_do_token(id);
                if (!bytes.empty()) ref.rank_de.emplace(bytes, id);
            }
            r.push_back(std::move(ref));
        }
        return r;
    }();
    return todas;
}

constexpr std::uint32_t nenhum = 0xFFFFFFFFu;

// The textbook byte-pair merge of one piece: start from single bytes; while some adjacent pair
// joins into a token, join the pair whose token has the lowest rank, the leftmost one on a tie.
std::vector<std::uint32_t> mesclar_simples(const referencia& ref, std::string_view pedaco) {
    const auto rank = [&](std::string_view bytes) {
        const auto it = ref.rank_de.find(bytes);
        return it == ref.rank_de.end() ? nenhum : it->second;
    };
    std::vector<std::string> partes;
    for (char b : pedaco) partes.emplace_back(1, b);
    std::vector<std::uint32_t> pares;  // pares[i]: rank of partes[i] + partes[i + 1]
    for (std::size_t i = 0; i + 1 < partes.size(); ++i)
        pares.push_back(rank(partes[i] + partes[i + 1]));
    for (;;) {
        std::size_t melhor = pares.size();
        for (std::size_t i = 0; i < pares.size(); ++i)
            if (pares[i] != nenhum && (melhor == pares.size() || pares[i] < pares[melhor]))
                melhor = i;
        if (melhor == pares.size()) break;
        partes[melhor] += partes[melhor + 1];
        partes.erase(partes.begin() + static_cast<std::ptrdiff_t>(melhor) + 1);
        pares.erase(pares.begin() + static_cast<std::ptrdiff_t>(melhor));
        if (melhor > 0) pares[melhor - 1] = rank(partes[melhor - 1] + partes[melhor]);
        if (melhor < pares.size()) pares[melhor] = rank(partes[melhor] + partes[melhor + 1]);
    }
    std::vector<std::uint32_t> ids;
    for (const std::string& p : partes) {
        const std::uint32_t r = rank(p);
        if (r == nenhum) acusar("a mescla simples deixou uma parte sem token: " + em_hex(p));
        ids.push_back(r);
    }
    return ids;
}

std::string descrever(const std::vector<std::uint32_t>& ids) {
    std::string s;
    for (std::size_t i = 0; i < ids.size() && i < 40; ++i) s += " " + std::to_string(ids[i]);
    if (ids.size() > 40) s += " ...";
    return s;
}

// The multi-core count and the streaming count must give exactly the single count. Both are made to
// cut even a short text: the slices are a few bytes long (the slice size is the test-only
// threshold), and the stream is fed in pieces whose lengths come from the input itself, cut
// anywhere, even inside a character, as blocks read from a file are.
void conferir_em_partes(const codificacao& c, std::string_view texto, std::size_t esperado) {
    for (const std::size_t fatia : {std::size_t{1}, std::size_t{7}, std::size_t{64}}) {
        const std::size_t n = contar_em_fatias(c, texto, fatia, 2);
        if (n != esperado)
            acusar(std::string(c.nome()) + ": contar_em_fatias(fatia " + std::to_string(fatia) +
                   ") = " + std::to_string(n) + ", contar = " + std::to_string(esperado));
    }
    // Default slices, so blocks are only copied and counted at the end; and slices of 4 bytes on
    // two threads, so most blocks are counted where they are, after a join with what was pending.
    for (const std::size_t fatia : {tamanho_fatia_padrao, std::size_t{4}}) {
        contador_fluxo fluxo(c, fatia, 2);
        std::size_t i = 0;
        for (std::size_t k = 0; i < texto.size(); ++k) {
            const auto b = static_cast<unsigned char>(texto[(k * 31) % texto.size()]);
            const std::size_t n = std::min<std::size_t>(1 + b % 17, texto.size() - i);
            fluxo.acrescentar(texto.substr(i, n));
            i += n;
        }
        const std::size_t n = fluxo.concluir();
        if (n != esperado)
            acusar(std::string(c.nome()) + ": contador_fluxo(fatia " + std::to_string(fatia) +
                   ") = " + std::to_string(n) + ", contar = " + std::to_string(esperado));
    }
}

void conferir(const referencia& ref, std::string_view texto, bool comparar_metodos) {
    const codificacao& c = *ref.c;
    const std::string nome(c.nome());
    const std::vector<std::uint32_t> ids = c.codificar(texto);
    const std::size_t contagem = c.contar(texto);
    if (contagem != ids.size())
        acusar(nome + ": contar = " + std::to_string(contagem) + ", codificar dá " +
               std::to_string(ids.size()) + " ids; texto " + em_hex(texto));

    std::string de_volta;
    for (std::uint32_t id : ids) {
        if (id >= c.ranks().quantidade_ranks() || c.ranks().bytes_do_token(id).empty())
            acusar(nome + ": id inexistente " + std::to_string(id));
        de_volta += c.ranks().bytes_do_token(id);
    }
    if (de_volta != texto)
        acusar(nome + ": os ids não refazem o texto " + em_hex(texto) + ", dão " +
               em_hex(de_volta));

    // The merge methods on the first piece that needs merging: short against long, and for a
    // piece too long for the short one, windows against long. The long method prepares tables the
    // size of the vocabulary on every call, so this is done for one encoding per input, in turn.
    const auto pedacos = dividir_em_pedacos(c.padrao(), texto);
    if (comparar_metodos) {
        for (std::string_view p : pedacos) {
            if (p.size() < 3 || ref.rank_de.contains(p)) continue;
            const bool curto_cabe = p.size() <= limite_mesclagem_curta;
            const auto outro = mesclar_pedaco(
                c.ranks(), p, curto_cabe ? metodo_mesclagem::curto : metodo_mesclagem::janelas);
            const auto longo = mesclar_pedaco(c.ranks(), p, metodo_mesclagem::longo);
            if (outro != longo)
                acusar(nome + ": as mesclas divergem no pedaço " + em_hex(p) +
                       (curto_cabe ? ": curta" : ": em janelas") + descrever(outro) + "; longa" +
                       descrever(longo));
            if (const auto partes =
                    mesclar_pedaco(c.ranks(), p, metodo_mesclagem::janelas_em_partes);
                partes != longo)
                acusar(nome + ": as mesclas divergem no pedaço " + em_hex(p) + ": em partes" +
                       descrever(partes) + "; longa" + descrever(longo));
            // A count keeps only some of a long piece's tokens: few here, so that it drops some.
            if (!curto_cabe)
                for (const unsigned n_partes : {1u, 4u})
                    if (const std::size_t do_pedaco =
                            contar_pedaco_longo(c.ranks(), p, n_partes, 6);
                        do_pedaco != longo.size())
                        acusar(nome + ": a contagem do pedaço longo " + em_hex(p) + " em " +
                               std::to_string(n_partes) + " partes dá " +
                               std::to_string(do_pedaco) + ", a mescla " +
                               std::to_string(longo.size()));
            break;
        }
        // The batch merge, in each kernel this processor has, on every piece it takes, all at
        // once: each piece must count as its short merge does.
        std::vector<parte_de_lote> lote;
        std::size_t esperado = 0;
        for (std::string_view p : pedacos) {
            if (p.size() > maior_parte_em_lote) continue;
            lote.push_back({reinterpret_cast<const unsigned char*>(p.data()),
                            static_cast<std::uint32_t>(p.size())});
            esperado += mesclar_pedaco(c.ranks(), p, metodo_mesclagem::curto).size();
        }
        const bool com_avx512 = avx512_disponivel();
        for (const bool avx512 : {false, true}) {
            if (avx512 && !com_avx512) break;
            permitir_avx512(avx512);
            const std::size_t n = contar_em_lote(c.ranks(), lote.data(), lote.size());
            permitir_avx512(true);
            if (n != esperado)
                acusar(nome + ": a mescla em lote" + (avx512 ? " (AVX-512)" : "") + " dá " +
                       std::to_string(n) + ", a curta " + std::to_string(esperado) + "; texto " +
                       em_hex(texto));
        }
    }

    std::size_t custo_referencia = 0;
    for (std::string_view p : pedacos) custo_referencia += p.size() * p.size();
    if (custo_referencia <= orcamento_referencia) {
        std::vector<std::uint32_t> esperados;
        for (std::string_view p : pedacos) {
            const auto ids_pedaco = mesclar_simples(ref, p);
            esperados.insert(esperados.end(), ids_pedaco.begin(), ids_pedaco.end());
        }
        if (ids != esperados)
            acusar(nome + ": texto " + em_hex(texto) + "\n  codificar:" + descrever(ids) +
                   "\n  mescla simples:" + descrever(esperados));
    }

    // Slices and blocks start threads and set up a merge per slice: like the two methods, one
    // encoding per input, in turn, so that no input takes seconds under the sanitizers.
    if (comparar_metodos) {
        conferir_em_partes(c, texto, contagem);
        // The count without the batch merge, and without its AVX-512 kernel where the processor
        // has it (what a processor without it does): the same count each way.
        const bool com_avx512 = avx512_disponivel();
        const std::pair<std::string, void (*)(bool)> proibidos[] = {
            {"a mescla em lote", permitir_lote}, {"AVX-512", permitir_avx512}};
        for (const auto& [sem, permitir] : proibidos) {
            if (permitir == permitir_avx512 && !com_avx512) continue;
            permitir(false);
            const std::size_t outra = c.contar(texto);
            permitir(true);
            if (outra != contagem)
                acusar(nome + ": sem " + sem + ", contar = " + std::to_string(outra) + ", com " +
                       std::to_string(contagem) + "; texto " + em_hex(texto));
        }
    }
}

// Bytes that are not valid UTF-8, given straight to the encoder: erro_utf8 at the first bad byte.
void conferir_recusa(std::string_view bytes) {
    const std::size_t posicao = primeiro_invalido(bytes);
    if (encontrar_utf8_invalido(bytes) != posicao)
        acusar("encontrar_utf8_invalido = " + std::to_string(encontrar_utf8_invalido(bytes)) +
               ", esperado " + std::to_string(posicao) + "; bytes " + em_hex(bytes));
    if (posicao == bytes.size()) return;
    const codificacao& c = obter_codificacao("cl100k_base");
    for (const bool contar : {true, false}) {
        try {
            if (contar)
                c.contar(bytes);
            else
                c.codificar(bytes);
            acusar("UTF-8 inválido aceito: " + em_hex(bytes));
        } catch (const erro_utf8& e) {
            if (e.posicao() != posicao)
                acusar("erro_utf8 na posição " + std::to_string(e.posicao()) + ", esperado " +
                       std::to_string(posicao));
        }
    }
}

}  // namespace
}  // namespace vindrel::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vindrel::fuzz::referencias();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    using namespace vindrel::fuzz;
    const std::string_view bytes(reinterpret_cast<const char*>(dados), tamanho);
    conferir_recusa(bytes);
    const std::string texto = vindrel::utf8_de_wchar(vindrel::wchar_de_utf8(bytes));
    if (!valido(texto)) acusar("a conversão da janela deu UTF-8 inválido: " + em_hex(texto));
    if (valido(bytes) && texto != bytes) acusar("a conversão da janela mudou UTF-8 válido");
    const auto& refs = referencias();
    for (std::size_t k = 0; k < refs.size(); ++k)
        conferir(refs[k], texto, k == tamanho % refs.size());
    return 0;
}
