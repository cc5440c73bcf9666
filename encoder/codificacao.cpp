#include "encoder/codificacao.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "encoder/contagem_paralela.h"
#include "encoder/interno.h"
#include "encoder/mesclagem_em_lote.h"
#include "memoria/bloco_grande.h"
#include "unicode/utf8.h"

namespace vindrel {

namespace {

using byte = unsigned char;
constexpr rank nenhum = tabela_ranks::nenhum;

// Room for the tables of one thread that counts a large text, in one block of large pages
// (bloco_grande): a thread's tables take hundreds of kilobytes, and on a virtual machine the
// faults of their fresh 4 KiB pages cost a millisecond or more per thread. Tables are taken from
// it and never given back one by one; it goes with the memory it belongs to.
class reserva_tabelas {
public:
    explicit reserva_tabelas(std::size_t tamanho) : bloco_(tamanho) {}

    // `bytes` bytes on a 64-byte boundary, or nullptr when there is no room left.
    void* tomar(std::size_t bytes) noexcept {
        const std::size_t inicio = (usado_ + 63) & ~std::size_t{63};
        if (inicio > bloco_.size() || bytes > bloco_.size() - inicio) return nullptr;
        usado_ = inicio + bytes;
        return bloco_.data() + inicio;
    }

private:
    bloco_grande bloco_;
    std::size_t usado_ = 0;
};

// The slots of a memo table: from a reserva_tabelas while it has room, else a block of their own
// (in a large page when they are many).
template <class T>
class slots_tabela {
public:
    static_assert(std::is_trivially_destructible_v<T>);

    explicit slots_tabela(reserva_tabelas* reserva = nullptr) noexcept : reserva_(reserva) {}

    // n value-initialised slots, in place of any earlier ones.
    void alocar(std::size_t n) {
        void* m = reserva_ ? reserva_->tomar(n * sizeof(T)) : nullptr;
        if (m) {
            proprios_ = bloco_grande();
        } else {
            if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
            proprios_ = bloco_grande(n * sizeof(T));
            m = proprios_.data();
        }
        dados_ = static_cast<T*>(m);
        for (std::size_t i = 0; i < n; ++i) new (dados_ + i) T();
    }

    explicit operator bool() const noexcept { return dados_ != nullptr; }
    T& operator[](std::size_t i) const noexcept { return dados_[i]; }

private:
    T* dados_ = nullptr;
    bloco_grande proprios_;  // when they did not come from the reserve
    reserva_tabelas* reserva_;
};

// The merges keep each pair of neighbouring parts as one key, marca_chave | rank << bits_inicio |
// offset of its first part, so that the smallest key is the pair to merge next, the leftmost on
// ties, and says where it is. Ranks are below 2^21 (see tools/compilar_ranks.py), so a key is a
// positive word below 2^31; sem_par, above every key, stands for no pair. With bit 30 set, every
// key, and sem_par, is also the bit pattern of a positive normal float (no NaN, no denormal), and
// such floats order as their patterns do: the smallest key is found with the float minimum, one
// SSE2 instruction, where SSE2 has none for signed words (it took four).
constexpr std::int32_t marca_chave = std::int32_t{1} << 30;
constexpr std::int32_t sem_par = 0x7F000000;

template <int bits_inicio>
inline std::int32_t chave_do_par(rank r, std::size_t inicio) noexcept {
    static_assert(21 + bits_inicio <= 30, "a rank and an offset below the mark");
    // nenhum's bits give a word above sem_par, so the lower of the two is the key, with no branch.
    const rank chave =
        static_cast<rank>(marca_chave) | r << bits_inicio | static_cast<rank>(inicio);
    return static_cast<std::int32_t>(std::min(chave, static_cast<rank>(sem_par)));
}

// The rank in a key.
template <int bits_inicio>
inline rank rank_da_chave(std::int32_t chave) noexcept {
    return static_cast<rank>(chave & ~marca_chave) >> bits_inicio;
}

#if defined(__SSE2__)
// Four keys at v, as floats (see marca_chave).
inline __m128 ler_chaves(const std::int32_t* v) noexcept {
    return _mm_loadu_ps(reinterpret_cast<const float*>(v));
}

// The lowest of x's four lanes, as a key.
inline std::int32_t menor_nas_quatro(__m128 x) noexcept {
    x = _mm_min_ps(x, _mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 0, 3, 2)));
    x = _mm_min_ps(x, _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(_mm_castps_si128(x));
}
#endif

// Sets key v[i], in an array aligned on 16 bytes that the merges read four keys at a time. The
// write is of the whole group of four: a read of 16 bytes that overlaps an earlier write of 4 bytes
// still on its way to the cache cannot take its bytes from that write, and waits until the write
// has reached the cache, while a read of the 16 bytes an earlier write of 16 wrote takes them at
// once. A merge writes two or three keys and at once reads their groups again.
[[gnu::always_inline]] inline void gravar_chave(std::int32_t* v, std::size_t i,
                                                std::int32_t chave) noexcept {
#if defined(__SSE2__)
    alignas(16) static constexpr std::int32_t faixas[4][4] = {
        {-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, -1}};
    __m128i* grupo = reinterpret_cast<__m128i*>(v + (i & ~std::size_t{3}));
    const __m128i faixa = _mm_load_si128(reinterpret_cast<const __m128i*>(faixas[i & 3]));
    _mm_store_si128(grupo, _mm_or_si128(_mm_andnot_si128(faixa, _mm_load_si128(grupo)),
                                        _mm_and_si128(faixa, _mm_set1_epi32(chave))));
#else
    v[i] = chave;
#endif
}

// The smallest of the keys v[0..n), n >= 1, where v[n..] up to the next multiple of four holds
// keys no smaller (see reescanear), so that the scan reads whole groups of four, with SSE2 (every
// x86-64 processor has it) and no loop for a tail: a piece of up to 63 bytes rescans up to 62
// keys after each merge, most pieces a dozen or fewer.
[[gnu::always_inline]] inline std::int32_t menor_chave(const std::int32_t* v,
                                                       std::size_t n) noexcept {
#if defined(__SSE2__)
    __m128 m = ler_chaves(v);
    for (std::size_t i = 4; i < n; i += 4) m = _mm_min_ps(m, ler_chaves(v + i));
    return menor_nas_quatro(m);
#else
    return *std::min_element(v, v + n);
#endif
}

// The smallest of 16 keys at v. With SSE2, four at a time and no branch.
[[gnu::always_inline]] inline std::int32_t menor_de_16(const std::int32_t* v) noexcept {
#if defined(__SSE2__)
    return menor_nas_quatro(_mm_min_ps(_mm_min_ps(ler_chaves(v), ler_chaves(v + 4)),
                                       _mm_min_ps(ler_chaves(v + 8), ler_chaves(v + 12))));
#else
    return *std::min_element(v, v + 16);
#endif
}

// The smallest of the eight keys at v.
[[gnu::always_inline]] inline std::int32_t menor_de_8(const std::int32_t* v) noexcept {
#if defined(__SSE2__)
    return menor_nas_quatro(_mm_min_ps(ler_chaves(v), ler_chaves(v + 4)));
#else
    return *std::min_element(v, v + 8);
#endif
}

// The smallest of the four keys at v.
[[gnu::always_inline]] inline std::int32_t menor_de_4(const std::int32_t* v) noexcept {
#if defined(__SSE2__)
    return menor_nas_quatro(ler_chaves(v));
#else
    return *std::min_element(v, v + 4);
#endif
}

// Pieces longer than this are merged by mesclar_em_blocos.
constexpr std::size_t maior_para_reescanear = 63;

// The merge of mesclar_curto for a piece of 64 to limite_mesclagem_curta bytes (a word of a
// language written in many bytes per letter, a window of a long piece). Rescanning every pair
// after each merge would cost time in the piece's length; here it costs the same at any length.
//
// Parts stay where they start (a doubly linked list over byte offsets), so nothing moves when
// two join. Each pair's rank and the offset of its part are one key (chave_do_par), so the
// smallest key is the pair to merge next, the leftmost on ties, with no second pass to find
// where it is. The keys are kept in blocks of 16 with the smallest of each block: after a merge
// only the blocks of the two or three parts that changed are read again, and then the 16
// smallest. Everything lives in a few cache lines in the stack.
template <class Emitir>
void mesclar_em_blocos(const tabela_ranks& ranks, const byte* p, std::size_t n, Emitir&& emitir) {
    static_assert(limite_mesclagem_curta <= 256, "offsets must fit in the key's low 8 bits");
    constexpr auto chave_de = chave_do_par<8>;
    // chave[i]: the part starting at byte i joined with the next one (sem_par when there is
    // none, or no part starts at i). Blocks cover every offset up to n - 1.
    alignas(16) std::int32_t chave[limite_mesclagem_curta];
    alignas(16) std::int32_t menor_do_bloco[16];
    std::uint16_t proximo[limite_mesclagem_curta], anterior[limite_mesclagem_curta];
    rank token[limite_mesclagem_curta];
    const std::size_t blocos = (n + 15) / 16;
    for (std::size_t i = 0; i < n; ++i) {
        token[i] = ranks.rank_do_byte(p[i]);
        proximo[i] = static_cast<std::uint16_t>(i + 1);
        anterior[i] = static_cast<std::uint16_t>(i - 1);  // unused for the first part
    }
    for (std::size_t i = 0; i + 1 < n; ++i)
        chave[i] = chave_de(ranks.rank_do_par_de_bytes(p[i], p[i + 1]), i);
    for (std::size_t i = n - 1; i < 16 * blocos; ++i) chave[i] = sem_par;
    for (std::size_t b = 0; b < 16; ++b)
        menor_do_bloco[b] = b < blocos ? menor_de_16(chave + 16 * b) : sem_par;

    // Up to limite_mesclagem_curta bytes, so up to 16 blocks: their smallest is one to four groups
    // (a window of a long piece, 64 bytes, has four blocks, so one group).
    for (;;) {
        const std::int32_t menor = blocos <= 4   ? menor_de_4(menor_do_bloco)
                                   : blocos <= 8 ? menor_de_8(menor_do_bloco)
                                                 : menor_de_16(menor_do_bloco);
        if (menor == sem_par) break;
        // Part j joins part i.
        const std::size_t i = static_cast<std::size_t>(menor) & 0xFF, j = proximo[i],
                          depois = proximo[j];
        const rank novo = rank_da_chave<8>(menor);
        token[i] = novo;
        proximo[i] = static_cast<std::uint16_t>(depois);
        if (depois < n) anterior[depois] = static_cast<std::uint16_t>(i);
        const std::size_t antes = i > 0 ? anterior[i] : i;
        const rank token_depois = depois < n ? token[depois] : 0, token_antes = token[antes];
        gravar_chave(chave, j, sem_par);
        // The new pairs with the parts on either side.
        const auto [r_depois, r_antes] = ranks.juntar_dois(depois < n ? novo : nenhum, token_depois,
                                                           i > 0 ? token_antes : nenhum, novo);
        gravar_chave(chave, i, chave_de(r_depois, i));
        if (i > 0) gravar_chave(chave, antes, chave_de(r_antes, antes));
        const std::size_t bi = i / 16, bj = j / 16, ba = antes / 16;
        gravar_chave(menor_do_bloco, bi, menor_de_16(chave + 16 * bi));
        if (bj != bi) gravar_chave(menor_do_bloco, bj, menor_de_16(chave + 16 * bj));
        if (ba != bi) gravar_chave(menor_do_bloco, ba, menor_de_16(chave + 16 * ba));
    }
    for (std::size_t i = 0; i < n; i = proximo[i]) emitir(i, std::size_t{proximo[i]} - i, token[i]);
}

// The merge of a piece of up to maior_para_reescanear bytes: merges the adjacent pair of lowest
// rank first, the leftmost on ties, until no adjacent pair is a token, rescanning the pairs for the
// lowest after each merge. At this size the scan over a small array in the stack costs less than
// any queue, and needs no allocation. Each pair is kept as one key, rank << 6 | offset of its
// first part, so the smallest key is the pair to merge next, the leftmost on ties, and says where
// it is: no second pass to find it.
//
// Everything is kept by byte offset, so that nothing moves when two parts join: bit i of the
// returned `inicios` is set when a part starts at byte i (bit n marks the end), chave[i] is the key
// of that part joined with the next one (sem_par where no part starts, or the two make no token)
// and token[i] is its rank. The parts on either side of a merge are found from the bits; how many
// there are is counted as they join (the baseline x86-64 build has no instruction to count bits).
struct partes_reescaneadas {
    std::uint64_t inicios;
    std::size_t quantas;
};

partes_reescaneadas reescanear(const tabela_ranks& ranks, const byte* p, std::size_t n,
                               rank* token) noexcept {
    static_assert(maior_para_reescanear <= 64, "an offset in the key's low 6 bits");
    static_assert(maior_para_reescanear < 64, "a bit per byte, and one for the end");
    constexpr auto chave_de = chave_do_par<6>;
    alignas(16) std::int32_t chave[maior_para_reescanear + 4];  // then sem_par, for menor_chave
    for (std::size_t i = 0; i + 1 < n; ++i)
        chave[i] = chave_de(ranks.rank_do_par_de_bytes(p[i], p[i + 1]), i);
    std::fill(chave + (n > 0 ? n - 1 : 0), chave + (n > 0 ? n - 1 : 0) + 4, sem_par);
    for (std::size_t i = 0; i < n; ++i) token[i] = ranks.rank_do_byte(p[i]);
    std::uint64_t inicios = (std::uint64_t{2} << n) - 1;  // for n = 63, 0 - 1: every bit
    // The first part to start after byte i; there is always one, the end.
    auto seguinte = [&inicios](std::size_t i) {
        return static_cast<std::size_t>(std::countr_zero(inicios & (~std::uint64_t{1} << i)));
    };
    std::size_t partes = n;
    std::int32_t menor = menor_chave(chave, n - 1);
    for (; partes > 1 && menor != sem_par; --partes) {
        // The part at j joins the part at i, which then ends at k.
        const std::size_t i = static_cast<std::size_t>(menor) & 63;
        const std::size_t j = seguinte(i);
        inicios &= ~(std::uint64_t{1} << j);
        const rank novo = rank_da_chave<6>(menor);
        token[i] = novo;
        const std::size_t k = seguinte(i);
        // The new pairs with the parts on either side: the one after ends at seguinte(k), the
        // one before starts at the last start before i (the first part, at 0, never joins
        // another as the second of a pair, so there is one).
        const std::size_t antes = i > 0 ? 63 - static_cast<std::size_t>(std::countl_zero(
                                                   inicios & ((std::uint64_t{1} << i) - 1)))
                                        : 0;
        const rank token_depois = k < n ? token[k] : 0, token_antes = token[antes];
        // The smallest of the keys that stay is found while the two new pairs are looked up, not
        // after: only the two new keys then wait for the tables.
        gravar_chave(chave, j, sem_par);
        gravar_chave(chave, i, sem_par);
        gravar_chave(chave, antes, sem_par);
        const std::int32_t resto = menor_chave(chave, n - 1);
        const auto [depois, antes_dele] = ranks.juntar_dois(k < n ? novo : nenhum, token_depois,
                                                            i > 0 ? token_antes : nenhum, novo);
        const std::int32_t chave_depois = chave_de(depois, i);
        const std::int32_t chave_antes = i > 0 ? chave_de(antes_dele, antes) : sem_par;
        gravar_chave(chave, i, chave_depois);
        if (i > 0) gravar_chave(chave, antes, chave_antes);
        menor = std::min({resto, chave_depois, chave_antes});
    }
    return {inicios, partes};
}

// Byte-pair merging of one piece of up to limite_mesclagem_curta bytes. Calls
// emitir(start, length, token) for each resulting token, left to right: up to
// maior_para_reescanear bytes by reescanear, longer by mesclar_em_blocos.
template <class Emitir>
void mesclar_curto(const tabela_ranks& ranks, const byte* p, std::size_t n, Emitir&& emitir) {
    if (n > maior_para_reescanear) {
        mesclar_em_blocos(ranks, p, n, emitir);
        return;
    }
    rank token[maior_para_reescanear];
    std::uint64_t inicios = reescanear(ranks, p, n, token).inicios;
    while (inicios != (std::uint64_t{1} << n)) {
        const auto i = static_cast<std::size_t>(std::countr_zero(inicios));
        inicios &= inicios - 1;
        emitir(i, static_cast<std::size_t>(std::countr_zero(inicios)) - i, token[i]);
    }
}

// The number of tokens mesclar_curto gives for the piece.
std::size_t contar_curto(const tabela_ranks& ranks, const byte* p, std::size_t n) {
    if (n > maior_para_reescanear) {
        std::size_t contagem = 0;
        mesclar_em_blocos(ranks, p, n, [&](std::size_t, std::size_t, rank) { ++contagem; });
        return contagem;
    }
    rank token[maior_para_reescanear];
    return reescanear(ranks, p, n, token).quantas;
}

// A set of ranks as a two-level bitmap: one bit per rank, and a summary with one bit per word of
// the first level that is not zero. The lowest member at or above a rank is found by reading one
// word of each level and, when both are empty there, scanning the short summary (50 words for
// 200 000 ranks).
class conjunto_ranks {
public:
    void redimensionar(rank quantidade) {
        if (quantidade_ == quantidade) return;
        quantidade_ = quantidade;
        bits_.assign((std::size_t{quantidade} + 63) / 64, 0);
        resumo_.assign((bits_.size() + 63) / 64, 0);
    }

