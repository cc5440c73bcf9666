#include "encoder/codificacao.h"

#include <algorithm>
#include <memory>

#include "encoder/contagem_paralela.h"
#include "encoder/utf8.h"

namespace vindrel {

namespace {

using byte = unsigned char;
constexpr std::uint32_t nenhum = tabela_ranks::nenhum;

// Pieces up to this many bytes are merged by the plain method: rescan the pair ranks for the
// lowest after each merge. Its quadratic cost is negligible at this size and it needs no
// allocation.
constexpr std::size_t limite_pedaco_curto = 256;

// Byte-pair merging of one piece of up to limite_pedaco_curto bytes. Calls emitir(start, length)
// for each resulting token, left to right. Merges the adjacent pair of lowest rank first, the
// leftmost on ties, until no adjacent pair is a token.
template <class Emitir>
void mesclar_curto(const tabela_ranks& ranks, const byte* p, std::size_t n, Emitir&& emitir) {
    // inicio[i] is where part i starts; inicio[partes] == n. par[i] is the rank of part i joined
    // with part i + 1.
    std::uint16_t inicio[limite_pedaco_curto + 1];
    std::uint32_t par[limite_pedaco_curto];
    std::size_t partes = n;
    for (std::size_t i = 0; i <= n; ++i) inicio[i] = static_cast<std::uint16_t>(i);
    for (std::size_t i = 0; i + 1 < n; ++i) par[i] = ranks.procurar(p + i, 2);

    auto rank_do_par = [&](std::size_t i) {
        return i + 1 < partes ? ranks.procurar(p + inicio[i], inicio[i + 2] - inicio[i]) : nenhum;
    };
    while (partes > 1) {
        std::size_t melhor = 0;
        for (std::size_t i = 1; i + 1 < partes; ++i)
            if (par[i] < par[melhor]) melhor = i;
        if (par[melhor] == nenhum) break;
        // Part melhor + 1 joins part melhor.
        std::copy(inicio + melhor + 2, inicio + partes + 1, inicio + melhor + 1);
        if (melhor + 2 < partes - 1)
            std::copy(par + melhor + 2, par + partes - 1, par + melhor + 1);
        --partes;
        par[melhor] = rank_do_par(melhor);
        if (melhor > 0) par[melhor - 1] = rank_do_par(melhor - 1);
    }
    for (std::size_t i = 0; i < partes; ++i) emitir(inicio[i], inicio[i + 1] - inicio[i]);
}

// The same merging for a piece of any length, without the quadratic rescan. The parts form a
// doubly linked list over byte offsets (a part is named by the offset where it starts), and the
// candidate pairs wait in one bucket per rank: the next merge is the first position of the
// lowest non-empty bucket. A two-level bitmap over the ranks finds that bucket in a few word
// scans; a bucket is a plain vector of positions, filled mostly in ascending order (the first
// pass and each sweep run left to right) and sorted only when it was not. Every step is then
// O(1) amortised and touches little memory, which is what keeps a megabyte-long piece (a run of
// one letter, of spaces, CJK text without spaces) fast.
//
// Bucket entries are not removed when a pair changes; a popped entry is used only if it still
// describes a live pair: the rank of a pair fixes its bytes and so its length, so an entry whose
// rank matches the current pair rank of its part is current.
class mesclador_longo {
public:
    template <class Emitir>
    void mesclar(const tabela_ranks& ranks, const byte* p, std::size_t n, Emitir&& emitir) {
        preparar(ranks.quantidade_ranks(), n);
        const std::uint32_t fim = static_cast<std::uint32_t>(n);
        parte* const partes = partes_.data();
        // The rank of a pair depends only on the two tokens, and a long piece repeats the same
        // pairs over and over: remember them, so most lookups skip hashing the pair's bytes.
        auto rank_do_par = [&](std::uint32_t i) {
            const std::uint32_t j = partes[i].proximo;
            if (j >= fim) return nenhum;
            const std::uint64_t chave = (std::uint64_t{partes[i].token} << 32) | partes[j].token;
            par_lembrado& m = pares_[(chave * 0x9E3779B97F4A7C15ull) >> (64 - bits_pares)];
            if (m.chave != chave) m = {chave, ranks.procurar(p + i, partes[j].proximo - i)};
            return m.rank;
        };

        for (std::uint32_t i = 0; i < fim; ++i) {
            // anterior wraps for the first part, which is never asked for its left neighbour.
            partes[i] = {i + 1, i - 1, nenhum, ranks.rank_do_byte(p[i])};
        }
        for (std::uint32_t i = 0; i < fim; ++i) {
            partes[i].par = rank_do_par(i);
            if (partes[i].par != nenhum) empurrar(partes[i].par, i);
        }

        // Drain the lowest waiting bucket from left to right. A merge never makes a pair of the
        // rank being drained (the new pair's bytes are longer than the token just made), but it
        // may make one of a lower rank: then that bucket is drained first and this one resumed.
        for (std::uint32_t rank; (rank = menor_balde()) != nenhum;) {
            // By index: a push may add buckets and move them.
            const std::uint32_t indice = balde_do_rank_[rank];
            if (!baldes_[indice].ordenado) {
                balde& b = baldes_[indice];
                std::sort(b.posicoes.begin() + static_cast<std::ptrdiff_t>(b.lidas),
                          b.posicoes.end());
                b.ordenado = true;
            }
            while (menor_ == rank) {
                balde& b = baldes_[indice];
                if (b.lidas == b.posicoes.size()) {
                    esvaziar(rank, b);
                    break;
                }
                // The positions to come are known: ask for their parts ahead, since in a long
                // piece they lie far apart and each would otherwise wait for memory.
                if (b.lidas + distancia_busca < b.posicoes.size()) {
                    const std::uint32_t k = b.posicoes[b.lidas + distancia_busca];
                    const auto endereco = reinterpret_cast<std::uintptr_t>(&partes[k]);
                    __builtin_prefetch(reinterpret_cast<const void*>(endereco));
                    // The part that joins it starts a few bytes on: usually the next line.
                    __builtin_prefetch(reinterpret_cast<const void*>(endereco + 64));
                }
                const std::uint32_t i = b.posicoes[b.lidas++];
                parte& pi = partes[i];
                if (pi.par != rank) continue;  // stale, or the part was absorbed (par = nenhum)

                // Part j = pi.proximo joins part i.
                parte& pj = partes[pi.proximo];
                pi.proximo = pj.proximo;
                if (pj.proximo < fim) partes[pj.proximo].anterior = i;
                pj.par = nenhum;
                pi.token = rank;

                pi.par = rank_do_par(i);
                if (pi.par != nenhum) empurrar(pi.par, i);
                if (i > 0) {
                    const std::uint32_t a = pi.anterior;
                    partes[a].par = rank_do_par(a);
                    if (partes[a].par != nenhum) empurrar(partes[a].par, a);
                }
            }
        }
        for (std::uint32_t i = 0; i < fim; i = partes[i].proximo) emitir(i, partes[i].proximo - i);
    }

private:
    struct balde {
        std::vector<std::uint32_t> posicoes;
        std::size_t lidas = 0;
        bool ordenado = true;
    };

