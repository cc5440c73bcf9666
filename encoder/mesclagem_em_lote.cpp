#include "encoder/mesclagem_em_lote.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Built for x86-64 with GCC or Clang, outside Windows: there, the compilers do not keep the
// stack aligned for the 64-byte registers a function like these spills.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(_WIN32)
#define VINDREL_LOTE_AVX512 1
#if !defined(__clang__)
// GCC 12's AVX-512 headers start the lanes a masked operation leaves alone from a value they
// leave undefined on purpose, which -Wuninitialized reports in every function that inlines them.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#endif

namespace vindrel {

namespace {

std::atomic<bool> lote_permitido{true}, avx512_permitido{true};

constexpr std::uint32_t marca = std::uint32_t{1} << 30;
constexpr std::uint32_t sem_par = 0x7F000000u;  // above every key

// The parts of a batch as the lanes take them: each lane that has nothing left to merge takes the
// next part of minimo to maximo bytes that has something to merge; a part with nothing to merge is
// counted on the way.
struct fila_de_partes {
    const parte_de_lote* partes;
    std::size_t quantas;
    std::uint32_t minimo, maximo;
    std::uint32_t* contagens;  // or nullptr
    std::size_t proxima = 0;
    std::size_t bytes = 0;  // of the parts taken

    bool vazia() const noexcept { return proxima >= quantas; }

    // Loads the next such part into lane f of `colunas`: returns its lowest key and sets `parte`
    // to its index; sem_par when none is left.
    template <class Colunas>
    std::uint32_t carregar(Colunas& colunas, const tabela_ranks& ranks, int f, std::size_t& parte) {
        while (proxima < quantas) {
            const std::size_t q = proxima++;
            const parte_de_lote& p = partes[q];
            if (p.tamanho < minimo || p.tamanho > maximo) continue;
            bytes += p.tamanho;
            const std::uint32_t menor = colunas.carregar(ranks, f, p);
            if (menor != sem_par) {
                parte = q;
                return menor;
            }
            if (contagens) contagens[q] = p.tamanho;
        }
        return sem_par;
    }
};

// The merge of many short parts without wide registers, for every processor: eight parts side by
// side, a step of each in turn. One part at a time, a merge waits for the join it looks up before
// it can choose the next, and on the branch that asks whether the pair passed the join filter,
// which in letters in random order goes either way (about 0.85 mispredicted branches per merge,
// measured). Here the eight parts' joins, sixteen new pairs a step, are looked up one after the
// other with no branch between them, so their trips to memory overlap, and whether each passed the
// filter is a bit in a mask; only the pairs that passed (one in six or seven) go on to the slots.
// The bookkeeping of each lane is a few plain loads and stores.
//
// The same merge as reescanear in codificacao.cpp, lane by lane, with the keys of the AVX-512
// kernel below: marca | rank << bits_posicao | offset of the pair's first part, so that a lane's
// lowest key is its next merge. Keys and tokens are kept by byte offset in a column per lane; the
// parts form a list over those offsets (proximo, anterior), and row posicoes - 1, past every
// part's last pair, is where a lane with nothing to merge does the steps' writes.
constexpr int faixas_intercaladas = 8;

template <int posicoes>
struct colunas_intercaladas {
    static constexpr int bits_posicao = posicoes == 64 ? 6 : posicoes == 128 ? 7 : 8;
    static_assert(posicoes == 64 || posicoes == 128 || posicoes == 256);
    static_assert(21 + bits_posicao < 30, "a rank and an offset below the mark");
    static constexpr std::uint32_t livre = posicoes - 1;
    static constexpr int f8 = faixas_intercaladas;

    // [posicao * 8 + faixa]: the keys of one offset of all lanes are two groups of four. Aligned
    // on 16 bytes, as every x86-64 system keeps its stack (Windows too, which keeps no more).
    alignas(16) std::uint32_t chave[posicoes * f8];
    std::uint32_t token[posicoes * f8];
    std::uint8_t proximo[posicoes * f8];
    std::uint8_t anterior[posicoes * f8];
    std::uint32_t tamanho[f8];

    colunas_intercaladas() {
        std::fill(std::begin(chave), std::end(chave), sem_par);
        std::fill(std::begin(token), std::end(token), 0);
        std::fill(std::begin(proximo), std::end(proximo), static_cast<std::uint8_t>(livre));
        std::fill(std::begin(anterior), std::end(anterior), static_cast<std::uint8_t>(livre));
        std::fill(std::begin(tamanho), std::end(tamanho), 0);
    }