    void ligar(rank r) {
        bits_[r / 64] |= std::uint64_t{1} << (r % 64);
        resumo_[r / 4096] |= std::uint64_t{1} << (r / 64 % 64);
    }

    void desligar(rank r) {
        bits_[r / 64] &= ~(std::uint64_t{1} << (r % 64));
        if (!bits_[r / 64]) resumo_[r / 4096] &= ~(std::uint64_t{1} << (r / 64 % 64));
    }

    // The lowest member >= r, or nenhum.
    rank menor_a_partir_de(rank r) const {
        std::size_t w = r / 64;
        if (w >= bits_.size()) return nenhum;
        std::uint64_t x = bits_[w] & (~std::uint64_t{0} << (r % 64));
        if (!x) {
            const std::size_t proxima = w + 1;
            std::size_t s = proxima / 64;
            if (s >= resumo_.size()) return nenhum;
            std::uint64_t y = resumo_[s] & (~std::uint64_t{0} << (proxima % 64));
            while (!y) {
                if (++s >= resumo_.size()) return nenhum;
                y = resumo_[s];
            }
            w = s * 64 + static_cast<std::size_t>(std::countr_zero(y));
            x = bits_[w];
        }
        return static_cast<rank>(w * 64 + static_cast<std::size_t>(std::countr_zero(x)));
    }

private:
    rank quantidade_ = 0;
    std::vector<std::uint64_t> bits_, resumo_;
};

// The same merging for a piece of any length, without the quadratic rescan. The parts form a
// doubly linked list over byte offsets (a part is named by the offset where it starts), and the
// candidate pairs wait in one bucket per rank: the next merge is the first position of the
// lowest non-empty bucket. A bucket is a plain vector of positions, filled mostly in ascending
// order (the first pass and each sweep run left to right) and sorted only when it was not. Every
// step is then O(1) amortised and touches little memory, which is what keeps a megabyte-long
// piece (a run of one letter, of spaces, CJK text without spaces) fast.
//
// Bucket entries are not removed when a pair changes; a popped entry is used only if it still
// describes a live pair: the rank of a pair fixes its bytes and so its length, so an entry whose
// rank matches the current pair rank of its part is current.
//
// Posicao is the type of the offsets: it must hold the piece's length (see mesclar_longo).
template <class Posicao>
class mesclador_longo {
public:
    static constexpr std::size_t maior_pedaco = std::numeric_limits<Posicao>::max();