    struct par_lembrado {
        std::uint64_t chave = ~std::uint64_t{0};  // no pair of ranks has this key
        std::uint32_t rank = nenhum;
    };
    static constexpr int bits_pares = 14;

    void preparar(std::uint32_t quantidade_ranks, std::size_t n) {
        partes_.resize(n);
        if (pares_.empty()) pares_.resize(std::size_t{1} << bits_pares);
        if (balde_do_rank_.size() != quantidade_ranks) {
            balde_do_rank_.assign(quantidade_ranks, sem_balde);
            bits_.assign((quantidade_ranks + 63) / 64, 0);
            resumo_.assign((bits_.size() + 63) / 64, 0);
        }
        menor_ = 0;
    }

    void empurrar(std::uint32_t rank, std::uint32_t posicao) {
        std::uint32_t& indice = balde_do_rank_[rank];
        if (indice == sem_balde) {
            indice = static_cast<std::uint32_t>(baldes_.size());
            baldes_.emplace_back();
        }
        balde& b = baldes_[indice];
        if (b.lidas < b.posicoes.size()) {
            if (posicao < b.posicoes.back()) b.ordenado = false;
        } else {
            // The bucket was empty: it starts waiting.
            bits_[rank / 64] |= std::uint64_t{1} << (rank % 64);
            resumo_[rank / 4096] |= std::uint64_t{1} << (rank / 64 % 64);
            if (rank < menor_) menor_ = rank;
        }
        b.posicoes.push_back(posicao);
    }