    static std::uint32_t chave_do_par(rank r, std::uint32_t inicio) {
        return std::min(marca | r << bits_posicao | inicio, sem_par);
    }

    // Puts a part in lane f, whose keys are all sem_par; returns the part's lowest key.
    std::uint32_t carregar(const tabela_ranks& ranks, int f, const parte_de_lote& parte) {
        const unsigned char* p = parte.inicio;
        const std::uint32_t n = parte.tamanho;
        std::uint32_t menor = sem_par;
        for (std::uint32_t i = 0; i < n; ++i) {
            token[i * f8 + f] = ranks.rank_do_byte(p[i]);
            proximo[i * f8 + f] = static_cast<std::uint8_t>(i + 1);
            anterior[i * f8 + f] = static_cast<std::uint8_t>(i == 0 ? 0 : i - 1);
        }
        proximo[n * f8 + f] = static_cast<std::uint8_t>(n);  // the end (n <= livre)
        proximo[livre * f8 + f] = anterior[livre * f8 + f] = static_cast<std::uint8_t>(livre);
        for (std::uint32_t i = 0; i + 1 < n; ++i) {
            const std::uint32_t c = chave_do_par(ranks.rank_do_par_de_bytes(p[i], p[i + 1]), i);
            chave[i * f8 + f] = c;
            menor = std::min(menor, c);
        }
        tamanho[f] = n;
        return menor;
    }