    template <class Emitir>
    void mesclar(const tabela_ranks& ranks, const byte* p, std::size_t n, Emitir&& emitir) {
        if (n > maior_pedaco) throw std::length_error("Pedaço longo demais para a mesclagem.");
        preparar(ranks.quantidade_ranks(), n);
        fim_ = static_cast<Posicao>(n);
        parte* const partes = partes_.data();
        for (Posicao i = 0; i < fim_; ++i) {
            // anterior wraps for the first part, which is never asked for its left neighbour.
            partes[i] = {static_cast<Posicao>(i + 1), static_cast<Posicao>(i - 1), nenhum,
                         ranks.rank_do_byte(p[i])};
        }
        for (Posicao i = 0; i < fim_; ++i) {
            partes[i].par = i + 1 < fim_ ? ranks.rank_do_par_de_bytes(p[i], p[i + 1]) : nenhum;
            if (partes[i].par != nenhum) empurrar(partes[i].par, i);
        }

        // Drain the lowest waiting bucket from left to right. A merge never makes a pair of the
        // rank being drained (the new pair's bytes are longer than the token just made), but it
        // may make one of a lower rank: then that bucket is drained first and this one resumed.
        for (rank r; (r = esperando_.menor_a_partir_de(menor_)) != nenhum;) {
            menor_ = r;
            esvaziar_balde(ranks, p, r);
        }
        for (Posicao i = 0; i < fim_; i = partes[i].proximo)
            emitir(std::size_t{i}, std::size_t{partes[i].proximo} - i, partes[i].token);
    }

private:
    // One record per part, so a merge at a random position touches one cache line per part.
    struct parte {
        Posicao proximo;   // where the next part starts (the piece's length for the last)
        Posicao anterior;  // where the previous part starts
        rank par;          // rank of this part joined with the next, or nenhum
        rank token;        // rank of this part
    };

    struct balde {
        std::vector<Posicao> posicoes;
        std::size_t lidas = 0;
        bool ordenado = true;
    };

    static constexpr std::uint32_t sem_balde = 0xFFFFFFFFu;
    static constexpr std::size_t distancia_busca = 8;  // pairs between a prefetch and its use

    void preparar(rank quantidade_ranks, std::size_t n) {
        partes_.resize(n);
        if (balde_do_rank_.size() != quantidade_ranks) {
            balde_do_rank_.assign(quantidade_ranks, sem_balde);
            baldes_.clear();
        }
        esperando_.redimensionar(quantidade_ranks);
        menor_ = 0;
    }

    // Looks up the pair that part i starts and queues it. Runs two or three times per merge.
    [[gnu::always_inline]] void atualizar_par(const tabela_ranks& ranks, const byte* p, Posicao i) {
        parte& pi = partes_[i];
        const Posicao j = pi.proximo;
        pi.par = j < fim_ ? ranks.procurar(p + i, std::size_t{partes_[j].proximo} - i) : nenhum;
        if (pi.par != nenhum) empurrar(pi.par, i);
    }

    void empurrar(rank r, Posicao posicao) {
        std::uint32_t& indice = balde_do_rank_[r];
        if (indice == sem_balde) {
            indice = static_cast<std::uint32_t>(baldes_.size());
            baldes_.emplace_back();
        }
        balde& b = baldes_[indice];
        if (b.lidas < b.posicoes.size()) {
            if (posicao < b.posicoes.back()) b.ordenado = false;
        } else {
            // The bucket was empty: it starts waiting.
            esperando_.ligar(r);
            if (r < menor_) menor_ = r;
        }
        b.posicoes.push_back(posicao);
    }

    // Merges the pairs waiting in bucket r, left to right, until it is empty or a merge made a
    // pair of lower rank (menor_ < r).
    void esvaziar_balde(const tabela_ranks& ranks, const byte* p, rank r) {
        // By index: a push may add buckets and move them.
        const std::uint32_t indice = balde_do_rank_[r];
        if (!baldes_[indice].ordenado) {
            balde& b = baldes_[indice];
            std::sort(b.posicoes.begin() + static_cast<std::ptrdiff_t>(b.lidas), b.posicoes.end());
            b.ordenado = true;
        }
        parte* const partes = partes_.data();
        while (menor_ == r) {
            balde& b = baldes_[indice];
            if (b.lidas == b.posicoes.size()) {
                b.posicoes.clear();
                b.lidas = 0;
                esperando_.desligar(r);
                return;
            }
            // The positions to come are known: ask for their parts ahead, since in a long piece
            // they lie far apart and each would otherwise wait for memory.
            if (b.lidas + distancia_busca < b.posicoes.size()) {
                const auto endereco = reinterpret_cast<std::uintptr_t>(
                    &partes[b.posicoes[b.lidas + distancia_busca]]);
                __builtin_prefetch(reinterpret_cast<const void*>(endereco));
                // The part that joins it starts a few bytes on: usually the next line.
                __builtin_prefetch(reinterpret_cast<const void*>(endereco + 64));
            }
            const Posicao i = b.posicoes[b.lidas++];
            parte& pi = partes[i];
            if (pi.par != r) continue;  // stale, or the part was absorbed (par = nenhum)

            // Part j = pi.proximo joins part i.
            parte& pj = partes[pi.proximo];
            pi.proximo = pj.proximo;
            if (pj.proximo < fim_) partes[pj.proximo].anterior = i;
            pj.par = nenhum;
            pi.token = r;
            atualizar_par(ranks, p, i);
            if (i > 0) atualizar_par(ranks, p, pi.anterior);
        }
    }

    std::vector<parte> partes_;
    std::vector<std::uint32_t> balde_do_rank_;
    std::vector<balde> baldes_;
    conjunto_ranks esperando_;  // the ranks whose bucket is not empty
    rank menor_ = 0;            // every waiting bucket has rank >= menor_
    Posicao fim_ = 0;
};

// Remembers the token count of pieces, for the length of one call: a text repeats its words, so
// most pieces that are no token are merged once, and most that are one are looked up in the rank
// table once (the count keeps those of up to 16 bytes too). One slot per hash value (a new
// piece replaces the old one on collision), 32 bytes: a piece of up to 16 bytes is kept in the
// slot itself, so a hit reads one cache line; a longer piece is kept as a pointer to an earlier
// occurrence in the text being counted, so nothing is copied. Sized by the text, allocated on the
// first miss.
class cache_contagens {
public:
    static constexpr std::size_t maior_pedaco = 64;

    explicit cache_contagens(std::size_t tamanho_texto, reserva_tabelas* reserva = nullptr)
        : entradas_(reserva) {
        // About one slot per 64 bytes of text, between 64 and 8 Ki slots (256 KiB, which stays
        // in the processor's second-level cache next to the hot part of the rank table; 16 Ki
        // slots missed it more often than they hit a word the smaller cache had dropped), and
        // 32 Ki (1 MiB) for a text of limiar_cache_grande or more: a long text (a log, a book, a
        // dump) meets its words again from far apart, which the smaller cache has dropped by then.
        // 30 MB of Debian changelogs counted 1.04-1.07 times as fast with it, and the 104 MB of
        // the speed goals (the same 4 MB of prose 26 times) 1.16-1.18 times, on one core or two;
        // 13 MB of prose, code and translations with no part repeated, the same (measured, whole
        // process).
        const int maximo = tamanho_texto >= limiar_cache_grande ? 15 : 13;
        while (bits_ < maximo && (std::size_t{1} << bits_) * 64 < tamanho_texto) ++bits_;
    }

    // From this size on, the cache takes 32 Ki slots.
    static constexpr std::size_t limiar_cache_grande = std::size_t{4} << 20;

    // Count for the piece of 2 to 16 bytes read as w, or 0 when unknown.
    std::uint32_t procurar(const tabela_ranks::palavras& w, std::size_t n) const noexcept {
        if (!entradas_) return 0;
        const entrada& e = entradas_[w.hash & ((std::size_t{1} << bits_) - 1)];
        return e.hash == w.hash && e.tamanho == n && e.a == w.w0 && e.b == w.w1 ? e.contagem : 0;
    }

    // Count for the piece p[0..n) with hash h, 16 < n <= maior_pedaco, or 0 when unknown.
    std::uint32_t procurar(const byte* p, std::size_t n, std::uint64_t h) const {
        if (!entradas_) return 0;
        const entrada& e = entradas_[h & ((std::size_t{1} << bits_) - 1)];
        if (e.hash != h || e.tamanho != n) return 0;
        return std::memcmp(reinterpret_cast<const byte*>(e.a), p, n) == 0 ? e.contagem : 0;
    }

    // Drops the pieces kept by pointer into the text; those kept in their slot stay.
    void esquecer_ponteiros() noexcept {
        if (!entradas_) return;
        for (std::size_t i = 0; i < (std::size_t{1} << bits_); ++i)
            if (entradas_[i].tamanho > 16) entradas_[i] = entrada{};
    }

    void guardar(const tabela_ranks::palavras& w, std::size_t n, std::uint32_t contagem) {
        entrada& e = lugar(w.hash);
        e = {w.hash, w.w0, w.w1, static_cast<std::uint32_t>(n), contagem};
    }

    void guardar(const byte* p, std::size_t n, std::uint64_t h, std::uint32_t contagem) {
        entrada& e = lugar(h);
        e = {h, reinterpret_cast<std::uintptr_t>(p), 0, static_cast<std::uint32_t>(n), contagem};
    }

private:
    struct entrada {
        std::uint64_t hash = 0;
        // The bytes, up to 16, as tabela_ranks::palavras; or a pointer to them, and zero.
        std::uint64_t a = 0, b = 0;
        std::uint32_t tamanho = 0;  // 0: empty slot
        std::uint32_t contagem = 0;
    };

    entrada& lugar(std::uint64_t h) {
        if (!entradas_) entradas_.alocar(std::size_t{1} << bits_);
        return entradas_[h & ((std::size_t{1} << bits_) - 1)];
    }

    int bits_ = 6;
    slots_tabela<entrada> entradas_;
};

// Whether two tokens side by side are "compatible": the bytes of the two, merged on their own,
// give back the same two tokens. Remembered per pair: a long piece meets the same seams often.
class compatibilidades {
public:
    compatibilidades() = default;
    explicit compatibilidades(reserva_tabelas* reserva) : entradas_(reserva) {}