    // Lowest rank with a waiting pair, or nenhum. Every non-empty bucket has rank >= menor_.
    std::uint32_t menor_balde() {
        std::size_t w = menor_ / 64;
        if (w >= bits_.size()) return nenhum;
        std::uint64_t x = bits_[w] & (~std::uint64_t{0} << (menor_ % 64));
        if (!x) {
            std::size_t proxima = w + 1, r = proxima / 64;
            if (r >= resumo_.size()) return nenhum;
            std::uint64_t y = resumo_[r] & (proxima % 64 ? ~std::uint64_t{0} << (proxima % 64)
                                                         : ~std::uint64_t{0});
            while (!y) {
                if (++r >= resumo_.size()) return nenhum;
                y = resumo_[r];
            }
            w = r * 64 + static_cast<std::size_t>(__builtin_ctzll(y));
            x = bits_[w];
        }
        menor_ = static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(x)));
        return menor_;
    }

    void esvaziar(std::uint32_t rank, balde& b) {
        b.posicoes.clear();
        b.lidas = 0;
        bits_[rank / 64] &= ~(std::uint64_t{1} << (rank % 64));
        if (!bits_[rank / 64]) resumo_[rank / 4096] &= ~(std::uint64_t{1} << (rank / 64 % 64));
    }

    static constexpr std::uint32_t sem_balde = 0xFFFFFFFFu;
    static constexpr std::size_t distancia_busca = 8;  // pairs between a prefetch and its use
    // One record per part, so a merge at a random position touches one cache line per part.
    struct parte {
        std::uint32_t proximo;   // where the next part starts (n for the last)
        std::uint32_t anterior;  // where the previous part starts
        std::uint32_t par;       // rank of this part joined with the next, or nenhum
        std::uint32_t token;     // rank of this part
    };
    std::vector<parte> partes_;
    std::vector<par_lembrado> pares_;
    std::vector<std::uint32_t> balde_do_rank_;
    std::vector<balde> baldes_;
    std::vector<std::uint64_t> bits_, resumo_;  // bit r: bucket r waits; bit w: bits_[w] != 0
    std::uint32_t menor_ = 0;
};

// Remembers the token count of pieces that are not a single token, for the length of one
// call: prose repeats its words, so most such pieces are merged once. Direct-mapped (a new
// piece replaces an old one on collision), keyed by the piece's bytes inside the text being
// counted, so nothing is copied. Allocated on the first miss only.
class cache_contagens {
public:
    static constexpr std::size_t maior_pedaco = 64;

    // Count for the piece, or 0 when unknown.
    std::uint32_t procurar(const byte* p, std::size_t n, std::uint64_t h) const noexcept {
        if (!entradas_) return 0;
        const entrada& e = entradas_[h & mascara];
        if (e.hash == h && e.tamanho == n && std::memcmp(e.inicio, p, n) == 0) return e.contagem;
        return 0;
    }
    void guardar(const byte* p, std::size_t n, std::uint64_t h, std::uint32_t contagem) {
        if (!entradas_) entradas_ = std::make_unique<entrada[]>(mascara + 1);
        entradas_[h & mascara] = {h, p, static_cast<std::uint32_t>(n), contagem};
    }

private:
    struct entrada {
        std::uint64_t hash = 0;
        const byte* inicio = nullptr;
        std::uint32_t tamanho = 0;
        std::uint32_t contagem = 0;
    };
    static constexpr std::size_t mascara = (1u << 14) - 1;
    std::unique_ptr<entrada[]> entradas_;
};