    // The lowest key of each lane over the rows [0, linhas).
    void menores(int linhas, std::uint32_t (&m)[f8]) const {
#if defined(__SSE2__)
        // Keys are positive normal floats that order as their bits do (see marca): the float
        // minimum, which SSE2 has, is the key minimum. Two chains for each half of the lanes.
        const float* c = reinterpret_cast<const float*>(chave);
        __m128 a0 = _mm_load_ps(c), a1 = _mm_load_ps(c + 4);
        __m128 b0 = _mm_load_ps(c + 8), b1 = _mm_load_ps(c + 12);
        for (int r = 2; r < linhas; r += 2) {
            a0 = _mm_min_ps(a0, _mm_load_ps(c + r * f8));
            a1 = _mm_min_ps(a1, _mm_load_ps(c + r * f8 + 4));
            b0 = _mm_min_ps(b0, _mm_load_ps(c + r * f8 + 8));
            b1 = _mm_min_ps(b1, _mm_load_ps(c + r * f8 + 12));
        }
        _mm_storeu_ps(reinterpret_cast<float*>(m), _mm_min_ps(a0, b0));
        _mm_storeu_ps(reinterpret_cast<float*>(m + 4), _mm_min_ps(a1, b1));
#else
        for (int f = 0; f < f8; ++f) m[f] = std::min(chave[f], chave[f8 + f]);
        for (int r = 2; r < linhas; ++r)
            for (int f = 0; f < f8; ++f) m[f] = std::min(m[f], chave[r * f8 + f]);
#endif
    }
};

// The sum of the counts of the parts p with minimo <= p.tamanho <= posicoes - 1; with
// `contagens`, also the count of each of them at its index there.
template <int posicoes>
std::size_t contar_intercalado(const tabela_ranks& ranks, const parte_de_lote* partes,
                               std::size_t quantas, std::uint32_t minimo,
                               std::uint32_t* contagens) {
    using L = colunas_intercaladas<posicoes>;
    constexpr int f8 = faixas_intercaladas, bits = L::bits_posicao;
    constexpr std::uint32_t maximo = posicoes - 1, livre = L::livre;
    if (std::none_of(partes, partes + quantas, [minimo](const parte_de_lote& p) {
            return p.tamanho >= minimo && p.tamanho <= maximo;
        }))
        return 0;
    L l;
    const tabela_ranks::vista_juncoes juncoes = ranks.juncoes();
    fila_de_partes fila{partes, quantas, minimo, maximo, contagens};
    std::uint32_t menor[f8];
    std::fill(std::begin(menor), std::end(menor), sem_par);
    std::size_t parte_da_faixa[f8];
    std::fill(std::begin(parte_da_faixa), std::end(parte_da_faixa), quantas);
    std::uint32_t fusoes_da_faixa[f8] = {};
    int linhas = 0;  // the longest part in the lanes, rounded up to even (rows past it: no key)
    std::size_t fusoes = 0;
    auto anotar = [&](int f) {
        if (contagens && parte_da_faixa[f] < quantas)
            contagens[parte_da_faixa[f]] = l.tamanho[f] - fusoes_da_faixa[f];
        parte_da_faixa[f] = quantas;
    };
    for (;;) {
        unsigned ativas = 0;
        for (int f = 0; f < f8; ++f) ativas |= unsigned{menor[f] != sem_par} << f;
        if (ativas != 0xFF && !fila.vazia()) {
            for (unsigned livres = ~ativas & 0xFFu; livres && !fila.vazia(); livres &= livres - 1) {
                const int f = std::countr_zero(livres);
                anotar(f);
                menor[f] = fila.carregar(l, ranks, f, parte_da_faixa[f]);
                fusoes_da_faixa[f] = 0;
                ativas |= unsigned{menor[f] != sem_par} << f;
            }
            linhas = static_cast<int>(*std::max_element(l.tamanho, l.tamanho + f8) + 1) & ~1;
        }
        if (!ativas) break;

        // Each lane's merge: part j joins part i, which then ends at k; the part before i
        // starts at `antes`. A lane with nothing to merge works on its free row.
        std::uint32_t onde_depois[f8], onde_antes[f8];
        std::uint32_t x[2 * f8], y[2 * f8];  // the new pairs: [f] after i, [8 + f] before it
        unsigned querem = 0;
        for (int f = 0; f < f8; ++f) {
            const bool ativa = (ativas >> f) & 1;
            const std::uint32_t m = menor[f];
            const std::uint32_t i = ativa ? m & (posicoes - 1) : livre;
            const std::uint32_t novo = (m & ~marca) >> bits;
            const std::uint32_t j = l.proximo[i * f8 + f], k = l.proximo[j * f8 + f];
            const std::uint32_t antes = l.anterior[i * f8 + f];
            l.token[i * f8 + f] = novo;
            l.proximo[i * f8 + f] = static_cast<std::uint8_t>(k);
            l.anterior[k * f8 + f] = static_cast<std::uint8_t>(i);
            l.chave[j * f8 + f] = sem_par;
            l.chave[i * f8 + f] = sem_par;
            l.chave[antes * f8 + f] = sem_par;
            // A pair that is not there is looked up as 0 and 0, the same filter word each time:
            // a lane's stale ranks would read words anywhere in the filter.
            const bool depois = ativa && k < l.tamanho[f], antes_dele = ativa && i > 0;
            querem |= unsigned{depois} << f | unsigned{antes_dele} << (f8 + f);
            x[f] = depois ? novo : 0;
            y[f] = depois ? l.token[k * f8 + f] : 0;
            x[f8 + f] = antes_dele ? l.token[antes * f8 + f] : 0;
            y[f8 + f] = antes_dele ? novo : 0;
            onde_depois[f] = i;
            onde_antes[f] = antes;
            fusoes_da_faixa[f] += ativa;
        }
        fusoes += static_cast<std::size_t>(std::popcount(ativas));

        // The sixteen joins, as tabela_ranks::juntar_dois finds them: the filter of every pair,
        // then the slots of those that pass.
        std::uint64_t inicio[2 * f8];
        unsigned passam = 0;
        for (int q = 0; q < 2 * f8; ++q) {
            const std::uint64_t h = hash_da_juncao(x[q], y[q]);
            const std::uint64_t w = juncoes.filtro[(h >> 21) & juncoes.mascara_filtro];
            const std::uint64_t padrao = padroes_juncoes[(h >> 9) & 1023];
            passam |= unsigned{(w & padrao) == padrao} << q;
            inicio[q] = h >> juncoes.deslocamento;
        }
        passam &= querem;
        rank r[2 * f8];
        std::fill(std::begin(r), std::end(r), tabela_ranks::nenhum);
        for (; passam; passam &= passam - 1) {
            const int q = std::countr_zero(passam);
            r[q] = juncoes.procurar(inicio[q], std::uint64_t{x[q]} << 21 | y[q]);
        }

        // The lowest of the keys that stay, and the two new ones (the key before i first: where
        // i is 0, `antes` is i, and its key is the one after).
        std::uint32_t resto[f8];
        l.menores(linhas, resto);
        for (int f = 0; f < f8; ++f) {
            const std::uint32_t c_antes = L::chave_do_par(r[f8 + f], onde_antes[f]);
            const std::uint32_t c_depois = L::chave_do_par(r[f], onde_depois[f]);
            l.chave[onde_antes[f] * f8 + f] = c_antes;
            l.chave[onde_depois[f] * f8 + f] = c_depois;
            menor[f] = std::min({resto[f], c_antes, c_depois});
        }
    }
    for (int f = 0; f < f8; ++f) anotar(f);
    return fila.bytes - fusoes;
}

}  // namespace

void permitir_lote(bool permitido) noexcept {
    lote_permitido.store(permitido, std::memory_order_relaxed);
}

void permitir_avx512(bool permitido) noexcept {
    avx512_permitido.store(permitido, std::memory_order_relaxed);
}

bool lote_disponivel() noexcept {
    return lote_permitido.load(std::memory_order_relaxed);
}

#if VINDREL_LOTE_AVX512

namespace {

#define VINDREL_AVX512 __attribute__((target("avx512f,avx512dq,avx512cd,avx512bw,avx512vl")))

// Why a batch: a short part's merges are a chain, each waiting for the one before it, and nearly
// every one looks up two pairs in the table of joins, which is megabytes and read at random. One
// part at a time, a merge mostly waits: for memory, and on the branch that asks whether the pair
// is a join, which no predictor learns in text like letters in random order (about 0.85
// mispredicted branches per merge there, measured). Sixteen parts side by side, one in each lane,
// make sixteen merges a step with the same instructions: the lookups of all lanes go to memory
// together, and whether a pair is a join is a mask, not a branch. A megabyte of letters in random
// order counted 1.3-1.4 times as fast on one core (measured, whole process).
//
// The same merge as reescanear in codificacao.cpp, lane by lane: each pair of neighbouring parts
// is a key, marca | rank << bits_posicao | offset of its first part, so the lowest key is the pair
// to merge next, the leftmost on ties; keys and tokens are kept by byte offset, and bit i of a
// lane's `inicios` says that a part starts at byte i (bit n marks the end).
constexpr int faixas = 16;

// The lanes of a batch of parts of up to 64 * palavras - 1 bytes: `palavras` words of 64 bits
// hold a lane's part starts and its end.
template <int palavras>
struct colunas {
    static constexpr int posicoes = 64 * palavras;
    static constexpr int bits_posicao = palavras == 1 ? 6 : palavras == 2 ? 7 : 8;
    static_assert(palavras == 1 || palavras == 2 || palavras == 4);
    static_assert(21 + bits_posicao < 30, "a rank and an offset below the mark");