    bool compativeis(const tabela_ranks& ranks, rank a, rank b) {
        if (!entradas_) entradas_.alocar(std::size_t{1} << bits);
        const std::uint64_t chave = (std::uint64_t{a} << 32) | b;
        entrada& e = entradas_[(chave * 0x9E3779B97F4A7C15ull) >> (64 - bits)];
        if (e.chave != chave) e = {chave, calcular(ranks, a, b)};
        return e.sim;
    }

private:
    static bool calcular(const tabela_ranks& ranks, rank a, rank b) {
        const std::string_view ba = ranks.bytes_do_token(a), bb = ranks.bytes_do_token(b);
        const std::size_t n = ba.size() + bb.size();
        // Too long to merge here: taken as a conflict, which only makes the caller go back.
        if (n > limite_mesclagem_curta) return false;
        byte junto[limite_mesclagem_curta];
        std::memcpy(junto, ba.data(), ba.size());
        std::memcpy(junto + ba.size(), bb.data(), bb.size());
        std::size_t k = 0;
        bool iguais = true;
        mesclar_curto(ranks, junto, n, [&](std::size_t, std::size_t, rank t) {
            iguais = iguais && k < 2 && t == (k == 0 ? a : b);
            ++k;
        });
        return iguais && k == 2;
    }

    // 4096 pairs in 32 KiB: a piece split across threads makes one of these per part, and the
    // system gives memory of 64 KiB and more in large pages, whose first write costs more.
    static constexpr int bits = 12;
    struct entrada {
        std::uint64_t chave : 63 = ~std::uint64_t{0} >> 1;  // a << 32 | b: ranks have 21 bits
        std::uint64_t sim : 1 = 0;
    };
    static_assert(sizeof(entrada) == 8);
    slots_tabela<entrada> entradas_;
};

// The tokens kept while a long piece is merged, left to right: where each starts, and its rank.
// Room is allocated when a longer piece comes, and in large pages (bloco_grande): a piece of a
// megabyte makes hundreds of thousands of tokens, and faults on fresh 4 KiB pages cost more than
// merging them.
//
// To give the tokens back, room for one per byte is kept. To count them, a bounded number is: when
// room runs out, the oldest are dropped and only counted, keeping the first `fixos` (where the
// parts of a piece merged on several threads are joined) and the newest half of the rest (which
// going back at a seam may give back). The system must zero every fresh page it gives: keeping
// fewer made a megabyte of random letters count 4-7 % faster, and 40 MB in one piece 1.5 times.
struct token_em {
    std::uint32_t inicio;
    rank token;
};

class tokens_mantidos {
public:
    static_assert(std::is_trivially_copyable_v<token_em>);

    // Empty, for the tokens of a piece of n bytes (at most one per byte), keeping at most
    // `capacidade` of them, the first `fixos` for good; `capacidade` below n must leave room for
    // at least two more than `fixos`.
    void preparar(std::size_t capacidade, std::size_t n, std::size_t fixos) {
        capacidade = std::min(capacidade, n);
        usados_ = descartados_ = 0;
        fixos_ = std::min(fixos, capacidade);
        limite_ = capacidade;
        if (capacidade <= alocados_) return;
        memoria_ = bloco_grande(capacidade * sizeof(token_em));
        alocados_ = capacidade;
    }

    // The tokens in memory: all of them, unless some were dropped after the first fixos().
    const token_em* begin() const noexcept { return dados(); }
    const token_em* end() const noexcept { return dados() + usados_; }
    token_em* begin() noexcept { return dados(); }
    token_em* end() noexcept { return dados() + usados_; }
    std::size_t size() const noexcept { return usados_; }
    const token_em& operator[](std::size_t i) const noexcept { return dados()[i]; }

    std::size_t total() const noexcept { return usados_ + descartados_; }
    bool vazio() const noexcept { return total() == 0; }
    bool descartou() const noexcept { return descartados_ > 0; }
    std::size_t fixos() const noexcept { return fixos_; }
    // Whether back() is the last token and the one before it, if any, is the one in memory
    // before it: false once going back has reached the tokens dropped.
    bool pode_voltar() const noexcept { return usados_ > (descartados_ > 0 ? fixos_ : 0); }
    const token_em& back() const noexcept { return dados()[usados_ - 1]; }

    void push_back(token_em t) noexcept {
        if (usados_ == limite_) descartar();
        new (dados() + usados_++) token_em(t);
    }
    void pop_back() noexcept { --usados_; }

    // Appends `vezes` times the tokens `padrao` (their starts moved on by `passo` bytes each
    // time): as push_back would one by one, but writing only those that would still be kept.
    void repetir(std::span<const token_em> padrao, std::size_t vezes,
                 std::uint32_t passo) noexcept {
        std::size_t total = vezes * padrao.size(), j = 0;
        auto escrever = [&](std::size_t ate) {
            for (; j < ate; ++j) {
                const token_em& t = padrao[j % padrao.size()];
                push_back(
                    {t.inicio + static_cast<std::uint32_t>(j / padrao.size()) * passo, t.token});
            }
        };
        escrever(std::min(total, usados_ < fixos_ ? fixos_ - usados_ : 0));
        if (total - j > limite_ - usados_) {
            // They would fill the room and drop the others: those in memory but the first fixos_
            // go now, and of the new ones only as many as would be left after the last drop.
            const std::size_t ficam = std::min(total - j, (limite_ - fixos_) / 2);
            descartados_ += usados_ - fixos_ + (total - j - ficam);
            usados_ = fixos_;
            j = total - ficam;
        }
        escrever(total);
    }

    // Appends the tokens of `outro` from its i-th on, i < outro.size() and, when outro dropped
    // some, i < outro.fixos().
    void anexar(const tokens_mantidos& outro, std::size_t i) noexcept {
        const token_em* de = outro.begin() + i;
        if (outro.descartou()) {
            // Between its first tokens and its newest there is a gap: everything before the
            // newest is only counted from now on.
            descartados_ += usados_ + (outro.fixos_ - i) + outro.descartados_;
            usados_ = 0;
            de = outro.begin() + outro.fixos_;
        }
        for (; de != outro.end(); ++de) push_back(*de);
    }

private:
    token_em* dados() const noexcept { return reinterpret_cast<token_em*>(memoria_.data()); }

    // Keeps the first fixos_ tokens and the newest half of the others.
    void descartar() noexcept {
        const std::size_t manter = (usados_ - fixos_) / 2;
        std::memmove(static_cast<void*>(dados() + fixos_), dados() + usados_ - manter,
                     manter * sizeof(token_em));
        descartados_ += usados_ - fixos_ - manter;
        usados_ = fixos_ + manter;
    }

    bloco_grande memoria_;
    std::size_t alocados_ = 0, limite_ = 0, usados_ = 0, descartados_ = 0, fixos_ = 0;
};

// Byte-pair merging of a long piece in windows of at most limite_mesclagem_curta bytes, each
// merged with mesclar_curto, so the work stays in a few cache lines whatever the piece's length.
//
// Why the result is exact: a sequence of tokens is the merge of its own bytes when every two
// neighbours are compatible (see compatibilidades). While nothing has merged across the boundary
// between two neighbours, the bytes of each go through the same merges as on their own, in the
// same order relative to each other; so the first merge across any boundary would happen as well
// for that pair alone, which compatibility rules out. A window's merge is such a sequence; the
// merge of the whole piece is the only one. So the windows' tokens are kept, all but the last of
// each window (which the window's end may have cut short), and the next window starts where they
// end; at each seam the two neighbours are checked, and on a conflict the last kept token is
// given back and merged again with what follows. Real text needs that rarely; a budget of merged
// bytes bounds the going back, and past it the caller merges the piece whole instead.
class mesclador_janelas {
public:
    static constexpr std::size_t maior_pedaco = std::numeric_limits<std::uint32_t>::max();

    mesclador_janelas() = default;
    explicit mesclador_janelas(reserva_tabelas* reserva) : compatibilidades_(reserva) {}

    // The piece's tokens into tokens(), or false when the budget ran out. n <= maior_pedaco.
    // With `capacidade` > 0, tokens() keeps at most that many (at least 4) and its total() is the
    // count; otherwise it keeps them all.
    bool mesclar(const tabela_ranks& ranks, const byte* p, std::size_t n,
                 std::size_t capacidade = 0) {
        comecar(n, capacidade, 0);
        return continuar(ranks, p, n, 0, n, nullptr);
    }

    // The same, with the piece cut into `partes` parts merged at once, each on its own thread
    // (the first on this one), and then joined: from the end of the tokens kept so far, windows
    // are merged into the next part until they end where one of its tokens starts and that token
    // is compatible with the last kept; the rest of that part's tokens are then taken as they are
    // (they are the merge of the rest of the part, so their neighbours are compatible too).
    // With `equipe`, the parts go to its helpers that have nothing to do (equipe_contagem::ajudar)
    // and those none took are merged here, after the first.
    bool mesclar_em_partes(const tabela_ranks& ranks, const byte* p, std::size_t n, unsigned partes,
                           std::size_t capacidade = 0, equipe_contagem* equipe = nullptr);

    const tokens_mantidos& tokens() const noexcept { return saida_; }

private:
    // `fixos`: tokens kept for good at the start, when not all are kept.
    void comecar(std::size_t n, std::size_t capacidade, std::size_t fixos) {
        saida_.preparar(capacidade == 0 ? n : capacidade, n, fixos);
        trabalho_ = 0;
        orcamento_ = 4 * n + 4 * limite_mesclagem_curta;
    }