void verificar_utf8(std::string_view texto) {
    const std::size_t invalido = encontrar_utf8_invalido(texto);
    if (invalido != texto.size()) throw erro_utf8(invalido);
}

template <class Emitir>
void mesclar(const tabela_ranks& ranks, mesclador_longo& longo, const byte* p, std::size_t n,
             Emitir&& emitir) {
    if (n <= limite_pedaco_curto)
        mesclar_curto(ranks, p, n, emitir);
    else
        longo.mesclar(ranks, p, n, emitir);
}

}  // namespace

std::vector<std::uint32_t> mesclar_pedaco(const tabela_ranks& ranks, std::string_view pedaco,
                                          bool metodo_longo) {
    const byte* p = reinterpret_cast<const byte*>(pedaco.data());
    std::vector<std::uint32_t> ids;
    auto emitir = [&](std::size_t i, std::size_t n) { ids.push_back(ranks.procurar(p + i, n)); };
    if (metodo_longo) {
        mesclador_longo longo;
        longo.mesclar(ranks, p, pedaco.size(), emitir);
    } else {
        mesclar_curto(ranks, p, std::min(pedaco.size(), limite_pedaco_curto), emitir);
    }
    return ids;
}

codificacao::codificacao(std::string_view nome, const tabela_ranks& ranks, padrao_pedacos padrao)
    : nome_(nome), ranks_(ranks), padrao_(padrao) {}

std::size_t codificacao::contar(std::string_view texto) const {
    if (texto.size() >= limiar_contagem_paralela) {  // checked slice by slice, in parallel too
        const unsigned linhas = linhas_disponiveis();
        return contar_em_fatias_verificando(*this, texto, tamanho_fatia_para(texto.size(), linhas),
                                            linhas);
    }
    verificar_utf8(texto);
    return contar_utf8_valido(texto);
}

std::size_t codificacao::contar_utf8_valido(std::string_view texto) const {
    const medidor_pedaco medir = medidor_para(padrao_);
    const byte* p = reinterpret_cast<const byte*>(texto.data());
    const byte* const fim = p + texto.size();
    const std::size_t maior_token = ranks_.maior_token();

    cache_contagens cache;
    mesclador_longo longo;
    std::size_t total = 0;
    while (p < fim) {
        const std::size_t n = medir(p, fim);
        if (n == 1) {
            ++total;  // every single byte is a token
        } else if (n <= cache_contagens::maior_pedaco) {
            const std::uint64_t h = calcular_hash(p, n);
            if (n <= maior_token && ranks_.procurar_com_hash(p, n, h) != nenhum) {
                ++total;
            } else if (const std::uint32_t c = cache.procurar(p, n, h)) {
                total += c;
            } else {
                std::uint32_t contagem = 0;
                mesclar(ranks_, longo, p, n, [&](std::size_t, std::size_t) { ++contagem; });
                cache.guardar(p, n, h, contagem);
                total += contagem;
            }
        } else if (ranks_.procurar(p, n) != nenhum) {
            ++total;
        } else {
            mesclar(ranks_, longo, p, n, [&](std::size_t, std::size_t) { ++total; });
        }
        p += n;
    }
    return total;
}

std::vector<std::uint32_t> codificacao::codificar(std::string_view texto) const {
    verificar_utf8(texto);
    const medidor_pedaco medir = medidor_para(padrao_);
    const byte* p = reinterpret_cast<const byte*>(texto.data());
    const byte* const fim = p + texto.size();

    mesclador_longo longo;
    std::vector<std::uint32_t> ids;
    while (p < fim) {
        const std::size_t n = medir(p, fim);
        if (const std::uint32_t r = ranks_.procurar(p, n); r != nenhum) {
            ids.push_back(r);
        } else {
            mesclar(ranks_, longo, p, n, [&](std::size_t i, std::size_t tamanho) {
                ids.push_back(ranks_.procurar(p + i, tamanho));
            });
        }
        p += n;
    }
    return ids;
}

}  // namespace vindrel