    // [posicao * faixas + faixa]: a column per lane, so that one offset of all lanes is a vector.
    alignas(64) std::uint32_t chave[posicoes * faixas];
    alignas(64) std::uint32_t token[posicoes * faixas];
    alignas(64) std::uint64_t inicios[palavras][faixas];
    alignas(64) std::uint32_t tamanho[faixas];

    // The key of a pair of rank r whose first part starts at `inicio` (sem_par when r is nenhum:
    // nenhum's bits make a word above sem_par).
    static std::uint32_t chave_do_par(rank r, std::uint32_t inicio) {
        return std::min(marca | r << bits_posicao | inicio, sem_par);
    }

    colunas() {
        std::fill(std::begin(chave), std::end(chave), sem_par);
        for (int w = 0; w < palavras; ++w)
            std::fill(std::begin(inicios[w]), std::end(inicios[w]), 0);
        std::fill(std::begin(tamanho), std::end(tamanho), 0);
    }

    // Puts a part in lane f, whose keys are all sem_par (as they are once its last part has
    // nothing left to merge); returns the part's lowest key (sem_par: nothing to merge).
    std::uint32_t carregar(const tabela_ranks& ranks, int f, const parte_de_lote& parte) {
        const unsigned char* p = parte.inicio;
        const std::uint32_t n = parte.tamanho;
        std::uint32_t menor = sem_par;
        for (std::uint32_t i = 0; i < n; ++i) token[i * faixas + f] = ranks.rank_do_byte(p[i]);
        for (std::uint32_t i = 0; i + 1 < n; ++i) {
            const std::uint32_t c = chave_do_par(ranks.rank_do_par_de_bytes(p[i], p[i + 1]), i);
            chave[i * faixas + f] = c;
            menor = std::min(menor, c);
        }
        // Bits 0 to n: a part starts at every byte, and bit n is the end.
        for (int w = 0; w < palavras; ++w) {
            const std::uint32_t ate = n + 1 - std::min<std::uint32_t>(n + 1, 64 * w);
            inicios[w][f] = ate >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << ate) - 1;
        }
        tamanho[f] = n;
        return menor;
    }
};

// The join of the pair chave = a << 21 | b whose first slot is `inicio`, as
// tabela_ranks::vista_juncoes::procurar finds it, but the eight slots from there read in one load
// and compared at once. A join is never past an empty slot (nothing leaves the table), so an empty
// one among them says that the pair is none.
VINDREL_AVX512 inline rank procurar_juncao_8(const tabela_ranks::vista_juncoes& j,
                                             std::size_t inicio, std::uint64_t chave) {
    std::size_t i = inicio;
    if (i + 8 <= j.mascara + 1) {
        const __m512i slots = _mm512_loadu_si512(j.slots + i);
        const __mmask8 igual = _mm512_cmpeq_epi64_mask(
            _mm512_srli_epi64(slots, 21), _mm512_set1_epi64(static_cast<long long>(chave)));
        if (igual) return static_cast<rank>(j.slots[i + std::countr_zero(igual)] & 0x1FFFFF) - 1;
        if (_mm512_testn_epi64_mask(slots, slots)) return tabela_ranks::nenhum;
        i = (i + 8) & j.mascara;
    }
    return j.procurar(i, chave);
}

// The join of x and y in each lane of `ativas` (nenhum elsewhere, and where there is none), as
// tabela_ranks::juntar_dois finds it: hash_da_juncao, the filter, then linear probing over the
// slots (a << 42 | b << 21 | rank + 1, 0 when empty).
//
// The filter words of all lanes are gathered at once; the slots, only for the lanes that pass it
// (one in six or seven, in random letters), one lane at a time. A gather costs the same whatever
// its mask (measured here: about 7 cycles for eight words, all lanes or one), and gathering the
// first four slots of every lane, whether it passed or not, took four gathers per eight lanes.
// Read lane by lane, random letters counted 1.20-1.27 times as fast on two cores (measured, whole
// process, with cl100k_base and o200k_base).
VINDREL_AVX512 inline __m512i juntar_16(const tabela_ranks::vista_juncoes& j, __m512i x, __m512i y,
                                        __mmask16 ativas) {
    const __m512i c1 = _mm512_set1_epi64(static_cast<long long>(multiplicador_juncao_a));
    const __m512i c2 = _mm512_set1_epi64(static_cast<long long>(multiplicador_juncao_b));
    const __m512i mascara_filtro = _mm512_set1_epi64(static_cast<long long>(j.mascara_filtro));
    const __m512i zero = _mm512_setzero_si512();
    const __m128i deslocamento = _mm_cvtsi32_si128(j.deslocamento);
    alignas(64) std::uint64_t inicios[faixas], chaves[faixas];
    unsigned passam = 0;
    for (int h = 0; h < 2; ++h) {
        const __mmask8 m = static_cast<__mmask8>(ativas >> (8 * h));
        const __m512i a =
            _mm512_cvtepu32_epi64(h ? _mm512_extracti64x4_epi64(x, 1) : _mm512_castsi512_si256(x));
        const __m512i b =
            _mm512_cvtepu32_epi64(h ? _mm512_extracti64x4_epi64(y, 1) : _mm512_castsi512_si256(y));
        const __m512i hash = _mm512_xor_si512(_mm512_mullo_epi64(a, c1), _mm512_mullo_epi64(b, c2));
        const __m512i palavra = _mm512_mask_i64gather_epi64(
            zero, m, _mm512_and_si512(_mm512_srli_epi64(hash, 21), mascara_filtro), j.filtro, 8);
        const __m512i padrao = _mm512_mask_i64gather_epi64(
            zero, m, _mm512_and_si512(_mm512_srli_epi64(hash, 9), _mm512_set1_epi64(1023)),
            padroes_juncoes.data(), 8);
        const __mmask8 passa =
            m & _mm512_cmpeq_epi64_mask(_mm512_and_si512(palavra, padrao), padrao);
        passam |= static_cast<unsigned>(passa) << (8 * h);
        _mm512_store_si512(inicios + 8 * h, _mm512_srl_epi64(hash, deslocamento));
        _mm512_store_si512(chaves + 8 * h, _mm512_or_si512(_mm512_slli_epi64(a, 21), b));
    }
    __m512i r = _mm512_set1_epi32(-1);
    for (; passam; passam &= passam - 1) {
        const int f = std::countr_zero(passam);
        r = _mm512_mask_set1_epi32(r, static_cast<__mmask16>(1u << f),
                                   static_cast<int>(procurar_juncao_8(j, inicios[f], chaves[f])));
    }
    return r;
}

// The offset of the lowest bit set in each lane's x (63 - 64 = -1 where x is zero), and of the
// highest (also -1 where x is zero).
VINDREL_AVX512 inline __m512i bit_mais_baixo(__m512i x) {
    const __m512i isolado = _mm512_and_si512(x, _mm512_sub_epi64(_mm512_setzero_si512(), x));
    return _mm512_sub_epi64(_mm512_set1_epi64(63), _mm512_lzcnt_epi64(isolado));
}

VINDREL_AVX512 inline __m512i bit_mais_alto(__m512i x) {
    return _mm512_sub_epi64(_mm512_set1_epi64(63), _mm512_lzcnt_epi64(x));
}

// The offset of the lowest bit set in each lane's words under the masks, across `palavras` words
// of 64 bits (the lowest word that has one); there always is one where it is used.
template <int palavras>
VINDREL_AVX512 inline __m512i primeiro_bit(const __m512i (&inicios)[palavras],
                                           const __m512i (&mascaras)[palavras]) {
    __m512i bit = _mm512_setzero_si512();
    for (int w = palavras - 1; w >= 0; --w) {
        const __m512i x = _mm512_and_si512(inicios[w], mascaras[w]);
        bit = _mm512_mask_mov_epi64(bit, _mm512_test_epi64_mask(x, x),
                                    _mm512_add_epi64(bit_mais_baixo(x), _mm512_set1_epi64(64 * w)));
    }
    return bit;
}

VINDREL_AVX512 inline __m512i juntar_metades(__m512i baixa, __m512i alta) {
    return _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi64_epi32(baixa)),
                              _mm512_cvtepi64_epi32(alta), 1);
}