    // Merges windows from q, where the kept tokens end, until q reaches `ate` (or the end of the
    // piece, n); when `seguinte` holds the merge of p[seguinte[0].inicio, ate), stops as soon as
    // it can take the rest of it instead.
    bool continuar(const tabela_ranks& ranks, const byte* p, std::size_t n, std::size_t q,
                   std::size_t ate, const tokens_mantidos* seguinte) {
        std::size_t janela = janela_inicial;
        std::uint16_t inicio[limite_mesclagem_curta];
        rank token[limite_mesclagem_curta];
        // The next part's tokens can be taken up where one of those it kept from its start
        // begins.
        const std::span<const token_em> tomaveis =
            seguinte ? std::span<const token_em>(seguinte->begin(), seguinte->descartou()
                                                                        ? seguinte->fixos()
                                                                        : seguinte->size())
                     : std::span<const token_em>();
        while (q < n) {
            // Going back has reached tokens no longer kept: the caller merges the piece whole.
            if (!saida_.vazio() && !saida_.pode_voltar()) return false;
            if (!tomaveis.empty() && q >= tomaveis.front().inicio) {
                const auto j = std::lower_bound(
                    tomaveis.begin(), tomaveis.end(), q,
                    [](const token_em& t, std::size_t posicao) { return t.inicio < posicao; });
                if (j != tomaveis.end() && j->inicio == q &&
                    (saida_.vazio() ||
                     compatibilidades_.compativeis(ranks, saida_.back().token, j->token))) {
                    saida_.anexar(*seguinte, static_cast<std::size_t>(j - tomaveis.begin()));
                    return true;
                }
            }
            if (q >= ate) return true;
            const std::size_t m = std::min(janela, n - q);
            if ((trabalho_ += m) > orcamento_) return false;
            const bool uniforme = p[q] == p[q + m - 1] && std::memcmp(p + q, p + q + 1, m - 1) == 0;
            const std::size_t k = uniforme ? mesclar_sequencia(ranks, p + q, m, inicio, token)
                                           : mesclar_janela(ranks, p + q, m, inicio, token);
            if (!saida_.vazio() &&
                !compatibilidades_.compativeis(ranks, saida_.back().token, token[0])) {
                q = saida_.back().inicio;
                saida_.pop_back();
                continue;
            }
            const bool ultima = q + m == n;
            if (!ultima && k < 2) {
                // One token fills the window and may go on past it: a longer window.
                if (janela >= limite_mesclagem_curta) return false;
                janela *= 2;
                continue;
            }
            const std::size_t manter = ultima ? k : k - 1;
            for (std::size_t i = 0; i < manter; ++i)
                saida_.push_back({static_cast<std::uint32_t>(q + inicio[i]), token[i]});
            if (ultima) {
                q = n;
            } else if (uniforme) {
                q = repetir_sequencia(ranks, p, n, q, m, k, inicio, token, ate, tomaveis);
            } else {
                q += inicio[k - 1];
            }
        }
        return true;
    }

    // The first position from i to fim (excluded) whose byte is not b, or fim: 32 or eight bytes
    // at a time.
    static std::size_t fim_da_sequencia(const byte* p, std::size_t i, std::size_t fim,
                                        byte b) noexcept {
#if defined(__SSE2__)
        const __m128i bs = _mm_set1_epi8(static_cast<char>(b));
        for (; i + 32 <= fim; i += 32) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
            if (_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, bs), _mm_cmpeq_epi8(c, bs))) !=
                0xFFFF)
                break;
        }
#endif
        const std::uint64_t repetido = 0x0101010101010101ull * b;
        for (; i + 8 <= fim; i += 8) {
            std::uint64_t x;
            std::memcpy(&x, p + i, 8);
            if (x != repetido) break;
        }
        while (i < fim && p[i] == b) ++i;
        return i;
    }

    // After the window p[q, q + m) of one repeated byte, whose k tokens were kept but the last:
    // every next window that is still inside the run merges to the same tokens, and once the last
    // kept of them is compatible with the first, the seam between two such windows is always
    // compatible. So the loop of continuar would keep the same tokens, shifted by the same step,
    // window after window: they are kept here without merging or checking each window. Stops
    // where the loop must look again: at the run's end (or the piece's), at `ate`, where the next
    // part's tokens may be taken up, or at the budget. Returns where the next window starts.
    std::size_t repetir_sequencia(const tabela_ranks& ranks, const byte* p, std::size_t n,
                                  std::size_t q, std::size_t m, std::size_t k,
                                  const std::uint16_t* inicio, const rank* token, std::size_t ate,
                                  std::span<const token_em> tomaveis) {
        const std::size_t passo = inicio[k - 1];
        q += passo;
        if (!compatibilidades_.compativeis(ranks, token[k - 2], token[0])) return q;
        // A window at r is replayed while r + m < n (not the last), r < ate, r is before the first
        // of the next part's tokens, r + m is inside the run, and its m bytes fit the budget.
        std::size_t limite = std::min(n - 1, ate + m - 1);
        if (!tomaveis.empty())
            limite = std::min<std::size_t>(limite, tomaveis.front().inicio + m - 1);
        if (limite < q + m) return q;
        // Where the run ends, up to limite; p[q, q + m - passo) is inside it already.
        limite = fim_da_sequencia(p, q + m - passo, limite, p[q]);
        if (limite < q + m) return q;
        std::size_t vezes = (limite - q - m) / passo + 1;
        vezes = std::min(vezes, (orcamento_ - trabalho_) / m);
        trabalho_ += vezes * m;
        token_em padrao[limite_mesclagem_curta];
        for (std::size_t i = 0; i + 1 < k; ++i)
            padrao[i] = {static_cast<std::uint32_t>(q + inicio[i]), token[i]};
        saida_.repetir({padrao, k - 1}, vezes, static_cast<std::uint32_t>(passo));
        return q + vezes * passo;
    }

    // The tokens of the window p[0..m): where each starts, and its rank. Returns how many.
    static std::size_t mesclar_janela(const tabela_ranks& ranks, const byte* p, std::size_t m,
                                      std::uint16_t* inicio, rank* token) {
        std::size_t k = 0;
        mesclar_curto(ranks, p, m, [&](std::size_t i, std::size_t, rank t) {
            inicio[k] = static_cast<std::uint16_t>(i);
            token[k++] = t;
        });
        return k;
    }

    // A window of one repeated byte (a run of spaces, of dashes, of one letter) merges the same
    // way every time: the last one is remembered, so a long run is merged once, not once per
    // window.
    std::size_t mesclar_sequencia(const tabela_ranks& ranks, const byte* p, std::size_t m,
                                  std::uint16_t* inicio, rank* token) {
        sequencia& s = sequencia_;
        if (s.tamanho != m || s.byte_repetido != p[0]) {
            s.tamanho = m;
            s.byte_repetido = p[0];
            s.tokens = mesclar_janela(ranks, p, m, s.inicio, s.token);
        }
        std::copy(s.inicio, s.inicio + s.tokens, inicio);
        std::copy(s.token, s.token + s.tokens, token);
        return s.tokens;
    }

    struct sequencia {
        std::size_t tamanho = 0;  // 0: none yet
        byte byte_repetido = 0;
        std::size_t tokens = 0;
        std::uint16_t inicio[limite_mesclagem_curta];
        rank token[limite_mesclagem_curta];
    };

    // Long enough for most tokens of a long piece (a run of one letter makes 8-byte tokens),
    // short enough for mesclar_curto's rescans to stay cheap.
    static constexpr std::size_t janela_inicial = 64;

    tokens_mantidos saida_;
    std::size_t trabalho_ = 0, orcamento_ = 0;  // bytes merged, and how many may be
    compatibilidades compatibilidades_;
    sequencia sequencia_;
};

bool mesclador_janelas::mesclar_em_partes(const tabela_ranks& ranks, const byte* p, std::size_t n,
                                          unsigned partes, std::size_t capacidade,
                                          equipe_contagem* equipe) {
    partes = static_cast<unsigned>(std::min<std::size_t>(partes, n));
    if (partes < 2) return mesclar(ranks, p, n, capacidade);
    // Equal parts, but none starts inside a long run of one byte: the next part would merge the run
    // from its own start, and its tokens then start where the run's tokens merged from the run's
    // start may never do, so the join would merge the rest of the run again here. Whole runs are
    // cheap in one part (repetir_sequencia).
    std::vector<std::size_t> limites{0};
    limites.reserve(partes + 1);
    for (unsigned t = 1; t < partes; ++t) {
        std::size_t limite = std::max(n / partes * t, limites.back());
        if (p[limite - 1] == p[limite]) {
            const std::size_t fim = fim_da_sequencia(p, limite, n, p[limite]);
            if (fim - limite >= janela_inicial) limite = fim;
        }
        if (limite >= n) break;
        if (limite > limites.back()) limites.push_back(limite);
    }
    limites.push_back(n);
    partes = static_cast<unsigned>(limites.size() - 1);
    if (partes < 2) return mesclar(ranks, p, n, capacidade);

    // Parts 1.. on helper threads, each with its own windows; part 0 here.
    struct parte {
        mesclador_janelas janelas;
        bool completa = false;
        std::exception_ptr erro;
    };
    std::vector<parte> resto(partes - 1);
    auto mesclar_parte = [&](unsigned t) {
        parte& r = resto[t - 1];
        try {
            // When not all tokens are kept, a part keeps its first ones for good: the join looks
            // among them for where to take the part up.
            const std::size_t tamanho = limites[t + 1] - limites[t];
            r.janelas.comecar(tamanho, capacidade, capacidade / 2);
            r.completa = r.janelas.continuar(ranks, p + limites[t], tamanho, 0, tamanho, nullptr);
        } catch (...) {
            r.erro = std::current_exception();
        }
    };
    bool completa = false;
    auto mesclar_primeira = [&] {
        comecar(n, capacidade, 0);
        completa = continuar(ranks, p, n, 0, limites[1], nullptr);
    };
    repartir(equipe, partes, mesclar_parte, mesclar_primeira, true);
    if (!completa) return false;
    for (unsigned t = 1; t < partes; ++t) {
        parte& r = resto[t - 1];
        if (r.erro) std::rethrow_exception(r.erro);
        if (!r.completa) return false;
        // The part's tokens at their places in the whole piece.
        for (token_em& k : r.janelas.saida_) k.inicio += static_cast<std::uint32_t>(limites[t]);
        // Part 0 is not empty, so neither is what is kept, and continuar() returns true only
        // while its last token is known.
        const std::size_t fim_mantido =
            saida_.back().inicio + ranks.bytes_do_token(saida_.back().token).size();
        if (!continuar(ranks, p, n, fim_mantido, limites[t + 1], &r.janelas.saida_)) return false;
    }
    return true;
}

// What the merges of one call share: the long-piece mergers. Made per call, so calls on several
// threads share nothing.
struct contexto_mesclagem {
    mesclador_janelas janelas;
    mesclador_longo<std::uint32_t> longo;
    equipe_contagem* equipe = nullptr;  // see memoria_contagem::usar_equipe
};

