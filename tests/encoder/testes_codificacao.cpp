#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "encoder/codificacao.h"
#include "encoder/interno.h"
#include "encoder/mesclagem_em_lote.h"
#include "encoder/modelos.h"
#include "unicode/utf8.h"

namespace vindrel {
namespace {

// Seeded xorshift32: the same texts on every run.
struct sorteio {
    std::uint32_t estado;
    std::uint32_t operator()(std::uint32_t n) {
        estado ^= estado << 13;
        estado ^= estado >> 17;
        estado ^= estado << 5;
        return estado % n;
    }

    // At least n bytes, each drawn from `alfabeto`.
    std::string texto(std::string_view alfabeto, std::size_t n) {
        std::string t;
        while (t.size() < n) t += alfabeto[(*this)(static_cast<std::uint32_t>(alfabeto.size()))];
        return t;
    }
};

// Seeded mixes of the kinds of text that stress pieces and merges: words, runs of spaces and
// line ends, digits, punctuation, accents, CJK, emoji, and single pieces far longer than the
// short-merge limit.
std::vector<std::string> gerar_textos() {
    const char* const unidades[] = {"a",        "e",
                                    "s",        "Hello",
                                    " ",        "  ",
                                    "\n",       "\r\n",
                                    "\t",       "!",
                                    "?!",       ".",
                                    "0",        "12",
                                    "1234567",  "'s",
                                    "'RE",      "é",
                                    "ção",      "日本語",
                                    "😀",        "👩‍👩‍👧",
                                    " \n",      "<|endoftext|>",
                                    "\xc2\xa0", "\xe3\x80\x80"};
    sorteio sortear{12345};
    std::vector<std::string> textos{""};
    for (int k = 0; k < 200; ++k) {
        std::string t;
        const std::uint32_t partes = 1 + sortear(k < 150 ? 40 : 600);
        for (std::uint32_t i = 0; i < partes; ++i) t += unidades[sortear(std::size(unidades))];
        textos.push_back(t);
    }
    for (std::size_t n : {257u, 1000u, 5000u}) {
        std::string letras = " ", espacos(n, ' '), sinais;
        for (std::size_t i = 0; i < n; ++i) {
            letras += static_cast<char>('a' + sortear(26));
            sinais += "!?#"[sortear(3)];
        }
        textos.insert(textos.end(), {letras, espacos, espacos + "x", sinais, std::string(n, 'x')});
    }
    return textos;
}

// Whatever the merges do, the tokens must spell the text back, and the count path (which keeps
// no ids and caches repeated pieces) must agree with the ids path.
TEST(Codificacao, TokensSoletramOTextoEContagemConcordaComIds) {
    const std::vector<std::string> textos = gerar_textos();
    for (std::string_view nome : nomes_codificacoes()) {
        const codificacao& c = obter_codificacao(nome);
        EXPECT_EQ(c.nome(), nome);
        // Merging starts from these: the table's rank of each byte must spell that byte.
        for (int b = 0; b < 256; ++b)
            ASSERT_EQ(
                c.ranks().bytes_do_token(c.ranks().rank_do_byte(static_cast<unsigned char>(b))),
                std::string(1, static_cast<char>(b)))
                << nome << " " << b;
        for (const std::string& texto : textos) {
            const std::vector<std::uint32_t> ids = c.codificar(texto);
            std::string soletrado;
            for (std::uint32_t id : ids) {
                ASSERT_LT(id, c.ranks().quantidade_ranks());
                soletrado += c.ranks().bytes_do_token(id);
            }
            EXPECT_EQ(soletrado, texto) << nome;
            EXPECT_EQ(c.contar(texto), ids.size()) << nome << ": " << texto.substr(0, 80);
            EXPECT_EQ(c.contar_utf8_valido(texto), ids.size()) << nome;
        }
    }
}

// The count cache is keyed by piece bytes; a text that repeats a multi-token word many times,
// with other words between, must count each occurrence.
TEST(Codificacao, PedacosRepetidosContamCadaVez) {
    const codificacao& c = obter_codificacao("cl100k_base");
    const std::string palavra = " inconstitucionalissimamente";
    const std::size_t uma = c.contar(palavra);
    ASSERT_GT(uma, 1u);
    std::string texto;
    for (int i = 0; i < 1000; ++i) texto += palavra + " x";
    EXPECT_EQ(c.contar(texto), 1000 * (uma + c.contar(" x")));
}

// A thread's memory serves for the next part of a stream once it forgets the text: the long
// pieces it kept by pointer into the first text (freed here; the sanitizer run would see any read
// of it) must not be used to count the same words in the second.
TEST(Codificacao, MemoriaServeParaOutroTextoDepoisDeEsquecer) {
    const codificacao& c = obter_codificacao("cl100k_base");
    std::string palavras;
    for (const char* p : {" inconstitucionalissimamente", " otorrinolaringologista",
                          " pneumoultramicroscopicossilicovulcanoconiótico", " x"})
        palavras += p;
    memoria_contagem memoria(1 << 20);
    auto primeiro = std::make_unique<std::string>();
    for (int i = 0; i < 50; ++i) *primeiro += palavras;
    EXPECT_EQ(c.contar_utf8_valido(*primeiro, memoria), c.contar(*primeiro));
    memoria.esquecer_texto();
    primeiro.reset();
    std::string segundo;
    for (int i = 0; i < 50; ++i) segundo += palavras + " y";
    EXPECT_EQ(c.contar_utf8_valido(segundo, memoria), c.contar(segundo));
}

// The bucket-queue merge used for long pieces must pick exactly the pairs the plain rescan picks
// (lowest rank, then leftmost), including when a merge makes a pair of lower rank than the one
// just merged. Compared on every piece shape up to the plain method's limit.
TEST(Codificacao, MesclagemLongaIgualACurta) {
    sorteio sortear{777};
    const char* const alfabetos[] = {"ab",   "abcdefghijklmnopqrstuvwxyz",           " ", " \t\n",
                                     "!=-#", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "01"};
    for (const char* nome : {"r50k_base", "cl100k_base", "o200k_base"}) {
        const tabela_ranks& ranks = obter_codificacao(nome).ranks();
        for (int k = 0; k < 300; ++k) {
            const std::string alfabeto = alfabetos[k % std::size(alfabetos)];
            std::string pedaco;
            const std::uint32_t n = 2 + sortear(255);
            while (pedaco.size() < n) {
                if (static_cast<unsigned char>(alfabeto[0]) >= 0x80)
                    pedaco += alfabeto.substr(3 * sortear(3), 3);  // whole CJK characters
                else
                    pedaco += alfabeto[sortear(static_cast<std::uint32_t>(alfabeto.size()))];
            }
            if (pedaco.size() > 256) pedaco.resize(255);
            EXPECT_EQ(mesclar_pedaco(ranks, pedaco, metodo_mesclagem::longo),
                      mesclar_pedaco(ranks, pedaco, metodo_mesclagem::curto))
                << nome << ": " << pedaco;
        }
    }
}

// The kernels of the batch merge this processor can run: the one of eight lanes of plain loads
// and stores always, the AVX-512 one where the processor has it. Each is run with the other
// forbidden.
std::vector<bool> nucleos_de_lote() {
    std::vector<bool> com_avx512{false};
    if (avx512_disponivel()) com_avx512.push_back(true);
    return com_avx512;
}

// Parts merged side by side in the lanes of the batch merge must count exactly as each merged on
// its own, in either kernel. Batches of one part, of a few (lanes left empty), and of hundreds
// (lanes refilled as they finish, parts of every width the batch has: up to 63, 127 and 255
// bytes), in letters in random order, base64, runs of one byte, and bytes of any kind, UTF-8 or
// not.
void conferir_mesclagem_em_lote() {
    sorteio sortear{4242};
    std::string todos_os_bytes;
    for (int b = 0; b < 256; ++b) todos_os_bytes += static_cast<char>(b);
    const std::string alfabetos[] = {"abcdefghijklmnopqrstuvwxyz",
                                     "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/",
                                     "a",
                                     " ",
                                     "\xe6\x97\xa5\xe6\x9c\xac\xc3\xa7\xc3\xa3o",
                                     todos_os_bytes};
    for (std::string_view nome : {"r50k_base", "p50k_base", "cl100k_base", "o200k_base"}) {
        const tabela_ranks& ranks = obter_codificacao(nome).ranks();
        for (const std::size_t quantas : {1u, 5u, 16u, 17u, 300u}) {
            std::vector<std::string> textos;
            for (std::size_t k = 0; k < quantas; ++k) {
                const std::uint32_t tipo = sortear(6);
                const std::uint32_t n = 1 + sortear(k % 3 == 0 ? 255 : 63);
                textos.push_back(sortear.texto(alfabetos[tipo], n));
            }
            std::vector<parte_de_lote> partes;
            std::vector<std::uint32_t> esperadas;
            for (const std::string& t : textos) {
                partes.push_back({reinterpret_cast<const unsigned char*>(t.data()),
                                  static_cast<std::uint32_t>(t.size())});
                esperadas.push_back(static_cast<std::uint32_t>(
                    mesclar_pedaco(ranks, t, metodo_mesclagem::curto).size()));
            }
            ASSERT_EQ(contar_em_lote(ranks, partes.data(), partes.size()),
                      std::accumulate(esperadas.begin(), esperadas.end(), std::size_t{0}))
                << nome << ", " << quantas << " partes";
            std::vector<std::uint32_t> contagens(partes.size());
            contar_cada_em_lote(ranks, partes.data(), partes.size(), contagens.data());
            for (std::size_t k = 0; k < textos.size(); ++k)
                ASSERT_EQ(contagens[k], esperadas[k])
                    << nome << ", parte " << k << " de " << quantas;
        }
    }
}

TEST(Codificacao, MesclagemEmLoteIgualACurta) {
    for (const bool avx512 : nucleos_de_lote()) {
        SCOPED_TRACE(avx512 ? "AVX-512" : "oito faixas");
        permitir_avx512(avx512);
        conferir_mesclagem_em_lote();
        permitir_avx512(true);
    }
}

// A count takes the parts of long pieces of ASCII through the batch merge, and with AVX-512 the
// pieces its cache does not know too; with batches forbidden it merges them one by one. Every way
// (and each kernel) must give the ids' count.
TEST(Codificacao, ContagemComESemLoteConcordam) {
    sorteio sortear{99};
    const std::string textos[] = {
        sortear.texto("abcdefghijklmnopqrstuvwxyz", 300'000),
        sortear.texto("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 5'000),
        " " + sortear.texto("etaoinshrdlu", 20'000) + "\n" + sortear.texto("xyz_", 3'000),
        sortear.texto("abcdefghijklmnopqrstuvwxyz0123456789+/", 50'000), [&] {
            // Words of letters and accents, as Portuguese has them, which a cache does not know.
            const char* const unidades[] = {"a", "e", "o", "i", "u", "s", "r", "m", "t", "d",
                                            "n", "ç", "ã", "é", "õ", " ", " ", ".", ",", "\n"};
            std::string t;
            while (t.size() < 30'000) t += unidades[sortear(std::size(unidades))];
            return t;
        }()};
    for (std::string_view nome : {"r50k_base", "cl100k_base", "o200k_base"}) {
        const codificacao& c = obter_codificacao(nome);
        for (const std::string& t : textos) {
            const std::size_t esperado = c.codificar(t).size();
            permitir_lote(false);
            const std::size_t sem_lote = c.contar(t);
            permitir_lote(true);
            EXPECT_EQ(sem_lote, esperado) << nome << ", " << t.size() << " bytes";
            for (const bool avx512 : nucleos_de_lote()) {
                permitir_avx512(avx512);
                EXPECT_EQ(c.contar(t), esperado)
                    << nome << ", " << t.size() << " bytes" << (avx512 ? ", AVX-512" : "");
                permitir_avx512(true);
            }
        }
    }
}

// The short merge changes its inner method with the piece's length: the rescan keeps one bit per
// byte and one for the end in a 64-bit word, so it stops at 63 bytes, and blocks of 16 keys take
// over from there. Every length around that seam and the short merge's limit, in scripts of one,
// two and three bytes per character.
TEST(Codificacao, MesclagemCurtaIgualALongaEmCadaTamanhoNosLimites) {
    sorteio sortear{2026};
    const std::string alfabetos[] = {"abcdefghijklmnopqrstuvwxyz", "xyzXYZ+/09",
                                     "\xd0\xb0\xd0\xb1\xd0\xb2\xd0\xb3",
                                     "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"};
    std::vector<std::size_t> tamanhos;
    for (std::size_t n = 1; n <= 70; ++n) tamanhos.push_back(n);
    for (std::size_t n = 120; n <= 136; ++n) tamanhos.push_back(n);
    for (std::size_t n = 248; n <= 256; ++n) tamanhos.push_back(n);
    for (const char* nome : {"cl100k_base", "o200k_base"}) {
        const tabela_ranks& ranks = obter_codificacao(nome).ranks();
        for (const std::string& alfabeto : alfabetos) {
            // Bytes of whole characters when the alphabet has several bytes per character; the
            // piece is cut to its length, so its last character may be cut too.
            const std::size_t largura = static_cast<unsigned char>(alfabeto[0]) >= 0xE0   ? 3
                                        : static_cast<unsigned char>(alfabeto[0]) >= 0xC0 ? 2
                                                                                          : 1;
            const auto caracteres = static_cast<std::uint32_t>(alfabeto.size() / largura);
            for (const std::size_t n : tamanhos) {
                std::string pedaco;
                while (pedaco.size() < n)
                    pedaco += alfabeto.substr(largura * sortear(caracteres), largura);
                pedaco.resize(n);
                ASSERT_EQ(mesclar_pedaco(ranks, pedaco, metodo_mesclagem::curto),
                          mesclar_pedaco(ranks, pedaco, metodo_mesclagem::longo))
                    << nome << ", " << n << " bytes: " << pedaco;
            }
        }
    }
}

// The two tokens that the last step of merging t's bytes joins, the simple way (every pair looked
// up again after each merge), or {nenhum, nenhum} when t's bytes do not merge into t. rank_de(s)
// is the rank of the token s, or nenhum.
template <class RankDe>
std::pair<rank, rank> ultima_juncao(const std::string& t, const RankDe& rank_de) {
    std::vector<std::string> partes;
    for (const char c : t) partes.emplace_back(1, c);
    std::pair<rank, rank> ultima{tabela_ranks::nenhum, tabela_ranks::nenhum};
    while (partes.size() > 1) {
        std::size_t melhor = partes.size();
        rank menor = tabela_ranks::nenhum;
        for (std::size_t i = 0; i + 1 < partes.size(); ++i) {
            const rank r = rank_de(partes[i] + partes[i + 1]);
            if (r < menor) {
                menor = r;
                melhor = i;
            }
        }
        if (melhor == partes.size()) break;
        ultima = {rank_de(partes[melhor]), rank_de(partes[melhor + 1])};
        // Only a byte of its own can be no token, and a vocabulary must have every byte it joins.
        if (ultima.first == tabela_ranks::nenhum || ultima.second == tabela_ranks::nenhum)
            throw std::out_of_range("byte sem token: " + partes[melhor] + partes[melhor + 1]);
        partes[melhor] += partes[melhor + 1];
        partes.erase(partes.begin() + static_cast<std::ptrdiff_t>(melhor) + 1);
    }
    if (partes.size() != 1) return {tabela_ranks::nenhum, tabela_ranks::nenhum};
    return ultima;
}

// A rank table in the embedded format, made in memory from a list of tokens (index = rank), with a
// trigram filter of 2^bits_trigramas bits (none for 0).
std::vector<std::uint64_t> montar_tabela(const std::vector<std::string>& tokens,
                                         int bits_trigramas = 0) {
    std::size_t slots = 1;
    while (4 * slots < 5 * tokens.size()) slots *= 2;
    std::vector<std::uint32_t> offsets{0}, indice(4 * slots, 0);
    std::string area;
    for (std::uint32_t r = 0; r < tokens.size(); ++r) {
        const std::string& t = tokens[r];
        const std::uint64_t h =
            calcular_hash(reinterpret_cast<const unsigned char*>(t.data()), t.size());
        std::size_t i = h & (slots - 1);
        while (indice[4 * i]) i = (i + 1) & (slots - 1);
        indice[4 * i] = static_cast<std::uint32_t>(t.size() | (r + 1) << 8);
        if (t.size() <= 12) {
            std::memcpy(&indice[4 * i + 1], t.data(), t.size());
        } else {
            indice[4 * i + 1] = static_cast<std::uint32_t>(h >> 32);
            indice[4 * i + 2] = static_cast<std::uint32_t>(area.size());
        }
        area += t;
        offsets.push_back(static_cast<std::uint32_t>(area.size()));
    }
    if (offsets.size() % 2) offsets.push_back(0);
    while (area.size() % 8) area.push_back('\0');
    std::size_t maior = 0;
    for (const std::string& t : tokens) maior = std::max(maior, t.size());
    // The two-byte tokens: a bit each, and the rank of every pair of bytes.
    std::vector<std::uint64_t> bits_pares(1024, 0);
    std::vector<std::uint32_t> ranks_pares(65536, 0xFFFFFFFFu);
    std::uint32_t pares = 0;
    for (std::uint32_t r = 0; r < tokens.size(); ++r) {
        if (tokens[r].size() != 2) continue;
        const unsigned k = static_cast<unsigned char>(tokens[r][0]) << 8 |
                           static_cast<unsigned char>(tokens[r][1]);
        bits_pares[k / 64] |= std::uint64_t{1} << (k % 64);
        ranks_pares[k] = r;
        ++pares;
    }
    // The characters of three bytes that are tokens: a bit each.
    std::vector<std::uint64_t> caracteres3(1024, 0);
    for (const std::string& t : tokens) {
        const auto* b = reinterpret_cast<const unsigned char*>(t.data());
        if (t.size() != 3 || (b[0] & 0xF0) != 0xE0 || (b[1] & 0xC0) != 0x80 ||
            (b[2] & 0xC0) != 0x80)
            continue;
        const unsigned c = (b[0] & 0x0Fu) << 12 | (b[1] & 0x3Fu) << 6 | (b[2] & 0x3Fu);
        caracteres3[c / 64] |= std::uint64_t{1} << (c % 64);
    }
    std::vector<std::uint64_t> trigramas(bits_trigramas ? std::size_t{1} << (bits_trigramas - 6)
                                                        : 0);
    for (const std::string& t : tokens)
        for (std::size_t i = 0; bits_trigramas > 0 && i + 3 <= t.size(); ++i) {
            const auto* x = reinterpret_cast<const unsigned char*>(t.data()) + i;
            const std::uint32_t bit = bit_do_trigrama(x, bits_trigramas);
            trigramas[bit / 64] |= std::uint64_t{1} << (bit % 64) | std::uint64_t{1}
                                                                        << outro_bit_do_trigrama(x);
        }
    // The joins: a slot per token of two or more bytes that merges into itself, and a filter with
    // every bit set.
    std::map<std::string, rank> rank_de;
    for (rank r = 0; r < tokens.size(); ++r) rank_de.emplace(tokens[r], r);
    std::vector<std::array<rank, 3>> juncoes;
    for (rank r = 0; r < tokens.size(); ++r) {
        const std::string& t = tokens[r];
        if (t.size() < 2) continue;
        const std::pair<rank, rank> j = ultima_juncao(t, [&rank_de](const std::string& s) {
            const auto achado = rank_de.find(s);
            return achado == rank_de.end() ? tabela_ranks::nenhum : achado->second;
        });
        if (j.first != tabela_ranks::nenhum) juncoes.push_back({j.first, j.second, r});
    }
    std::size_t slots_juncoes = 2;
    while (4 * slots_juncoes < 5 * juncoes.size()) slots_juncoes *= 2;
    std::vector<std::uint64_t> tabela_juncoes(slots_juncoes, 0),
        filtro_juncoes(1, ~std::uint64_t{0});
    for (const auto& [a, b, r] : juncoes) {
        std::size_t i = hash_da_juncao(a, b) >> (64 - std::countr_zero(slots_juncoes));
        while (tabela_juncoes[i]) i = (i + 1) & (slots_juncoes - 1);
        tabela_juncoes[i] = std::uint64_t{a} << 42 | std::uint64_t{b} << 21 | (r + 1);
    }
    std::vector<std::uint32_t> palavras{assinatura_tabela,
                                        static_cast<std::uint32_t>(tokens.size()),
                                        static_cast<std::uint32_t>(slots),
                                        static_cast<std::uint32_t>(area.size()),
                                        static_cast<std::uint32_t>(maior),
                                        0,
                                        pares,
                                        static_cast<std::uint32_t>(trigramas.size()),
                                        static_cast<std::uint32_t>(slots_juncoes),
                                        1};
    for (int b = 0; b < 256; ++b) {
        const auto t =
            std::find(tokens.begin(), tokens.end(), std::string(1, static_cast<char>(b)));
        palavras.push_back(t == tokens.end() ? 0xFFFFFFFFu
                                             : static_cast<std::uint32_t>(t - tokens.begin()));
    }
    palavras.insert(palavras.end(), offsets.begin(), offsets.end());
    palavras.insert(palavras.end(), indice.begin(), indice.end());
    std::vector<std::uint64_t> dados((palavras.size() * 4 + area.size()) / 8);
    std::memcpy(dados.data(), palavras.data(), palavras.size() * 4);
    std::memcpy(reinterpret_cast<char*>(dados.data()) + palavras.size() * 4, area.data(),
                area.size());
    dados.insert(dados.end(), bits_pares.begin(), bits_pares.end());
    const std::size_t fim = dados.size();
    dados.resize(fim + ranks_pares.size() / 2);
    std::memcpy(dados.data() + fim, ranks_pares.data(), ranks_pares.size() * 4);
    dados.insert(dados.end(), caracteres3.begin(), caracteres3.end());
    dados.insert(dados.end(), trigramas.begin(), trigramas.end());
    dados.insert(dados.end(), filtro_juncoes.begin(), filtro_juncoes.end());
    dados.insert(dados.end(), tabela_juncoes.begin(), tabela_juncoes.end());
    // The quadras, with as many bits as the trigrams: every run of four bytes of every token, and
    // every token of three.
    if (bits_trigramas > 0) {
        std::vector<std::uint64_t> quadras(std::size_t{1} << (bits_trigramas - 6));
        auto marcar = [&](const std::string& x) {
            std::uint32_t v = 0;
            for (std::size_t k = 0; k < x.size(); ++k)
                v |= std::uint32_t{static_cast<unsigned char>(x[k])} << (8 * k);
            const int n = static_cast<int>(x.size());
            const std::uint32_t bit = bit_da_quadra(v, n, bits_trigramas);
            quadras[bit / 64] |= std::uint64_t{1} << (bit % 64) | std::uint64_t{1}
                                                                      << outro_bit_da_quadra(v, n);
        };
        for (const std::string& t : tokens) {
            for (std::size_t i = 0; i + 4 <= t.size(); ++i) marcar(t.substr(i, 4));
            if (t.size() == 3) marcar(t);
        }
        dados.insert(dados.end(), quadras.begin(), quadras.end());
    }
    return dados;
}

// A count of a long piece keeps a bounded number of tokens on each thread and counts the rest:
// whether it keeps few (so that going back at a seam runs past them, and a part is taken up past
// the first tokens it keeps), some, or the program's own number, on one thread or in four parts,
// the count must be the size of the merge.
void conferir_contagens_longas(const tabela_ranks& ranks, const std::string& pedaco,
                               std::size_t esperado) {
    for (const std::size_t capacidade :
         {std::size_t{4}, std::size_t{8}, std::size_t{40}, std::size_t{1} << 16})
        for (const unsigned partes : {1u, 4u})
            ASSERT_EQ(contar_pedaco_longo(ranks, pedaco, partes, capacidade), esperado)
                << pedaco.size() << " bytes, " << capacidade << " tokens, " << partes << " partes";
}

// Real vocabularies rarely let a merge create a pair of lower rank than the one just merged. A
// vocabulary with random ranks over two letters does it all the time.
TEST(Codificacao, MesclagemLongaIgualACurtaEmVocabularioArbitrario) {
    sorteio sortear{4242};
    for (int vocabulario = 0; vocabulario < 20; ++vocabulario) {
        std::vector<std::string> tokens;
        std::set<std::string> vistos;
        while (tokens.size() < 80) {
            std::string t;
            for (std::uint32_t k = 2 + sortear(5); k > 0; --k) t += "ab"[sortear(2)];
            if (vistos.insert(t).second) tokens.push_back(t);
        }
        for (int b = 0; b < 256; ++b) tokens.emplace_back(1, static_cast<char>(b));
        const std::vector<std::uint64_t> dados = montar_tabela(tokens);
        const tabela_ranks ranks(reinterpret_cast<const unsigned char*>(dados.data()),
                                 dados.size() * 8);
        for (int k = 0; k < 100; ++k) {
            std::string pedaco;
            for (std::uint32_t n = 2 + sortear(254); n > 0; --n) pedaco += "ab"[sortear(2)];
            ASSERT_EQ(mesclar_pedaco(ranks, pedaco, metodo_mesclagem::longo),
                      mesclar_pedaco(ranks, pedaco, metodo_mesclagem::curto))
                << pedaco;
        }
        // The windows' seams and their going back, in a vocabulary made to upset them.
        for (int k = 0; k < 20; ++k) {
            std::string pedaco;
            for (std::uint32_t n = 257 + sortear(2000); n > 0; --n) pedaco += "ab"[sortear(2)];
            const std::vector<rank> longo = mesclar_pedaco(ranks, pedaco, metodo_mesclagem::longo);
            ASSERT_EQ(mesclar_pedaco(ranks, pedaco, metodo_mesclagem::janelas), longo) << pedaco;
            ASSERT_EQ(mesclar_pedaco(ranks, pedaco, metodo_mesclagem::janelas_em_partes), longo)
                << pedaco;
            conferir_contagens_longas(ranks, pedaco, longo.size());
        }
    }
}

// The tokens that are their own merge (merging a token's bytes gives back that token), dropped from
// the others until none is left: what tools/compilar_ranks.py makes sure of for a real table with
// trigram bits, and the count relies on for the parts of a piece.
std::vector<std::string> so_os_que_se_mesclam(std::vector<std::string> tokens) {
    for (;;) {
        const std::vector<std::uint64_t> dados = montar_tabela(tokens);
        const tabela_ranks ranks(reinterpret_cast<const unsigned char*>(dados.data()),
                                 dados.size() * 8);
        std::vector<std::string> ficam;
        for (const std::string& t : tokens)
            if (t.size() < 3 || mesclar_pedaco(ranks, t, metodo_mesclagem::curto).size() == 1)
                ficam.push_back(t);
        if (ficam.size() == tokens.size()) return tokens;
        tokens = std::move(ficam);
    }
}

// A count cuts a piece too long for the count cache where no token can span the cut, as told by the
// two-byte tokens and the trigram filter, and adds up the parts' counts (on several threads for a
// piece of hundreds of kilobytes). Vocabularies over four letters, with random ranks, leave some
// pairs and trigrams out, so pieces get cut at many places; the count must still be the size of the
// merge of the whole piece, with an exact filter, with one so small that nearly every bit is set,
// and with none. The long pieces include one whose middle is a run that no place may cut, so that
// the parts cannot be split evenly and the windows take it.
//
// Half the vocabularies are over four ideographs of three bytes each, and hold pieces of them that
// start or end inside a character: in their long pieces a place the trigrams leave is looked at
// closer, with the runs of four bytes and the tokens of three.
TEST(Codificacao, ContagemCortadaOndeNenhumTokenAtravessaIgualAMesclagem) {
    sorteio sortear{31337};
    bool ideogramas = false;
    auto letras = [&](std::size_t n) {
        if (!ideogramas) return sortear.texto("abcd", n);
        // Four ideographs sharing their first two bytes, as neighbours in Unicode do.
        const char* const quatro = "\xe4\xb8\x80\xe4\xb8\x81\xe4\xb8\x83\xe4\xb8\x87";
        std::string t;
        while (t.size() < 3 * n) t.append(quatro + 3 * sortear(4), 3);
        return t;
    };
    auto token = [&] {
        if (!ideogramas) return letras(2 + sortear(4));
        // Two to six bytes from a run of ideographs, from any byte, more often long.
        const std::string run = letras(3);
        return run.substr(sortear(4), std::max<std::uint32_t>(2 + sortear(5), 2 + sortear(5)));
    };
    for (int vocabulario = 0; vocabulario < 36; ++vocabulario) {
        ideogramas = vocabulario >= 12;
        std::vector<std::string> tokens;
        std::set<std::string> vistos{"aa"};
        tokens.push_back("aa");
        while (tokens.size() < 40) {
            std::string t = token();
            if (vistos.insert(t).second) tokens.push_back(t);
        }
        std::shuffle(tokens.begin(), tokens.end(), std::mt19937(sortear(1000)));
        for (int b = 0; b < 256; ++b) tokens.emplace_back(1, static_cast<char>(b));
        tokens = so_os_que_se_mesclam(std::move(tokens));
        for (const int bits : {0, 6, 16}) {
            const std::vector<std::uint64_t> dados = montar_tabela(tokens, bits);
            const tabela_ranks ranks(reinterpret_cast<const unsigned char*>(dados.data()),
                                     dados.size() * 8);
            const codificacao c("teste", ranks, padrao_pedacos::cl100k);
            std::string texto;
            // Runs of ideographs up to 2100 bytes: the closer look is for pieces over 1024.
            for (int k = 0; k < 300; ++k)
                texto += letras(1 + sortear(k % 2 ? (ideogramas ? 700 : 300) : 20)) + " ";
            ASSERT_EQ(c.contar(texto), c.codificar(texto).size()) << vocabulario << ", " << bits;
            if (vocabulario % 4 != 0 || bits == 6) continue;
            for (const std::string& longo :
                 {letras(300'000), letras(100'000) + std::string(200'000, 'a') + letras(100'000)})
                ASSERT_EQ(c.contar(longo), c.codificar(longo).size())
                    << vocabulario << ", " << bits << ", " << longo.size();
        }
    }
}

// Long pieces are merged in windows joined where the two tokens at the seam are compatible, going
// back a token on a conflict, and very long ones in parts merged at once and joined the same way;
// the result must be exactly the whole-piece merge. Shapes: letters
// and ideographs (many short tokens), runs of one byte (remembered per window) broken by other
// bytes, periodic text, and lengths just past the short method's limit up to several windows.
TEST(Codificacao, MesclagemEmJanelasIgualALonga) {
    sorteio sortear{2718};
    auto letras = [&](std::string_view alfabeto, std::size_t n) {
        return sortear.texto(alfabeto, n);
    };
    auto ideogramas = [&](std::size_t n) {
        std::string t;
        const char* const quatro = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe4\xb8\x80";
        while (t.size() < n) t.append(quatro + 3 * sortear(4), 3);
        return t;
    };
    auto sequencias = [&](std::string_view bytes, std::size_t n) {
        std::string t;
        while (t.size() < n)
            t.append(1 + sortear(sortear(2) ? 400 : 20),
                     bytes[sortear(static_cast<std::uint32_t>(bytes.size()))]);
        return t;
    };
    auto periodico = [&](std::size_t n) {
        const std::string unidade = letras("ab!", 1 + sortear(7));
        std::string t;
        while (t.size() < n) t += unidade;
        return t;
    };
    for (const char* nome : {"r50k_base", "p50k_base", "cl100k_base", "o200k_base"}) {
        const tabela_ranks& ranks = obter_codificacao(nome).ranks();
        for (int k = 0; k < 120; ++k) {
            const std::size_t n = 257 + sortear(k % 4 == 0 ? 6000 : 600);
            std::string pedaco;
            switch (k % 7) {
                case 0:
                    pedaco = letras("abcdefghijklmnopqrstuvwxyz", n);
                    break;
                case 1:
                    pedaco = letras("ab", n);
                    break;
                case 2:
                    pedaco = ideogramas(n);
                    break;
                case 3:
                    pedaco = sequencias(" ", n);
                    break;
                case 4:
                    pedaco = sequencias(" a!-=\n", n);
                    break;
                case 5:
                    pedaco = periodico(n);
                    break;
                case 6:
                    pedaco = letras("ABCDEFGHIJabcdefghij0123456789+/", n);
                    break;
            }
            const std::vector<rank> longo = mesclar_pedaco(ranks, pedaco, metodo_mesclagem::longo);
            for (const metodo_mesclagem metodo :
                 {metodo_mesclagem::janelas, metodo_mesclagem::janelas_em_partes})
                ASSERT_EQ(mesclar_pedaco(ranks, pedaco, metodo), longo)
                    << nome << " forma " << k % 7 << ", " << pedaco.size() << " bytes, "
                    << (metodo == metodo_mesclagem::janelas ? "janelas" : "em partes");
            conferir_contagens_longas(ranks, pedaco, longo.size());
        }
    }
}

// Long runs of one byte are merged a window once and then the same tokens are kept window after
// window, and the parts of a piece never start inside one. The runs here are far longer than a
// window, break at every kind of place (another byte, another run, the piece's end, a part's
// border), and are merged in the real vocabularies and in random ones of runs of "a", where the
// seam between two windows of a run may be a conflict and the tokens of a run need not repeat.
TEST(Codificacao, SequenciasLongasDeUmByteIgualALonga) {
    sorteio sortear{31337};
    // Runs of the bytes of `bytes`, of 1 to `maior` bytes (mostly long), each followed by one of
    // `quebras` or by nothing.
    auto sequencias = [&](std::string_view bytes, std::string_view quebras, std::size_t maior,
                          std::size_t n) {
        std::string t;
        while (t.size() < n) {
            t.append(1 + sortear(sortear(4) ? static_cast<std::uint32_t>(maior) : 300),
                     bytes[sortear(static_cast<std::uint32_t>(bytes.size()))]);
            if (!quebras.empty() && sortear(2))
                t += quebras[sortear(static_cast<std::uint32_t>(quebras.size()))];
        }
        return t;
    };
    auto conferir = [&](const tabela_ranks& ranks, const std::string& pedaco, const char* nome) {
        const std::vector<rank> longo = mesclar_pedaco(ranks, pedaco, metodo_mesclagem::longo);
        for (const metodo_mesclagem metodo :
             {metodo_mesclagem::janelas, metodo_mesclagem::janelas_em_partes})
            ASSERT_EQ(mesclar_pedaco(ranks, pedaco, metodo), longo)
                << nome << ", " << pedaco.size() << " bytes, "
                << (metodo == metodo_mesclagem::janelas ? "janelas" : "em partes");
        conferir_contagens_longas(ranks, pedaco, longo.size());
    };
    for (const char* nome : {"r50k_base", "p50k_base", "cl100k_base", "o200k_base"}) {
        const tabela_ranks& ranks = obter_codificacao(nome).ranks();
        for (int k = 0; k < 40; ++k) {
            const std::size_t n = 300 + sortear(k % 2 ? 30000 : 3000);
            switch (k % 4) {
                case 0:  // one run, after a byte of another kind or not
                    conferir(ranks, std::string(k % 8 ? " " : "") + std::string(n, "!a -="[k % 5]),
                             nome);
                    break;
                case 1:
                    conferir(ranks, sequencias("!", "?.\n", 5000, n), nome);
                    break;
                case 2:
                    conferir(ranks, sequencias(" a!-", "", 5000, n), nome);
                    break;
                case 3:
                    conferir(ranks, sequencias("=", "", 200, n), nome);
                    break;
            }
        }
    }
    for (int vocabulario = 0; vocabulario < 30; ++vocabulario) {
        std::vector<std::string> tokens;
        std::set<std::string> vistos;
        while (tokens.size() < 12) {
            std::string t(2 + sortear(14), 'a');
            if (sortear(4) == 0) t[sortear(static_cast<std::uint32_t>(t.size()))] = 'b';
            if (vistos.insert(t).second) tokens.push_back(t);
        }
        for (int b = 0; b < 256; ++b) tokens.emplace_back(1, static_cast<char>(b));
        const std::vector<std::uint64_t> dados = montar_tabela(tokens);
        const tabela_ranks ranks(reinterpret_cast<const unsigned char*>(dados.data()),
                                 dados.size() * 8);
        for (int k = 0; k < 6; ++k)
            conferir(ranks, sequencias("a", "b", 3000, 300 + sortear(k % 2 ? 20000 : 2000)),
                     "vocabulário arbitrário");
    }
}

// Offsets too narrow for a piece must never wrap around: the long merge then takes wider ones.
// Shown with 16-bit offsets around their limit; the 32-bit ones switch the same way at 4 GiB.
TEST(Codificacao, PedacoAlemDasPosicoesEstreitasUsaPosicoesLargas) {
    sorteio sortear{99};
    const tabela_ranks& ranks = obter_codificacao("cl100k_base").ranks();
    std::string letras;
    for (int i = 0; i < 70000; ++i) letras += static_cast<char>('a' + sortear(26));
    for (std::size_t n : {65534u, 65535u, 65536u, 70000u}) {
        for (const std::string& pedaco :
             {std::string(n, 'a'), std::string(n, ' '), letras.substr(0, n)}) {
            const std::vector<rank> ids = mesclar_pedaco(ranks, pedaco, metodo_mesclagem::longo);
            std::string soletrado;
            for (rank r : ids) soletrado += ranks.bytes_do_token(r);
            ASSERT_EQ(soletrado, pedaco) << n;
            EXPECT_EQ(mesclar_pedaco(ranks, pedaco, metodo_mesclagem::longo_16_bits), ids) << n;
        }
    }
    EXPECT_THROW(mesclar_pedaco(ranks, std::string(257, 'a'), metodo_mesclagem::curto),
                 std::invalid_argument);
}

// The count path remembers the count of each piece by its bytes (in the slot up to 16 bytes, by
// pointer into the text beyond, and not at all past 64). Thousands of distinct words, more than
// the slots, each met several times and in near-identical spellings, must count as the ids path,
// which remembers nothing.
TEST(Codificacao, ContagensLembradasConcordamComIds) {
    sorteio sortear{2024};
    const char* const unidades[] = {"a", "e",        "o",        "r",  "s",
                                    "t", "\xc3\xa7", "\xc3\xa3", "qu", "1"};
    std::vector<std::string> palavras;
    for (int k = 0; k < 4000; ++k) {
        std::string palavra = " ";
        for (std::uint32_t n = 1 + sortear(k % 4 ? 12 : 50); n > 0; --n)
            palavra += unidades[sortear(std::size(unidades))];
        palavras.push_back(palavra);
        if (static_cast<unsigned char>(palavra.back()) < 0x80) {
            palavra.back() = palavra.back() == 'a' ? 'e' : 'a';  // same length, last byte differs
            palavras.push_back(palavra);
        }
    }
    std::string texto;
    for (int vez = 0; vez < 3; ++vez)
        for (std::size_t k = 0; k < palavras.size(); ++k)
            texto += palavras[sortear(static_cast<std::uint32_t>(palavras.size()))];
    ASSERT_TRUE(utf8_valido(texto));
    for (const char* nome : {"cl100k_base", "o200k_base", "r50k_base"}) {
        const codificacao& c = obter_codificacao(nome);
        EXPECT_EQ(c.contar(texto), c.codificar(texto).size()) << nome;
    }
}

// A long text is counted over a copy of the rank table (in large pages, where the system has
// them): the copy is made once, whichever threads ask for it first and at once, and counts every
// text as the table it was copied from does, tokens and cut pieces alike.
TEST(Codificacao, TabelaCopiadaFeitaUmaVezEContaIgual) {
    const std::vector<std::string> textos = gerar_textos();
    std::string longo;
    for (const std::string& t : textos) longo += t;
    for (const char* nome : {"cl100k_base", "o200k_base"}) {
        const codificacao& c = obter_codificacao(nome);
        const tabela_ranks& original = c.ranks();
        std::vector<const tabela_ranks*> vistas(4);
        {
            std::vector<std::jthread> linhas;
            for (auto& vista : vistas)
                linhas.emplace_back([&] { vista = &original.em_paginas_grandes(); });
        }
        const tabela_ranks& copia = *vistas[0];
        for (const tabela_ranks* vista : vistas) EXPECT_EQ(vista, &copia) << nome;
        EXPECT_EQ(&original.em_paginas_grandes(), &copia) << nome;
        EXPECT_EQ(&copia.em_paginas_grandes(), &copia) << nome;  // a copy is not copied again
        EXPECT_EQ(&c.para_texto_de(limiar_tabela_copiada - 1).ranks(), &original) << nome;
        EXPECT_EQ(&c.para_texto_de(limiar_tabela_copiada).ranks(), &copia) << nome;
        if (&copia == &original) continue;  // no large pages here: nothing more to compare
        const codificacao sobre_copia(c.nome(), copia, c.padrao());
        for (const std::string& t : textos)
            ASSERT_EQ(sobre_copia.contar_utf8_valido(t), c.contar_utf8_valido(t)) << nome << t;
        EXPECT_EQ(sobre_copia.contar_utf8_valido(longo), c.contar_utf8_valido(longo)) << nome;
    }
}

TEST(Codificacao, TextoVazioTemZeroTokens) {
    for (std::string_view nome : nomes_codificacoes()) {
        EXPECT_EQ(obter_codificacao(nome).contar(""), 0u);
        EXPECT_TRUE(obter_codificacao(nome).codificar("").empty());
    }
}

// Special-token spellings are ordinary text: several tokens, not a refusal, not one id.
TEST(Codificacao, TokenEspecialEscritoETextoComum) {
    for (std::string_view nome : nomes_codificacoes()) {
        const codificacao& c = obter_codificacao(nome);
        for (const char* especial : {"<|endoftext|>", "<|fim_prefix|>", "<|endofprompt|>"})
            EXPECT_GT(c.contar(especial), 1u) << nome << " " << especial;
    }
}

TEST(Codificacao, Utf8InvalidoEFalhaClaraComPosicao) {
    struct caso {
        std::string bytes;
        std::size_t posicao;
    };
    const caso casos[] = {
        {"abc\x80", 3},              // stray continuation byte
        {"ab\xc3", 2},               // truncated at the end
        {"a\xc3(", 1},               // lead byte without continuation
        {"\xc0\xaf", 0},             // overlong
        {"x\xe0\x80\xaf", 1},        // overlong, three bytes
        {"\xed\xa0\x80", 0},         // encoded surrogate
        {"ok \xf4\x90\x80\x80", 3},  // above U+10FFFF
        {"\xff", 0},
    };
    // Past eight bytes the checker skips ASCII a word at a time and jumps to the first byte that
    // is not ASCII: an invalid byte (or a valid accented letter before it) at every offset of the
    // word, and ASCII after it.
    std::vector<caso> longos;
    for (std::size_t k = 0; k < 17; ++k) {
        longos.push_back({std::string(k, 'a') + "\x80" + std::string(12, 'b'), k});
        longos.push_back({std::string(k, 'a') + "\xc3\xa7" + std::string(k % 5, 'c') + "\xc3" +
                              std::string(9, 'd'),
                          k + 2 + k % 5});
    }
    std::vector<caso> todos(std::begin(casos), std::end(casos));
    todos.insert(todos.end(), longos.begin(), longos.end());
    for (const caso& k : todos) {
        for (const char* nome : {"cl100k_base", "o200k_base", "r50k_base"}) {
            const codificacao& c = obter_codificacao(nome);
            try {
                c.contar(k.bytes);
                ADD_FAILURE() << "aceitou " << nome;
            } catch (const erro_utf8& e) {
                EXPECT_EQ(e.posicao(), k.posicao);
                EXPECT_NE(std::string(e.what()).find("UTF-8"), std::string::npos);
            }
            EXPECT_THROW(c.codificar(k.bytes), erro_utf8);
        }
    }
}

TEST(Codificacao, TabelaCorrompidaERecusada) {
    alignas(8) unsigned char dados[64] = {};
    EXPECT_THROW(tabela_ranks(dados, 8), std::runtime_error);   // shorter than its header
    EXPECT_THROW(tabela_ranks(dados, 64), std::runtime_error);  // wrong magic
    // Right magic, but the sizes in the header do not add up to the data given.
    const std::uint32_t cabecalho[10] = {assinatura_tabela, 1, 2, 8, 0, 0, 0, 0, 2, 1};
    std::memcpy(dados, cabecalho, sizeof cabecalho);
    EXPECT_THROW(tabela_ranks(dados, 64), std::runtime_error);
    // Well formed, but one byte has no token, so merging could not start from it.
    std::vector<std::string> tokens;
    for (int b = 0; b < 256; ++b)
        if (b != 'z') tokens.emplace_back(1, static_cast<char>(b));
    const std::vector<std::uint64_t> sem_z = montar_tabela(tokens);
    EXPECT_THROW(
        tabela_ranks(reinterpret_cast<const unsigned char*>(sem_z.data()), sem_z.size() * 8),
        std::runtime_error);
    // Well formed, but the bits of the two-byte tokens are more than the header says.
    tokens.emplace_back(1, 'z');
    tokens.push_back("zz");
    std::vector<std::uint64_t> com_par = montar_tabela(tokens);
    const unsigned char* base = reinterpret_cast<const unsigned char*>(com_par.data());
    const std::size_t tamanho = com_par.size() * 8;
    {
        const tabela_ranks ranks(base, tamanho);
        EXPECT_EQ(ranks.rank_do_par_de_bytes('z', 'z'), 256u);
        EXPECT_EQ(ranks.rank_do_par_de_bytes('z', 'y'), tabela_ranks::nenhum);
        EXPECT_TRUE(ranks.par_e_token('z', 'z'));
    }
    // The bits of the pairs end 256 KiB (the ranks of all pairs) and 8 KiB (the characters of
    // three bytes) before the joins: their filter (one word) and their two slots.
    std::uint64_t* bits = com_par.data() + com_par.size() - 3 - 1024 - 65536 / 2 - 1024;
    const unsigned zz = unsigned{'z'} << 8 | 'z';
    EXPECT_EQ(bits[zz / 64], std::uint64_t{1} << (zz % 64));  // the layout is the one assumed
    bits[zz / 64] |= 1;
    EXPECT_THROW(tabela_ranks(base, tamanho), std::runtime_error);
}

// The index of two-byte tokens must give, for every pair of bytes, what the hash lookup of the
// same two bytes gives.
TEST(Codificacao, ParesDeBytesConcordamComABuscaPorHash) {
    for (const char* nome : {"r50k_base", "p50k_base", "cl100k_base", "o200k_base"}) {
        const tabela_ranks& ranks = obter_codificacao(nome).ranks();
        int tokens = 0;
        for (unsigned a = 0; a < 256; ++a) {
            for (unsigned b = 0; b < 256; ++b) {
                const unsigned char par[2] = {static_cast<unsigned char>(a),
                                              static_cast<unsigned char>(b)};
                const rank esperado = ranks.procurar(par, 2);
                tokens += esperado != tabela_ranks::nenhum;
                ASSERT_EQ(ranks.rank_do_par_de_bytes(par[0], par[1]), esperado)
                    << nome << ' ' << a << ' ' << b;
            }
        }
        EXPECT_GT(tokens, 1000) << nome;
    }
}

// The bits of the characters of three bytes must say, for every such character, what the hash
// lookup of its three bytes says.
TEST(Codificacao, CaracteresDe3BytesConcordamComABuscaPorHash) {
    for (const char* nome : {"r50k_base", "p50k_base", "cl100k_base", "o200k_base"}) {
        const tabela_ranks& ranks = obter_codificacao(nome).ranks();
        int tokens = 0;
        for (unsigned c = 0; c < 0x10000; ++c) {
            const unsigned char b[3] = {static_cast<unsigned char>(0xE0 | c >> 12),
                                        static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)),
                                        static_cast<unsigned char>(0x80 | (c & 0x3F))};
            const bool esperado = ranks.procurar(b, 3) != tabela_ranks::nenhum;
            tokens += esperado;
            ASSERT_EQ(ranks.tres_bytes_sao_token(b), esperado) << nome << ' ' << c;
        }
        EXPECT_GT(tokens, 100) << nome;
    }
}

// A merge looks up two neighbouring tokens by their ranks: every token of two or more bytes is made
// by exactly one of the ways of cutting it into two tokens, the two that merging its bytes joins
// last, and no other way (whose two tokens merging never leaves side by side) makes anything.
TEST(Codificacao, CadaTokenNasceDeUmaSoJuncao) {
    for (const char* nome : {"r50k_base", "p50k_base", "cl100k_base", "o200k_base"}) {
        const tabela_ranks& ranks = obter_codificacao(nome).ranks();
        for (rank r = 0; r < ranks.quantidade_ranks(); ++r) {
            const std::string_view t = ranks.bytes_do_token(r);
            if (t.size() < 2) continue;
            const auto* p = reinterpret_cast<const unsigned char*>(t.data());
            // The last merge of t's bytes: the only cut where both sides are tokens and joining
            // them is the merge's last step.
            const std::vector<rank> cortes = [&] {
                std::vector<rank> partes;
                for (std::size_t k = 1; k < t.size(); ++k) {
                    const rank a = ranks.procurar(p, k), b = ranks.procurar(p + k, t.size() - k);
                    if (a != tabela_ranks::nenhum && b != tabela_ranks::nenhum &&
                        ranks.juntar(a, b) != tabela_ranks::nenhum)
                        partes.push_back(static_cast<rank>(k));
                }
                return partes;
            }();
            ASSERT_EQ(cortes.size(), 1u) << nome << ' ' << r;
            const std::size_t k = cortes[0];
            const rank esquerda = ranks.procurar(p, k),
                       direita = ranks.procurar(p + k, t.size() - k);
            ASSERT_EQ(ranks.juntar(esquerda, direita), r) << nome << ' ' << r;
            // Merging the token's bytes by the definition, from the bytes of the table alone (no
            // join table), gives back the token, with these two joined last. Each half is a token
            // too, so it is also what merging its own bytes gives (in its own turn).
            const std::string bytes(t);
            ASSERT_EQ(ultima_juncao(bytes,
                                    [&ranks](const std::string& s) {
                                        return ranks.procurar(
                                            reinterpret_cast<const unsigned char*>(s.data()),
                                            s.size());
                                    }),
                      std::make_pair(esquerda, direita))
                << nome << ' ' << r;
        }
    }
}

// The count's lookup of a piece reads 16 bytes whatever its length: what lies past the piece must
// not change the answer, for a token of any length, for a string of a token's length that is none,
// and for the empty string.
TEST(Codificacao, BuscaComFolgaIgnoraOQueVemDepois) {
    std::mt19937 aleatorio(7);
    for (const char* nome : {"r50k_base", "p50k_base", "cl100k_base", "o200k_base"}) {
        const tabela_ranks& ranks = obter_codificacao(nome).ranks();
        constexpr std::size_t maior = 64;
        unsigned char token[maior + 16], outro[maior + 16];
        for (rank r = 0; r < ranks.quantidade_ranks(); ++r) {
            const std::string_view t = ranks.bytes_do_token(r);
            if (t.empty() || t.size() > maior) continue;
            for (unsigned char& b : token) b = static_cast<unsigned char>(aleatorio());
            std::memcpy(token, t.data(), t.size());
            std::memcpy(outro, token, sizeof token);
            outro[t.size() - 1] ^= 0x21;  // usually no token
            auto procurar_com_folga = [&](const unsigned char* p, std::size_t n) {
                return ranks.procurar_palavras(p, n, tabela_ranks::ler_palavras(p, n));
            };
            ASSERT_EQ(procurar_com_folga(token, t.size()), r) << nome;
            ASSERT_EQ(procurar_com_folga(outro, t.size()), ranks.procurar(outro, t.size()))
                << nome << ' ' << r;
        }
        EXPECT_EQ(ranks.procurar_palavras(token, 0, tabela_ranks::ler_palavras(token, 0)),
                  tabela_ranks::nenhum);
    }
}

// The table is read in place; a copy that does not start on the required boundary is refused,
// the same bytes where they do are accepted.
TEST(Codificacao, TabelaDesalinhadaERecusada) {
    std::vector<std::string> tokens;
    for (int b = 0; b < 256; ++b) tokens.emplace_back(1, static_cast<char>(b));
    const std::vector<std::uint64_t> tabela = montar_tabela(tokens);
    const std::size_t tamanho = tabela.size() * 8;
    std::vector<std::uint64_t> copia(tabela.size() + 1);
    unsigned char* base = reinterpret_cast<unsigned char*>(copia.data());
    for (std::size_t deslocamento = 0; deslocamento < tabela_ranks::alinhamento; ++deslocamento) {
        std::memcpy(base + deslocamento, tabela.data(), tamanho);
        if (deslocamento == 0)
            EXPECT_EQ(tabela_ranks(base, tamanho).rank_do_byte('a'), std::uint32_t{'a'});
        else
            EXPECT_THROW(tabela_ranks(base + deslocamento, tamanho), std::runtime_error)
                << deslocamento;
    }
}

}  // namespace
}  // namespace vindrel