// Where offset `posicao` of each lane is in a column-per-lane array.
VINDREL_AVX512 inline __m512i onde(__m512i faixa, __m512i posicao) {
    return _mm512_add_epi32(_mm512_slli_epi32(posicao, 4), faixa);
}

// chave_do_par in each lane.
template <int bits_posicao>
VINDREL_AVX512 inline __m512i chave_de(__m512i r, __m512i posicao) {
    const __m512i com_rank = _mm512_or_si512(_mm512_set1_epi32(static_cast<int>(marca)),
                                             _mm512_slli_epi32(r, bits_posicao));
    return _mm512_min_epu32(_mm512_or_si512(com_rank, posicao),
                            _mm512_set1_epi32(static_cast<int>(sem_par)));
}

// The sum of the counts of the parts p with minimo <= p.tamanho <= 64 * palavras - 1; with
// `contagens`, also the count of each of them at its index there.
template <int palavras>
VINDREL_AVX512 std::size_t contar_16(const tabela_ranks& ranks, const parte_de_lote* partes,
                                     std::size_t quantas, std::uint32_t minimo,
                                     std::uint32_t* contagens) {
    using L = colunas<palavras>;
    constexpr int posicoes = L::posicoes, bits = L::bits_posicao;
    constexpr std::uint32_t maximo = posicoes - 1;
    if (std::none_of(partes, partes + quantas, [minimo](const parte_de_lote& p) {
            return p.tamanho >= minimo && p.tamanho <= maximo;
        }))
        return 0;
    L l;
    const tabela_ranks::vista_juncoes juncoes = ranks.juncoes();
    const __m512i faixa = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i v_sem_par = _mm512_set1_epi32(static_cast<int>(sem_par));
    const __m512i v_marca = _mm512_set1_epi32(static_cast<int>(marca));
    const __m512i todos = _mm512_set1_epi64(-1), um = _mm512_set1_epi64(1);
    const __m512i zero = _mm512_setzero_si512();

    // The lowest key of every lane: that of its part when the part is loaded, then kept step by
    // step (sem_par: the lane has nothing to merge).
    __m512i menor = v_sem_par;
    int linhas = 0;  // the longest part in the lanes (rows past it hold no key)
    std::size_t bytes = 0, fusoes = 0, proxima = 0;
    // For `contagens`: the part in each lane (or none), and the merges made in it so far.
    std::size_t parte_da_faixa[faixas];
    std::fill(std::begin(parte_da_faixa), std::end(parte_da_faixa), quantas);
    __m512i fusoes_da_faixa = zero;
    alignas(64) std::uint32_t fusoes_feitas[faixas];
    auto anotar = [&](int f) {
        if (parte_da_faixa[f] < quantas)
            contagens[parte_da_faixa[f]] = l.tamanho[f] - fusoes_feitas[f];
        parte_da_faixa[f] = quantas;
    };
    for (;;) {
        __mmask16 ativas = _mm512_cmpneq_epu32_mask(menor, v_sem_par);
        if (ativas != 0xFFFF && proxima < quantas) {
            // A lane with nothing left to merge takes the next part that has something to merge.
            alignas(64) std::uint32_t menores[faixas];
            _mm512_store_si512(menores, menor);
            _mm512_store_si512(fusoes_feitas, fusoes_da_faixa);
            for (unsigned livres = static_cast<unsigned>(~ativas) & 0xFFFFu;
                 livres && proxima < quantas; livres &= livres - 1) {
                const int f = std::countr_zero(livres);
                if (contagens) anotar(f);
                while (proxima < quantas) {
                    const std::size_t q = proxima++;
                    const parte_de_lote& parte = partes[q];
                    if (parte.tamanho < minimo || parte.tamanho > maximo) continue;
                    bytes += parte.tamanho;
                    menores[f] = l.carregar(ranks, f, parte);
                    if (menores[f] != sem_par) {
                        parte_da_faixa[f] = q;
                        fusoes_feitas[f] = 0;
                        break;
                    }
                    if (contagens) contagens[q] = parte.tamanho;
                }
            }
            menor = _mm512_load_si512(menores);
            fusoes_da_faixa = _mm512_load_si512(fusoes_feitas);
            ativas = _mm512_cmpneq_epu32_mask(menor, v_sem_par);
            linhas = static_cast<int>(_mm512_reduce_max_epu32(_mm512_load_si512(l.tamanho)));
        }
        if (!ativas) break;
        fusoes += static_cast<std::size_t>(std::popcount(static_cast<unsigned>(ativas)));
        fusoes_da_faixa =
            _mm512_mask_add_epi32(fusoes_da_faixa, ativas, fusoes_da_faixa, _mm512_set1_epi32(1));

        // Part j joins part i, which then ends at k; the part before i starts at `antes`. Each
        // is the lowest (highest) bit of the lane's words above (below) i, the lowest word that
        // has one (the highest).
        const __m512i i32 = _mm512_and_si512(menor, _mm512_set1_epi32(posicoes - 1));
        const __m512i novo = _mm512_srli_epi32(_mm512_andnot_si512(v_marca, menor), bits);
        __m512i j64[2], k64[2], antes64[2];
        for (int h = 0; h < 2; ++h) {
            const __mmask8 m = static_cast<__mmask8>(ativas >> (8 * h));
            const __m512i i64 = _mm512_cvtepu32_epi64(h ? _mm512_extracti64x4_epi64(i32, 1)
                                                        : _mm512_castsi512_si256(i32));
            __m512i inicios[palavras], acima[palavras];
            for (int w = 0; w < palavras; ++w) {
                inicios[w] = _mm512_load_si512(l.inicios[w] + 8 * h);
                // Bits above i in word w: a shift by i + 1 - 64w, none for 64 or more, all for
                // 0 or less.
                const __m512i desloc =
                    _mm512_max_epi64(_mm512_sub_epi64(i64, _mm512_set1_epi64(64 * w - 1)), zero);
                acima[w] = _mm512_sllv_epi64(todos, desloc);
            }
            const __m512i j = primeiro_bit<palavras>(inicios, acima);
            for (int w = 0; w < palavras; ++w) {
                // Clear bit j (a shift by j - 64w: outside 0-63, as unsigned, clears nothing).
                inicios[w] = _mm512_andnot_si512(
                    _mm512_sllv_epi64(um, _mm512_sub_epi64(j, _mm512_set1_epi64(64 * w))),
                    inicios[w]);
            }
            const __m512i k = primeiro_bit<palavras>(inicios, acima);
            __m512i antes = zero;
            for (int w = 0; w < palavras; ++w) {
                // Bits below i in word w: (1 << (i - 64w)) - 1, all for 64 or more, none for 0
                // or less.
                const __m512i desloc =
                    _mm512_max_epi64(_mm512_sub_epi64(i64, _mm512_set1_epi64(64 * w)), zero);
                const __m512i abaixo = _mm512_sub_epi64(_mm512_sllv_epi64(um, desloc), um);
                const __m512i x = _mm512_and_si512(inicios[w], abaixo);
                antes = _mm512_mask_mov_epi64(
                    antes, _mm512_test_epi64_mask(x, x),
                    _mm512_add_epi64(bit_mais_alto(x), _mm512_set1_epi64(64 * w)));
                _mm512_store_si512(
                    l.inicios[w] + 8 * h,
                    _mm512_mask_mov_epi64(_mm512_load_si512(l.inicios[w] + 8 * h), m, inicios[w]));
            }
            j64[h] = j;
            k64[h] = k;
            antes64[h] = antes;
        }
        const __m512i j32 = juntar_metades(j64[0], j64[1]);
        const __m512i k32 = juntar_metades(k64[0], k64[1]);
        const __m512i antes32 = juntar_metades(antes64[0], antes64[1]);
        const __mmask16 com_depois =
            ativas & _mm512_cmplt_epu32_mask(k32, _mm512_load_si512(l.tamanho));
        const __mmask16 com_antes = ativas & _mm512_test_epi32_mask(i32, i32);

        const __m512i token_depois =
            _mm512_mask_i32gather_epi32(zero, com_depois, onde(faixa, k32), l.token, 4);
        const __m512i token_antes =
            _mm512_mask_i32gather_epi32(zero, com_antes, onde(faixa, antes32), l.token, 4);
        _mm512_mask_i32scatter_epi32(l.token, ativas, onde(faixa, i32), novo, 4);
        // The three keys that change are cleared, and the lowest of the others found while the
        // new pairs are looked up: only the two new keys then wait for the table.
        _mm512_mask_i32scatter_epi32(l.chave, ativas, onde(faixa, j32), v_sem_par, 4);
        _mm512_mask_i32scatter_epi32(l.chave, ativas, onde(faixa, i32), v_sem_par, 4);
        _mm512_mask_i32scatter_epi32(l.chave, com_antes, onde(faixa, antes32), v_sem_par, 4);
        const __m512i r_depois = juntar_16(juncoes, novo, token_depois, com_depois);
        const __m512i r_antes = juntar_16(juncoes, token_antes, novo, com_antes);
        // Four chains of minima, not one: each minimum waits for the one before it. Rows past
        // the longest part in the lanes hold no key.
        __m512i menores[4];
        for (int c = 0; c < 4; ++c) menores[c] = _mm512_load_si512(l.chave + c * faixas);
        for (int i = 4; i < linhas; i += 4)
            for (int c = 0; c < 4; ++c)
                menores[c] =
                    _mm512_min_epu32(menores[c], _mm512_load_si512(l.chave + (i + c) * faixas));
        const __m512i resto = _mm512_min_epu32(_mm512_min_epu32(menores[0], menores[1]),
                                               _mm512_min_epu32(menores[2], menores[3]));
        const __m512i chave_depois = chave_de<bits>(r_depois, i32);
        const __m512i chave_antes =
            _mm512_mask_mov_epi32(v_sem_par, com_antes, chave_de<bits>(r_antes, antes32));
        _mm512_mask_i32scatter_epi32(l.chave, ativas, onde(faixa, i32), chave_depois, 4);
        _mm512_mask_i32scatter_epi32(l.chave, com_antes, onde(faixa, antes32), chave_antes, 4);
        menor = _mm512_mask_mov_epi32(
            menor, ativas, _mm512_min_epu32(resto, _mm512_min_epu32(chave_depois, chave_antes)));
    }
    if (contagens) {
        _mm512_store_si512(fusoes_feitas, fusoes_da_faixa);
        for (int f = 0; f < faixas; ++f) anotar(f);
    }
    return bytes - fusoes;
}

}  // namespace