// The long merge with offsets of type Estreita for the pieces they can hold, and of 64 bits for
// any longer piece (the wider records need half as much memory again, so they are kept for the
// pieces that need them: 4 GiB or more with 32-bit offsets).
template <class Estreita, class Emitir>
void mesclar_longo(const tabela_ranks& ranks, mesclador_longo<Estreita>& estreito, const byte* p,
                   std::size_t n, Emitir&& emitir) {
    if (n <= mesclador_longo<Estreita>::maior_pedaco) {
        estreito.mesclar(ranks, p, n, emitir);
    } else {
        mesclador_longo<std::uint64_t> largo;
        largo.mesclar(ranks, p, n, emitir);
    }
}

// A piece this long (a book without spaces, a large base64 blob) is merged in parts on every
// hardware thread; each thread then has at least this much to merge, far more than starting it
// costs.
constexpr std::size_t menor_parte_de_pedaco = std::size_t{128} << 10;

// The same for a piece cut where it can be cut for certain (contar_cortando): its parts, letters
// in random order or ideographs, merge at a tenth to a fifth of the speed of a run of one byte, so
// a thread pays for itself on a quarter as much. On 15 cores, a megabyte of random letters counted
// 1.14-1.18 times as fast with parts of 32 KiB as with 128 KiB (measured, whole process).
constexpr std::size_t menor_parte_cortada = std::size_t{32} << 10;

// Threads for a piece of n bytes with parts of at least `menor` bytes.
unsigned partes_para_pedaco(std::size_t n, std::size_t menor = menor_parte_de_pedaco) {
    // Asking the system for its threads costs a system call: only for pieces that can use them.
    if (n < 2 * menor) return 1;
    return static_cast<unsigned>(std::min<std::size_t>(linhas_disponiveis(), n / menor));
}

// A piece too long for the short merge: in windows (in `partes` parts), or, when they give up or
// the piece is too long for their offsets, by the bucket merge.
template <class Emitir>
void mesclar_em_janelas(const tabela_ranks& ranks, mesclador_janelas& janelas,
                        mesclador_longo<std::uint32_t>& longo, const byte* p, std::size_t n,
                        unsigned partes, Emitir&& emitir) {
    if (n > mesclador_janelas::maior_pedaco || !janelas.mesclar_em_partes(ranks, p, n, partes)) {
        mesclar_longo(ranks, longo, p, n, emitir);
        return;
    }
    const auto& tokens = janelas.tokens();
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::size_t inicio = tokens[i].inicio;
        const std::size_t fim = i + 1 < tokens.size() ? tokens[i + 1].inicio : n;
        emitir(inicio, fim - inicio, tokens[i].token);
    }
}

// Tokens a thread keeps in memory while it counts a long piece: 32 KiB of them, below the size the
// system is asked to give in large pages (memoria/bloco_grande.h), whose first write clears 2 MiB.
// Each part of a piece split across threads makes its own: with 512 KiB (a large page each), half
// a megabyte of "!" and a megabyte of spaces took 1.14-1.15 times as long as they now do.
// Going back never needs more than a few of them; a part that finds no place to join the next among
// its first half re-merges that part, which only costs time.
constexpr std::size_t tokens_ao_contar = std::size_t{1} << 12;

// The number of tokens of a piece too long for the short merge, as mesclar_em_janelas finds them,
// keeping at most `capacidade` tokens in memory on each thread.
std::size_t contar_em_janelas(const tabela_ranks& ranks, mesclador_janelas& janelas,
                              mesclador_longo<std::uint32_t>& longo, const byte* p, std::size_t n,
                              unsigned partes, std::size_t capacidade,
                              equipe_contagem* equipe = nullptr) {
    if (n <= mesclador_janelas::maior_pedaco &&
        janelas.mesclar_em_partes(ranks, p, n, partes, capacidade, equipe))
        return janelas.tokens().total();
    std::size_t contagem = 0;
    mesclar_longo(ranks, longo, p, n, [&](std::size_t, std::size_t, rank) { ++contagem; });
    return contagem;
}

std::size_t contar_mesclado(const tabela_ranks& ranks, contexto_mesclagem& contexto, const byte* p,
                            std::size_t n) {
    if (n <= limite_mesclagem_curta) return contar_curto(ranks, p, n);
    return contar_em_janelas(ranks, contexto.janelas, contexto.longo, p, n, partes_para_pedaco(n),
                             tokens_ao_contar, contexto.equipe);
}

template <class Emitir>
void mesclar(const tabela_ranks& ranks, contexto_mesclagem& contexto, const byte* p, std::size_t n,
             Emitir&& emitir) {
    if (n <= limite_mesclagem_curta)
        mesclar_curto(ranks, p, n, emitir);
    else
        mesclar_em_janelas(ranks, contexto.janelas, contexto.longo, p, n, partes_para_pedaco(n),
                           emitir);
}

// Where a piece can be cut for certain: between bytes i - 1 and i when no token holds both. A
// token that did would be those two bytes, or hold three bytes in a row around them: p[i-2..i+1)
// or p[i-1..i+2). No merge ever crosses such a place (every merge makes a token), so each side
// goes through the same merges, in the same order, as it would alone: its pairs rank the same,
// and of two pairs of equal rank on both sides the leftmost is on the left either way. So the
// count of the piece is the sum of the counts of its parts. Runs of CJK ideographs and of letters
// in random order, which make pieces of hundreds of bytes and more, have such a place every byte
// or two (ideographs) or dozen (letters), and their parts are mostly tokens or repeat. Pieces too
// long for the count cache are cut, and the shorter ones of scripts written in three or four bytes
// per character (codificacao::contar_utf8_valido); the words of other scripts, short, have few such
// places, and looking for them cost more than it saved (measured).
//
// With `fino`, a place the trigrams leave is looked at closer: a token that holds the two bytes is
// those two, or is one of the two runs of three bytes around them, or holds one of the three runs
// of four around them (tabela_ranks::quadra_em_token). In scripts of three bytes per character the
// trigrams around a place between two characters (the last byte of one, the first two of the
// next) are in some token far more often than any token holds either character with a byte of the
// other: between random ideographs, the trigrams leave 79 % of such places (o200k_base), the runs
// of four 98 %. A place the trigrams leave costs five more reads of the filter, and in text, where
// neighbouring characters often make a word that is a token, they seldom find a cut the trigrams
// missed: the text in many languages counted 1.03 (cl100k_base) to 1.05 (o200k_base) times slower
// with them. So `fino` is only for pieces of letters of several bytes longer than
// pedaco_para_olhar_fino, which text seldom has between its spaces and signs.
template <bool fino = false>
inline bool corte_certo(const tabela_ranks& ranks, const byte* p, std::size_t n, std::size_t i) {
    if (ranks.par_e_token(p[i - 1], p[i])) return false;
    if ((i < 2 || !ranks.trigrama_em_token(p + i - 2)) &&
        (i + 2 > n || !ranks.trigrama_em_token(p + i - 1)))
        return true;
    if constexpr (!fino) {
        return false;
    } else {
        return (i < 2 || !ranks.quadra_em_token(p + i - 2, 3)) &&
               (i + 2 > n || !ranks.quadra_em_token(p + i - 1, 3)) &&
               (i < 3 || !ranks.quadra_em_token(p + i - 3, 4)) &&
               (i < 2 || i + 2 > n || !ranks.quadra_em_token(p + i - 2, 4)) &&
               (i + 3 > n || !ranks.quadra_em_token(p + i - 1, 4));
    }
}

// The first place in [desde, ate) where p[0..n) can be cut for certain, or ate when there is none
// (1 <= desde, ate <= n).
template <bool fino = false>
inline std::size_t primeiro_corte_certo(const tabela_ranks& ranks, const byte* p, std::size_t n,
                                        std::size_t desde, std::size_t ate) {
    while (desde < ate && !corte_certo<fino>(ranks, p, n, desde)) ++desde;
    return desde;
}

// Pieces of letters of several bytes longer than this are cut with the closer look (corte_certo).
// Random ideographs make one piece of hundreds of kilobytes; text has spaces and signs far more
// often.
constexpr std::size_t pedaco_para_olhar_fino = 1024;

// Whether the piece p[0..n) is cut with the closer look (a piece is one kind of characters, after
// a space or a sign maybe: its last byte says which).
inline bool olhar_fino(const byte* p, std::size_t n) {
    return n > pedaco_para_olhar_fino && p[n - 1] >= 0x80;
}

// primeiro_corte_certo, with the closer look where the piece takes it.
inline std::size_t primeiro_corte_certo_no_pedaco(const tabela_ranks& ranks, const byte* p,
                                                  std::size_t n, std::size_t desde,
                                                  std::size_t ate) {
    return olhar_fino(p, n) ? primeiro_corte_certo<true>(ranks, p, n, desde, ate)
                            : primeiro_corte_certo<false>(ranks, p, n, desde, ate);
}

// The count of three bytes: one when they are a token; else one pair joins, whichever ranks lower,
// if either is a token, and then the two parts would join into the three bytes, no token.
inline std::size_t contar_tres_bytes(const tabela_ranks& ranks, const byte* p) noexcept {
    if (ranks.tres_bytes_sao_token(p)) return 1;
    return ranks.par_e_token(p[0], p[1]) || ranks.par_e_token(p[1], p[2]) ? 2 : 3;
}

// The count of one part of a piece cut where it can be cut for certain: a token, a count the
// cache remembers, or merged (and then remembered).
//
// A part of ASCII (of a run of letters in random order, of base64) is hardly ever met again, and
// is never remembered. Longer than 16 bytes, it is hardly ever one token either: looking it up in
// the rank table and in the cache cost more than it saved, and its lines in the cache pushed the
// filter of joins out of the processor's second level cache; without them such letters counted
// 1.05 times as fast. The few of up to 16 bytes (where a piece or a slice starts or ends) are
// only looked up as tokens: the cache of a thread that counts such a piece is then never made,
// which spares it two megabytes of fresh memory, and a megabyte of such letters counted on two
// threads in 0.97-0.99 of the time (measured).
[[gnu::always_inline]] inline std::size_t contar_parte(const tabela_ranks& ranks,
                                                       cache_contagens& cache,
                                                       contexto_mesclagem& contexto, const byte* p,
                                                       std::size_t n) {
    if (n == 1) return 1;
    if (n == 2) return ranks.par_e_token(p[0], p[1]) ? 1 : 2;
    if (n <= 16) {
        // A third of the parts of random ideographs that need merging are three bytes long.
        if (n == 3) return contar_tres_bytes(ranks, p);
        const tabela_ranks::palavras w = tabela_ranks::ler_palavras_sem_folga(p, n);
        if (ranks.procurar_palavras(p, n, w) != nenhum) return 1;
        if (p[n - 1] < 0x80) return contar_mesclado(ranks, contexto, p, n);
        if (const std::uint32_t lembrada = cache.procurar(w, n)) return lembrada;
        const std::size_t contagem = contar_mesclado(ranks, contexto, p, n);
        cache.guardar(w, n, static_cast<std::uint32_t>(contagem));
        return contagem;
    }
    if (p[n - 1] < 0x80) return contar_mesclado(ranks, contexto, p, n);
    if (n <= cache_contagens::maior_pedaco) {
        const std::uint64_t h = calcular_hash(p, n);
        if (n <= ranks.maior_token() && ranks.procurar_com_hash(p, n, h) != nenhum) return 1;
        if (const std::uint32_t lembrada = cache.procurar(p, n, h)) return lembrada;
        const std::size_t contagem = contar_mesclado(ranks, contexto, p, n);
        cache.guardar(p, n, h, static_cast<std::uint32_t>(contagem));
        return contagem;
    }
    return ranks.procurar(p, n) != nenhum ? 1 : contar_mesclado(ranks, contexto, p, n);
}

// How far a place where a piece can be cut for certain is looked for, from its start or from
// where it would be split evenly into parts, before the piece is merged whole instead (in windows):
// ideographs have such places every byte or two, letters in random order every few dozen; runs of
// one character (spaces, "!", a letter), none.
constexpr std::size_t busca_de_corte_certo = 4096;

// The sum of the counts of the parts of p[0..n), cut at i, the first place where it can be cut for
// certain, and then at the first such place at least `salto` bytes after the start of each part.
//
// With em_lote (a piece of ASCII, unless a test forbade batches: mesclagem_em_lote.h), the parts
// of 3 to maior_parte_em_lote bytes are gathered and merged in batches, the others counted one by
// one. In letters in random order nearly every part is merged in a batch: a megabyte of them
// counted 1.2-1.3 times as fast on one core with AVX-512, and 1.22-1.29 times as fast with the
// kernel of eight lanes of plain loads and stores on a processor without it (measured, whole
// process).
template <std::size_t salto, bool fino = false>
std::size_t contar_partes(const tabela_ranks& ranks, cache_contagens& cache,
                          contexto_mesclagem& contexto, const byte* p, std::size_t n, std::size_t i,
                          bool em_lote) {
    lotes_por_largura lotes(ranks);
    std::size_t total = 0, inicio = 0;
    for (;;) {
        const std::size_t m = i - inicio;
        if (em_lote && m > 2 && m <= maior_parte_em_lote)
            total += lotes.guardar({p + inicio, static_cast<std::uint32_t>(m)});
        else
            total += contar_parte(ranks, cache, contexto, p + inicio, m);
        if (i >= n) break;
        inicio = i;
        i = primeiro_corte_certo<fino>(ranks, p, n, salto == 1 ? i + 1 : std::min(n, i + salto), n);
    }
    return total + lotes.concluir();
}

// The count of a piece that is no token, on this thread: the sum of its parts' counts where it
// can be cut for certain, else its merge.
//
// Ideographs are cut at every such place: their parts are mostly one character, a token, told by a
// bit (tabela_ranks::tres_bytes_sao_token). Letters in random order have such a place every dozen
// bytes or two, and a part of ASCII takes 32 bytes before the next is looked for: with a third to
// a fifth as many parts, and no search over the first bytes of each, they counted 1.13-1.18 times
// as fast (measured, with 48 bytes). Since the trigram filter gives fewer wrong answers (two bits
// to a trigram), 32 bytes count them 1.01-1.03 times as fast as 48; 24, 40 and 64 did less well.
// A piece is one kind of characters, after a space or a sign maybe: its last byte says which.
std::size_t contar_cortando_aqui(const tabela_ranks& ranks, cache_contagens& cache,
                                 contexto_mesclagem& contexto, const byte* p, std::size_t n) {
    const std::size_t ate = std::min(n, busca_de_corte_certo);
    const std::size_t i = primeiro_corte_certo_no_pedaco(ranks, p, n, 1, ate);
    if (i >= ate) return contar_mesclado(ranks, contexto, p, n);
    if (p[n - 1] < 0x80)
        return contar_partes<32>(ranks, cache, contexto, p, n, i, lote_disponivel());
    return olhar_fino(p, n) ? contar_partes<1, true>(ranks, cache, contexto, p, n, i, false)
                            : contar_partes<1>(ranks, cache, contexto, p, n, i, false);
}

// Parts of a piece counted on several threads are about this long or longer (contar_cortando).
constexpr std::size_t menor_fatia_de_pedaco = std::size_t{16} << 10;
constexpr unsigned fatias_de_pedaco_por_linha = 32;

// The same, for a piece of any length: a piece long enough for several threads is cut into slices
// at places where it can be cut for certain, and the threads (this one and helpers) take the
// slices in turn, each counting with a cache of its own, until none is left. Many short slices,
// not one long part per thread: a thread that runs slower (a processor shared for a while, a cold
// cache) takes fewer, and the threads end together.
std::size_t contar_cortando(const tabela_ranks& ranks, cache_contagens& cache,
                            contexto_mesclagem& contexto, const byte* p, std::size_t n) {
    const unsigned linhas = partes_para_pedaco(n, menor_parte_cortada);
    if (linhas < 2) return contar_cortando_aqui(ranks, cache, contexto, p, n);
    const std::size_t fatias = std::clamp<std::size_t>(
        n / menor_fatia_de_pedaco, linhas, std::size_t{fatias_de_pedaco_por_linha} * linhas);
    std::vector<std::size_t> limites{0};
    for (std::size_t f = 1; f < fatias; ++f) {
        const std::size_t desde = std::max(n / fatias * f, limites.back() + 1);
        const std::size_t ate = std::min(n, desde + busca_de_corte_certo);
        const std::size_t c = primeiro_corte_certo_no_pedaco(ranks, p, n, desde, ate);
        if (c >= ate) return contar_mesclado(ranks, contexto, p, n);  // in windows, in parts
        limites.push_back(c);
    }
    limites.push_back(n);

    std::atomic<std::size_t> proxima = 0;
    auto contar_fatias = [&](cache_contagens& c, contexto_mesclagem& ctx) {
        std::size_t total = 0;
        for (std::size_t f; (f = proxima.fetch_add(1, std::memory_order_relaxed)) < fatias;)
            total +=
                contar_cortando_aqui(ranks, c, ctx, p + limites[f], limites[f + 1] - limites[f]);
        return total;
    };
    struct parte {
        std::size_t contagem = 0;
        std::exception_ptr erro;
    };
    std::vector<parte> resto(linhas - 1);
    auto contar_em_ajudante = [&](unsigned t) noexcept {
        parte& r = resto[t - 1];
        try {
            // Sized by the helper's share of the piece, not by the whole: with many threads a
            // cache for the whole would be a large page each, mostly never read, whose first
            // write clears 2 MiB. 300 000 random ideographs counted 1.1 times as fast on 15 cores
            // (measured, whole process, o200k_base).
            cache_contagens propria(n / linhas);
            contexto_mesclagem seu;
            r.contagem = contar_fatias(propria, seu);
        } catch (...) {
            r.erro = std::current_exception();
        }
    };
    std::size_t total = 0;
    auto contar_aqui = [&] { total = contar_fatias(cache, contexto); };
    repartir(contexto.equipe, linhas, contar_em_ajudante, contar_aqui);
    for (const parte& r : resto) {
        if (r.erro) std::rethrow_exception(r.erro);
        total += r.contagem;
    }
    return total;
}

// Pieces the count's cache did not know, kept until there are enough of them to merge in a batch
// (mesclagem_em_lote.h), then remembered in the cache and added up. In text where pieces seldom
// repeat (base64, identifiers, words of a language the cache has not seen yet), most pieces of 4
// to 64 bytes are merged this way.
class pedacos_em_espera {
public:
    static constexpr std::size_t capacidade = 128;

    // A piece of up to 16 bytes, with its words (and their hash) as the cache keeps it; or a
    // longer one, with its hash.
    void acrescentar(const byte* p, std::size_t n, const tabela_ranks::palavras& w) {
        partes_[quantas_] = {p, static_cast<std::uint32_t>(n)};
        chaves_[quantas_++] = w;
    }
    void acrescentar(const byte* p, std::size_t n, std::uint64_t h) {
        partes_[quantas_] = {p, static_cast<std::uint32_t>(n)};
        chaves_[quantas_++] = {0, 0, h};
    }
    bool cheia() const noexcept { return quantas_ == capacidade; }

    // Merges the pieces kept, remembers their counts and returns their sum. A piece of up to 16
    // bytes may be a token, which counts 1 (its merge might not give it back): such pieces are
    // looked up in the rank table here, all together, so that their trips to memory overlap (one
    // at a time as they came, each waited for its filter word and slot; together, English and
    // Portuguese counted 1.01-1.05 times as fast on one thread, measured).
    std::size_t concluir(const tabela_ranks& ranks, cache_contagens& cache) {
        if (quantas_ == 0) return 0;
        for (std::size_t k = 0; k < quantas_; ++k)
            if (partes_[k].tamanho <= 16) ranks.antecipar(chaves_[k].hash);
        parte_de_lote a_mesclar[capacidade];
        std::uint8_t indices[capacidade];
        std::size_t quantas_a_mesclar = 0;
        std::uint32_t contagens[capacidade];
        for (std::size_t k = 0; k < quantas_; ++k) {
            const std::size_t n = partes_[k].tamanho;
            if (n <= 16 && ranks.procurar_palavras(partes_[k].inicio, n, chaves_[k]) != nenhum) {
                contagens[k] = 1;
            } else {
                a_mesclar[quantas_a_mesclar] = partes_[k];
                indices[quantas_a_mesclar++] = static_cast<std::uint8_t>(k);
            }
        }
        std::uint32_t mescladas[capacidade];
        contar_cada_em_lote(ranks, a_mesclar, quantas_a_mesclar, mescladas);
        for (std::size_t i = 0; i < quantas_a_mesclar; ++i) contagens[indices[i]] = mescladas[i];
        std::size_t total = 0;
        for (std::size_t k = 0; k < quantas_; ++k) {
            const std::size_t n = partes_[k].tamanho;
            if (n <= 16)
                cache.guardar(chaves_[k], n, contagens[k]);
            else
                cache.guardar(partes_[k].inicio, n, chaves_[k].hash, contagens[k]);
            total += contagens[k];
        }
        quantas_ = 0;
        return total;
    }

private:
    parte_de_lote partes_[capacidade];
    tabela_ranks::palavras chaves_[capacidade];
    std::size_t quantas_ = 0;
};