bool avx512_disponivel() noexcept {
    static const bool disponivel =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl");
    return disponivel && avx512_permitido.load(std::memory_order_relaxed) && lote_disponivel();
}

#else

bool avx512_disponivel() noexcept {
    return false;
}

#endif

namespace {

// Every part, in the lanes of the width it fits.
std::size_t contar_todas(const tabela_ranks& ranks, const parte_de_lote* partes,
                         std::size_t quantas, std::uint32_t* contagens) {
    if (!lote_disponivel()) throw std::logic_error("Mesclagem em lote indisponível.");
#if VINDREL_LOTE_AVX512
    if (avx512_disponivel())
        return contar_16<1>(ranks, partes, quantas, 1, contagens) +
               contar_16<2>(ranks, partes, quantas, 64, contagens) +
               contar_16<4>(ranks, partes, quantas, 128, contagens);
#endif
    return contar_intercalado<64>(ranks, partes, quantas, 1, contagens) +
           contar_intercalado<128>(ranks, partes, quantas, 64, contagens) +
           contar_intercalado<256>(ranks, partes, quantas, 128, contagens);
}

}  // namespace

std::size_t contar_em_lote(const tabela_ranks& ranks, const parte_de_lote* partes,
                           std::size_t quantas) {
    return contar_todas(ranks, partes, quantas, nullptr);
}

void contar_cada_em_lote(const tabela_ranks& ranks, const parte_de_lote* partes,
                         std::size_t quantas, std::uint32_t* contagens) {
    contar_todas(ranks, partes, quantas, contagens);
}

}  // namespace vindrel