void verificar_utf8(std::string_view texto) {
    const std::size_t invalido = encontrar_utf8_invalido(texto);
    if (invalido != texto.size()) throw erro_utf8(invalido);
}

}  // namespace

std::vector<rank> mesclar_pedaco(const tabela_ranks& ranks, std::string_view pedaco,
                                 metodo_mesclagem metodo) {
    const byte* p = reinterpret_cast<const byte*>(pedaco.data());
    const std::size_t n = pedaco.size();
    std::vector<rank> ids;
    auto emitir = [&](std::size_t, std::size_t, rank token) { ids.push_back(token); };
    switch (metodo) {
        case metodo_mesclagem::curto:
            if (n > limite_mesclagem_curta)
                throw std::invalid_argument("Pedaço longo demais para a mesclagem curta.");
            mesclar_curto(ranks, p, n, emitir);
            break;
        case metodo_mesclagem::longo: {
            mesclador_longo<std::uint32_t> longo;
            mesclar_longo(ranks, longo, p, n, emitir);
            break;
        }
        case metodo_mesclagem::janelas:
        case metodo_mesclagem::janelas_em_partes: {
            mesclador_janelas janelas;
            mesclador_longo<std::uint32_t> longo;
            mesclar_em_janelas(ranks, janelas, longo, p, n,
                               metodo == metodo_mesclagem::janelas ? 1 : 4, emitir);
            break;
        }
        case metodo_mesclagem::longo_16_bits: {
            mesclador_longo<std::uint16_t> longo;
            mesclar_longo(ranks, longo, p, n, emitir);
            break;
        }
    }
    return ids;
}

std::size_t contar_pedaco_longo(const tabela_ranks& ranks, std::string_view pedaco, unsigned partes,
                                std::size_t capacidade) {
    if (pedaco.size() <= limite_mesclagem_curta || capacidade < 4)
        throw std::invalid_argument("Pedaço curto ou capacidade pequena demais.");
    mesclador_janelas janelas;
    mesclador_longo<std::uint32_t> longo;
    return contar_em_janelas(ranks, janelas, longo, reinterpret_cast<const byte*>(pedaco.data()),
                             pedaco.size(), partes, capacidade);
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
    return para_texto_de(texto.size()).contar_utf8_valido(texto);
}

codificacao codificacao::para_texto_de(std::size_t tamanho) const {
    if (tamanho < limiar_tabela_copiada) return *this;
    return codificacao(nome_, ranks_.em_paginas_grandes(), padrao_);
}

struct memoria_contagem::dados {
    // A thread that counts a large text gets its tables in large pages (one is enough for all).
    static constexpr std::size_t tamanho_reserva = std::size_t{2} << 20;

    explicit dados(std::size_t tamanho_texto)
        : reserva(tamanho_texto >= limiar_contagem_paralela
                      ? std::make_unique<reserva_tabelas>(tamanho_reserva)
                      : nullptr),
          cache(tamanho_texto, reserva.get()),
          contexto{mesclador_janelas(reserva.get()), {}} {}
    std::unique_ptr<reserva_tabelas> reserva;  // before the tables that take from it
    cache_contagens cache;
    contexto_mesclagem contexto;
};

memoria_contagem::memoria_contagem(std::size_t tamanho_texto)
    : dados_(std::make_unique<dados>(tamanho_texto)), tamanho_texto_(tamanho_texto) {}

bool memoria_contagem::serve_para(std::size_t tamanho_texto) const noexcept {
    // From limiar_contagem_paralela on, every table is in large pages, and as large as it gets
    // below cache_contagens::limiar_cache_grande and from there on.
    constexpr std::size_t grande = cache_contagens::limiar_cache_grande;
    if (tamanho_texto <= tamanho_texto_ || tamanho_texto_ >= grande) return true;
    return tamanho_texto_ >= limiar_contagem_paralela && tamanho_texto < grande;
}

memoria_contagem::~memoria_contagem() = default;

void memoria_contagem::usar_equipe(equipe_contagem* equipe) noexcept {
    dados_->contexto.equipe = equipe;
}

void memoria_contagem::esquecer_texto() noexcept {
    dados_->cache.esquecer_ponteiros();
}

std::size_t codificacao::contar_utf8_valido(std::string_view texto) const {
    memoria_contagem memoria(texto.size());
    return contar_utf8_valido(texto, memoria);
}

std::size_t codificacao::contar_utf8_valido(std::string_view texto,
                                            memoria_contagem& memoria) const {
    const medidor_pedaco medir = medidor_para(padrao_);
    const byte* p = reinterpret_cast<const byte*>(texto.data());
    const byte* const fim = p + texto.size();
    const std::size_t maior_token = ranks_.maior_token();

    cache_contagens& cache = memoria.dados_->cache;
    contexto_mesclagem& contexto = memoria.dados_->contexto;
    std::size_t total = 0;
    // The count of a piece of up to 64 bytes that is no token and that the cache does not know. In
    // a script of three or four bytes per character (Chinese, Japanese, Thai, the Indic scripts)
    // such a piece is often a phrase of several words, not one word: cut where no token can span
    // the cut (see contar_cortando_aqui), its words are found in the cache from one phrase to the
    // next. Chinese and Japanese translations counted 1.5 times as fast with cl100k_base, 1.05
    // times with o200k_base, and the multilingual text 1.01-1.04 times. The words of scripts of one
    // or two bytes per character have few such places, and looking for them cost more than it saved
    // (measured).
    auto frase = [](const byte* q, std::size_t n) {
        return n > 3 && (q[0] >= 0xE0 || q[1] >= 0xE0);  // maybe after a space
    };
    auto contar_nao_lembrado = [&](const byte* q, std::size_t n) {
        return frase(q, n) ? contar_cortando_aqui(ranks_, cache, contexto, q, n)
                           : contar_mesclado(ranks_, contexto, q, n);
    };
    // Other pieces the cache does not know wait to be merged in a batch, where the processor has
    // AVX-512. The batch merge without it, eight parts at a time, made English prose count 1.10
    // times and Portuguese 1.05 times slower on one core than merging these pieces one by one as
    // they come (measured, whole process): most are short, and have done with a few merges.
    const bool em_lote = avx512_disponivel();
    pedacos_em_espera espera;
    while (p < fim) {
        const std::size_t n = medir(p, fim);
        if (n == 1) {
            ++total;  // every single byte is a token
        } else if (n == 2) {
            // One bit says it (a punctuation pair, a letter of a two-byte script, a base64 run
            // cut by digits), with no hash and no trip to the cache: base64 counted 1.05-1.07
            // times as fast, the multilingual text 1.015 times.
            total += ranks_.par_e_token(p[0], p[1]) ? 1 : 2;
        } else if (n == 3) {
            total += contar_tres_bytes(ranks_, p);
        } else if (n <= 16) {
            // Most pieces: read as two words, which the rank table and the cache both compare
            // whole (and, away from the end of the text, with no branch on the piece's length).
            const tabela_ranks::palavras w = fim - p >= 16
                                                 ? tabela_ranks::ler_palavras(p, n)
                                                 : tabela_ranks::ler_palavras_sem_folga(p, n);
            // The cache first, for tokens too: it is a few hundred kilobytes where the rank table
            // is megabytes, so a word seen before costs one read from a nearby cache line (a
            // text repeats its words) where asking the table first cost 3-5 % more time, even on
            // English, whose words are mostly tokens (measured).
            if (const std::uint32_t lembrada = cache.procurar(w, n)) {
                total += lembrada;
            } else if (em_lote && !frase(p, n)) {
                espera.acrescentar(p, n, w);  // a token or not, it is found out there
                if (espera.cheia()) total += espera.concluir(ranks_, cache);
            } else if (ranks_.procurar_palavras(p, n, w) != nenhum) {
                ++total;
                cache.guardar(w, n, 1);
            } else {
                const std::size_t contagem = contar_nao_lembrado(p, n);
                cache.guardar(w, n, static_cast<std::uint32_t>(contagem));
                total += contagem;
            }
        } else if (n <= cache_contagens::maior_pedaco) {
            const std::uint64_t h = calcular_hash(p, n);
            if (n <= maior_token && ranks_.procurar_com_hash(p, n, h) != nenhum) {
                ++total;
            } else if (const std::uint32_t lembrada = cache.procurar(p, n, h)) {
                total += lembrada;
            } else if (em_lote && !frase(p, n)) {
                espera.acrescentar(p, n, h);
                if (espera.cheia()) total += espera.concluir(ranks_, cache);
            } else {
                const std::size_t contagem = contar_nao_lembrado(p, n);
                cache.guardar(p, n, h, static_cast<std::uint32_t>(contagem));
                total += contagem;
            }
        } else if (ranks_.procurar(p, n) != nenhum) {
            ++total;
        } else {
            total += contar_cortando(ranks_, cache, contexto, p, n);
        }
        p += n;
    }
    return total + espera.concluir(ranks_, cache);
}

std::vector<rank> codificacao::codificar(std::string_view texto) const {
    verificar_utf8(texto);
    const medidor_pedaco medir = medidor_para(padrao_);
    const byte* p = reinterpret_cast<const byte*>(texto.data());
    const byte* const fim = p + texto.size();

    contexto_mesclagem contexto;
    std::vector<rank> ids;
    while (p < fim) {
        const std::size_t n = medir(p, fim);
        if (const rank r = ranks_.procurar(p, n); r != nenhum) {
            ids.push_back(r);
        } else {
            mesclar(ranks_, contexto, p, n,
                    [&](std::size_t, std::size_t, rank token) { ids.push_back(token); });
        }
        p += n;
    }
    return ids;
}

}  // namespace vindrel
