// A rank table: the bytes of every token of one encoding, a hash index from bytes to rank, a
// direct index of the two-byte tokens, and a hash index from two neighbouring tokens to the one
// merging joins them into.
// It reads the binary table made at build time by tools/compilar_ranks.py and embedded in the
// executable, in place: constructing one costs a header check, a copy of 1 KiB and a count of the
// 8 KiB of bits of the two-byte tokens.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

namespace vindrel {

// A token's id in its encoding. Offsets into a text have types of their own.
using rank = std::uint32_t;

// The n <= 8 bytes at p as a little-endian word with zeros above, assembled from (possibly
// overlapping) loads inside the string, so it never reads past the end.
inline std::uint64_t carregar_parcial(const unsigned char* p, std::size_t n) noexcept {
    if (n >= 4) {
        std::uint32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + n - 4, 4);
        return a | (static_cast<std::uint64_t>(b) << (8 * (n - 4)));
    }
    if (n == 0) return 0;
    return p[0] | (static_cast<std::uint64_t>(p[n / 2]) << (8 * (n / 2))) |
           (static_cast<std::uint64_t>(p[n - 1]) << (8 * (n - 1)));
}

// The steps of calcular_hash: each 16 bytes of the string, as two words (zero past its end), are
// mixed in, then the whole is finished. The two words of a step are multiplied apart, so that a
// string of up to 16 bytes (nearly every one a merge looks up) waits for one multiplication before
// the finish, not for two in a row.
inline std::uint64_t misturar_hash(std::uint64_t h, std::uint64_t a, std::uint64_t b) noexcept {
    return ((h ^ a) * 0xBF58476D1CE4E5B9ull) ^ (b * 0x94D049BB133111EBull);
}

inline std::uint64_t finalizar_hash(std::uint64_t h) noexcept {
    h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 33);
}

// Hash of a byte string; must stay identical to hash_bytes() in tools/compilar_ranks.py.
inline std::uint64_t calcular_hash(const unsigned char* p, std::size_t n) noexcept {
    std::uint64_t h = static_cast<std::uint64_t>(n) * 0x9E3779B97F4A7C15ull;
    while (n >= 16) {
        std::uint64_t a, b;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + 8, 8);
        h = misturar_hash(h, a, b);
        p += 16;
        n -= 16;
    }
    if (n > 8) {
        std::uint64_t a;
        std::memcpy(&a, p, 8);
        h = misturar_hash(h, a, carregar_parcial(p + 8, n - 8));
    } else if (n > 0) {
        h = misturar_hash(h, carregar_parcial(p, n), 0);
    }
    return finalizar_hash(h);
}

// Bit of the three bytes at p in a trigram filter of 2^bits bits (see
// tabela_ranks::trigrama_em_token); must stay identical to hash_trigram() in
// tools/compilar_ranks.py.
inline std::uint32_t bit_do_trigrama(const unsigned char* p, int bits) noexcept {
    const std::uint32_t v = p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
    return (v * 0x9E3779B1u) >> (32 - bits);
}

// The other bit of the three bytes at p, in the word of bit_do_trigrama; must stay identical to
// hash_trigram_2() in tools/compilar_ranks.py.
inline std::uint32_t outro_bit_do_trigrama(const unsigned char* p) noexcept {
    const std::uint32_t v = p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
    return (v * 0x85EBCA77u) >> 26;
}

// The bit of four bytes at p (n = 4) or of a token of three (n = 3) in a filter of quadras of
// 2^bits bits, and the other bit in its word (see tabela_ranks::quadra_em_token); must stay
// identical to hash_quadra() and hash_quadra_2() in tools/compilar_ranks.py.
inline std::uint32_t bit_da_quadra(std::uint32_t v, int n, int bits) noexcept {
    return (v * (n == 4 ? 0x9E3779B1u : 0x27D4EB2Fu)) >> (32 - bits);
}

inline std::uint32_t outro_bit_da_quadra(std::uint32_t v, int n) noexcept {
    return (v * (n == 4 ? 0x85EBCA77u : 0x165667B1u)) >> 26;
}

// Hash of two ranks, for the table of joins (see tabela_ranks::juntar); must stay identical to
// hash_par() in tools/compilar_ranks.py. Two multiplications side by side, not one after the other:
// every bit from the 21st up depends on every bit of both ranks (they have 21), and a merge waits
// for this hash before each lookup.
inline constexpr std::uint64_t multiplicador_juncao_a = 0x9E3779B97F4A7C15ull;
inline constexpr std::uint64_t multiplicador_juncao_b = 0xBF58476D1CE4E5B9ull;

inline std::uint64_t hash_da_juncao(std::uint32_t a, std::uint32_t b) noexcept {
    return (std::uint64_t{a} * multiplicador_juncao_a) ^
           (std::uint64_t{b} * multiplicador_juncao_b);
}

// The masks of the join filter (tabela_ranks::passa_no_filtro_de_juncoes): 1024 words of four bits
// each, from xorshift32 (13, 17, 5) starting at 2463534242, one bit (x % 64) per step until a word
// has four different ones. Must stay identical to padroes_juncoes() in tools/compilar_ranks.py.
inline constexpr std::array<std::uint64_t, 1024> padroes_juncoes = [] {
    std::array<std::uint64_t, 1024> padroes{};
    std::uint32_t x = 2463534242u;
    for (std::uint64_t& m : padroes) {
        while (std::popcount(m) < 4) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            m |= std::uint64_t{1} << (x % 64);
        }
    }
    return padroes;
}();

// The first four bytes of a table, "VRKA": the layout tools/compilar_ranks.py writes.
inline constexpr std::uint32_t assinatura_tabela = 0x414B5256u;

class tabela_ranks {
public:
    static constexpr rank nenhum = 0xFFFFFFFFu;

    // Where a table must start. Its sections are read in place as arrays of u32 (offsets), of
    // 16-byte slots (two u64) and of u64 (filter), each at a multiple of 8 bytes from the start.
    static constexpr std::size_t alinhamento = 8;
    static_assert(alinhamento % alignof(std::uint32_t) == 0);
    static_assert(alinhamento % alignof(std::uint64_t) == 0);

    // dados/tamanho: a table made by tools/compilar_ranks.py, starting on an `alinhamento`
    // boundary. Throws std::runtime_error when it is not aligned or its header does not match the
    // size (a build fault, never user input).
    tabela_ranks(const unsigned char* dados, std::size_t tamanho);
    ~tabela_ranks();
    tabela_ranks(const tabela_ranks&) = delete;
    tabela_ranks& operator=(const tabela_ranks&) = delete;

    // The same table, for a count of a long text: a copy in large pages where the system has them
    // (Linux with transparent huge pages), else this table itself. Made at the first call, once
    // (a call made meanwhile on another thread waits for it), and kept while this table lives.
    //
    // Why: the table is megabytes read in place from the program's file, in 4 KiB pages, and a
    // count of a long text touches nearly every one of them. On the virtual machines measured, the
    // first read of each such page cost 1.5-3 us even when the system had already mapped it, so a
    // first count paid 2 ms (cl100k_base) before it counted at full speed, on every thread; the
    // copy (asked of the system, which reads the pages through its own mapping, not page by page)
    // cost 0.9 ms once, after which a 256 KB Portuguese text counted in 2.3 ms instead of 4.5.
    const tabela_ranks& em_paginas_grandes() const;

    // Rank of the token whose bytes are p[0..n), or nenhum.
    rank procurar(const unsigned char* p, std::size_t n) const noexcept {
        if (n > maior_token_) return nenhum;
        return procurar_com_hash(p, n, calcular_hash(p, n));
    }

    // A string of up to 16 bytes as two little-endian words, zero past its end, and its hash.
    struct palavras {
        std::uint64_t w0, w1, hash;
    };

    // The words of p[0..n) and calcular_hash(p, n), for n <= 16 with 16 readable bytes at p (the
    // bytes past n are masked off by a table, so they may be anything); a longer string gets only
    // its hash. Branches on nothing but n > 16, which a merge or a text seldom reaches.
    static palavras ler_palavras(const unsigned char* p, std::size_t n) noexcept {
        static constexpr auto mascaras = [] {
            // [k]: the first word of a string of k bytes; [17 + k]: its second word.
            std::array<std::uint64_t, 34> m{};
            for (std::size_t k = 0; k <= 16; ++k) {
                m[k] = k >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * k)) - 1;
                m[17 + k] = k <= 8    ? 0
                            : k >= 16 ? ~std::uint64_t{0}
                                      : (std::uint64_t{1} << (8 * (k - 8))) - 1;
            }
            return m;
        }();
        if (n > 16) [[unlikely]]
            return {0, 0, calcular_hash(p, n)};
        std::uint64_t w0, w1;
        std::memcpy(&w0, p, 8);
        std::memcpy(&w1, p + 8, 8);
        return com_hash(n, w0 & mascaras[n], w1 & mascaras[17 + n]);
    }

    // The same for a string with no readable bytes after it (the end of a text), n <= 16.
    static palavras ler_palavras_sem_folga(const unsigned char* p, std::size_t n) noexcept {
        return com_hash(n, carregar_parcial(p, n < 8 ? n : 8),
                        n > 8 ? carregar_parcial(p + 8, n - 8) : 0);
    }

    // procurar(p, n) for a string read by ler_palavras or ler_palavras_sem_folga.
    rank procurar_palavras(const unsigned char* p, std::size_t n,
                           const palavras& w) const noexcept {
        if (n == 0 || n > maior_token_ || !passa_no_filtro(w.hash)) return nenhum;
        if (n > curto_no_slot) return procurar_longo(p, n, w.hash);
        return procurar_curto(w.hash, n | (w.w0 & 0xFFFFFFFFu) << 32, w.w0 >> 32 | w.w1 << 32);
    }

    // Asks memory for what procurar_palavras will read first for a string of this hash (its filter
    // word, and its first slot), so that the lookups of many strings overlap.
    void antecipar(std::uint64_t h) const noexcept {
        if (filtro_) __builtin_prefetch(filtro_ + ((h >> 32) & mascara_filtro_) / 64);
        __builtin_prefetch(slots_ + 2 * (h & mascara_));
    }

    rank procurar_com_hash(const unsigned char* p, std::size_t n, std::uint64_t h) const noexcept {
        if (!passa_no_filtro(h)) return nenhum;
        if (n > curto_no_slot) return procurar_longo(p, n, h);
        // The key procurar_palavras makes from its two words, loaded straight from the bytes as
        // the slot holds them: going through the two words here cost 1-2 % more instructions.
        std::uint64_t resto = 0;
        if (n > 4) resto = carregar_parcial(p + 4, n - 4);
        return procurar_curto(h, n | carregar_parcial(p, n < 4 ? n : 4) << 32, resto);
    }

    // The token that merging joins neighbouring tokens a and b into, or nenhum: a token t is
    // made from a and b only when they are the two that the last step of merging t's bytes on
    // their own joins. Within a piece, what becomes one token goes through the merges of its own
    // bytes on their own (every merge inside it is the lowest pair inside it when it happens), so
    // two neighbours that make a token some other way are never joined, and a merge can look up
    // the two ranks, not their bytes: one multiplication for the hash, no bytes to read or compare,
    // and eight bytes a slot, so the table is half the size of the bytes' one.
    rank juntar(rank a, rank b) const noexcept { return juntar_dois(a, b, nenhum, 0).first; }

    // juntar(a, b) and juntar(c, d) (nenhum where a or c is nenhum), looked up together so that
    // the trips to memory overlap: a merge makes two new pairs at once. The slots are asked for
    // before the filter is read, so that for a pair that passes, the two reads overlap too.
    [[gnu::always_inline]] std::pair<rank, rank> juntar_dois(rank a, rank b, rank c,
                                                             rank d) const noexcept {
        const std::uint64_t h1 = hash_da_juncao(a, b), h2 = hash_da_juncao(c, d);
        __builtin_prefetch(juncoes_ + (h1 >> deslocamento_juncoes_));
        __builtin_prefetch(juncoes_ + (h2 >> deslocamento_juncoes_));
        const bool ir1 = a != nenhum && passa_no_filtro_de_juncoes(h1);
        const bool ir2 = c != nenhum && passa_no_filtro_de_juncoes(h2);
        return {ir1 ? procurar_juncao(h1, std::uint64_t{a} << 21 | b) : nenhum,
                ir2 ? procurar_juncao(h2, std::uint64_t{c} << 21 | d) : nenhum};
    }

    // Reads the filters and the slots, a word of every cache line. The table is read in place from
    // the program's file, and the first access to each of its pages costs a page fault and a
    // trip to memory: a thread with nothing else to do yet can pay for them before a count that
    // will look up thousands of words.
    void aquecer() const noexcept {
        std::uint64_t soma = 0;
        if (filtro_)
            for (std::size_t i = 0; i < (mascara_filtro_ + 1) / 64; i += 8) soma += filtro_[i];
        for (std::size_t i = 0; i < 2 * (mascara_ + 1); i += 8) soma += slots_[i];
        for (std::size_t i = 0; i < 65536; i += 16) soma += pares_ranks_[i];
        for (std::size_t i = 0; i < 1024; i += 8) soma += caracteres_3_bytes_[i];
        for (std::size_t i = 0; i <= mascara_filtro_juncoes_; i += 8) soma += filtro_juncoes_[i];
        for (std::size_t i = 0; i <= mascara_juncoes_; i += 8) soma += juncoes_[i];
        volatile std::uint64_t lido = soma;  // the reads are the point
        (void)lido;
    }

    // The table of joins as it lies in memory, for a merge that looks up many pairs at once
    // (mesclagem_em_lote.cpp): the same filter and slots, read the same way as juntar_dois does.
    struct vista_juncoes {
        const std::uint64_t* filtro;  // words; a join's word is (hash >> 21) & mascara_filtro
        std::size_t mascara_filtro;
        const std::uint64_t* slots;  // linear probing from hash >> deslocamento
        std::size_t mascara;
        int deslocamento;

        // Linear probing over the 8-byte slots from slot i: a << 42 | b << 21 | (rank + 1) (0:
        // empty). Ranks of up to 21 bits, so `chave` (a << 21 | b) is the slot without its low 21
        // bits. The rank a and b join into, or nenhum.
        rank procurar(std::size_t i, std::uint64_t chave) const noexcept {
            for (;; i = (i + 1) & mascara) {
                const std::uint64_t s = slots[i];
                if (s == 0) return nenhum;
                if ((s >> 21) == chave) return static_cast<rank>(s & 0x1FFFFF) - 1;
            }
        }
    };
    vista_juncoes juncoes() const noexcept {
        return {filtro_juncoes_, mascara_filtro_juncoes_, juncoes_, mascara_juncoes_,
                deslocamento_juncoes_};
    }

    rank rank_do_byte(unsigned char b) const noexcept { return rank_byte_[b]; }

    // Rank of the token made of bytes a and b, or nenhum. Merging a piece starts by looking up
    // every pair of adjacent bytes: one read from a plain array of all 65 536 pairs (256 KiB in
    // the table, of which a text touches the 1 KiB rows of the bytes it uses). Counting a bit's
    // place in a bitmap of the few thousand pairs that are tokens kept it all in 28 KiB, but took
    // a branch, three reads and a dozen instructions per pair; with the array, base64 counted 1.14
    // times as fast, letters in random order 1.05-1.08 times, text in many languages and
    // Portuguese 1.01-1.06 times (measured).
    rank rank_do_par_de_bytes(unsigned char a, unsigned char b) const noexcept {
        return pares_ranks_[unsigned{a} << 8 | b];
    }

    // Whether bytes a, b make a token (rank_do_par_de_bytes without the rank): a bit per pair,
    // 8 KiB, which the search for places to cut a piece reads for every byte.
    bool par_e_token(unsigned char a, unsigned char b) const noexcept {
        static_assert(std::endian::native == std::endian::little, "bit k is in byte k / 8");
        const unsigned k = unsigned{a} << 8 | b;
        return (reinterpret_cast<const unsigned char*>(pares_bits_)[k / 8] >> (k % 8)) & 1;
    }

    // Whether the three bytes at p are one token. When they are a character of three bytes in
    // UTF-8 (p[0] is E0-EF, p[1] and p[2] are 80-BF), a bit per character (8 KiB) says it: a count
    // that cuts ideographs apart looks up thousands of different ones, each a likely trip to memory
    // in the hash table; random ideographs counted 1.04 (cl100k_base) and 1.07 (o200k_base) times
    // as fast, Chinese and Japanese text 1.06 times with cl100k_base (measured).
    bool tres_bytes_sao_token(const unsigned char* p) const noexcept {
        if ((p[0] & 0xF0) != 0xE0 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80)
            return procurar(p, 3) != nenhum;
        const unsigned c = (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
        return (caracteres_3_bytes_[c / 64] >> (c % 64)) & 1;
    }

    // Whether some token holds the three bytes at p in a row, or may: the table keeps two bits in
    // one word for every trigram of every token (128 KiB), so a "yes" may be wrong, a "no" never
    // is. A table without those bits answers "yes". tools/compilar_ranks.py makes them only for a
    // table whose every token is its own merge, which a count that cuts pieces with them relies
    // on: a part of a piece that is a token counts as one. With two bits a wrong "yes" comes for
    // 0.3 % (cl100k_base) and 0.8 % (o200k_base) of the trigrams in no token, against 2.3 % and
    // 4.0 % with one: each is a place where a piece could have been cut and was not. Two bits
    // counted ideographs 1.13-1.17 times as fast, random letters and base64 1.02-1.05 times
    // (measured).
    bool trigrama_em_token(const unsigned char* p) const noexcept {
        if (!trigramas_) return true;
        const std::uint32_t bit = bit_do_trigrama(p, bits_trigramas_);
        const std::uint64_t w = trigramas_[bit / 64];
        return (w >> (bit % 64) & w >> outro_bit_do_trigrama(p) & 1) != 0;
    }

    // Whether some token holds the four bytes at p in a row (n = 4), or is the three bytes at p
    // (n = 3), or may: two bits in one word of a filter of 256 KiB for each, so a "yes" may be
    // wrong, a "no" never is. A table without the filter answers "yes".
    bool quadra_em_token(const unsigned char* p, int n) const noexcept {
        if (!quadras_) return true;
        std::uint32_t v = p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
        if (n == 4) v |= std::uint32_t{p[3]} << 24;
        const std::uint32_t bit = bit_da_quadra(v, n, bits_quadras_);
        const std::uint64_t w = quadras_[bit / 64];
        return (w >> (bit % 64) & w >> outro_bit_da_quadra(v, n) & 1) != 0;
    }

    // Bytes of a rank (empty for a rank the table leaves unused).
    std::string_view bytes_do_token(rank r) const noexcept {
        return {reinterpret_cast<const char*>(area_) + offsets_[r], offsets_[r + 1] - offsets_[r]};
    }

    rank quantidade_ranks() const noexcept { return quantidade_; }
    std::size_t maior_token() const noexcept { return maior_token_; }

private:
    // Most strings looked up (parts of pieces, and many pieces outside English) are no token: the
    // filter, small enough to stay in the processor's cache, turns them away before the slots,
    // which are not. Three bits of one word per token, the word and the bits from three parts of
    // the hash: 2.1 % of such strings pass, against 9.1 % with one bit, for the same single read,
    // and each that passes costs a mispredicted branch and a trip to the slots. Three bits
    // counted base64 and ideographs 1.04-1.07 times as fast as one, and other text up to 1.03
    // times (measured). The word and the bits must stay those tools/compilar_ranks.py sets.
    bool passa_no_filtro(std::uint64_t h) const noexcept {
        if (!filtro_) return true;
        const std::size_t bit = static_cast<std::uint32_t>(h >> 32) & mascara_filtro_;
        const std::uint64_t w = filtro_[bit / 64];
        return (w >> (bit % 64) & w >> ((h >> 20) & 63) & w >> ((h >> 26) & 63) & 1) != 0;
    }

    // Four bits of one word per join: the word from one part of the hash, the bits as one of 1024
    // masks (padroes_juncoes) from another. With six joins to a word (ten bits of filter per
    // join), 2.1 % of the pairs that make nothing pass, against 3.4 % with two bits: a pair that
    // passes is a mispredicted branch and a trip to the slots, and in a text of letters in random
    // order seven pairs in eight looked up make nothing. Four bits counted such text, and text in
    // general, 1.01-1.07 times as fast as two. Taking the four bits as one mask, not as four
    // shifts of the word by parts of the hash (1.6 % passed), saves two dozen instructions per
    // lookup, a tenth of a merge's: random letters counted 1.05-1.07 times as fast (measured).
    // The word and the mask must stay those tools/compilar_ranks.py sets.
    bool passa_no_filtro_de_juncoes(std::uint64_t h) const noexcept {
        const std::uint64_t w = filtro_juncoes_[(h >> 21) & mascara_filtro_juncoes_];
        const std::uint64_t m = padroes_juncoes[(h >> 9) & 1023];
        return (w & m) == m;
    }

    // Linear probing over the join slots from the hash's top bits (vista_juncoes::procurar).
    rank procurar_juncao(std::uint64_t h, std::uint64_t chave) const noexcept {
        return juncoes().procurar(h >> deslocamento_juncoes_, chave);
    }

    // Linear probing over 16-byte slots, four to a cache line. A slot's first word holds the
    // token's length in the low byte, its rank + 1 above it, and in the high half its first four
    // bytes (zero past its end) or, past curto_no_slot bytes, its fingerprint (the hash's high
    // half); the second word holds its next eight bytes or the offset of all of them. So a token
    // of up to 12 bytes (most words and nearly every pair merged) is found by reading its slot
    // alone, with no second trip to memory for its bytes or its rank.
    static constexpr std::uint64_t mascara_cabeca = 0xFFFFFFFF000000FFull;

    static rank rank_da_cabeca(std::uint64_t cabeca) noexcept {
        return static_cast<rank>((cabeca & 0xFFFFFFFFu) >> 8) - 1;
    }

    // The words w0 and w1 of a string of n <= 16 bytes, with its calcular_hash().
    static palavras com_hash(std::size_t n, std::uint64_t w0, std::uint64_t w1) noexcept {
        const std::uint64_t h = static_cast<std::uint64_t>(n) * 0x9E3779B97F4A7C15ull;
        return {w0, w1, finalizar_hash(misturar_hash(h, w0, w1))};
    }

    // A string of up to curto_no_slot bytes, as its slot would hold it: `esperado` is the first
    // word under mascara_cabeca, `resto` the second.
    rank procurar_curto(std::uint64_t h, std::uint64_t esperado,
                        std::uint64_t resto) const noexcept {
        for (std::size_t i = h & mascara_;; i = (i + 1) & mascara_) {
            const std::uint64_t* s = slots_ + 2 * i;
            const std::uint64_t cabeca = s[0];
            if (static_cast<std::uint32_t>(cabeca) == 0) return nenhum;
            if ((cabeca & mascara_cabeca) == esperado && s[1] == resto)
                return rank_da_cabeca(cabeca);
        }
    }

    rank procurar_longo(const unsigned char* p, std::size_t n, std::uint64_t h) const noexcept {
        const std::uint64_t esperado = n | (h >> 32) << 32;
        for (std::size_t i = h & mascara_;; i = (i + 1) & mascara_) {
            const std::uint64_t* s = slots_ + 2 * i;
            const std::uint64_t cabeca = s[0];
            if (static_cast<std::uint32_t>(cabeca) == 0) return nenhum;
            if ((cabeca & mascara_cabeca) == esperado &&
                std::memcmp(area_ + static_cast<std::uint32_t>(s[1]), p, n) == 0)
                return rank_da_cabeca(cabeca);
        }
    }

    static constexpr std::size_t curto_no_slot = 12;  // a token this long is kept in its slot

    const std::uint32_t* offsets_;
    const std::uint64_t* slots_;
    const unsigned char* area_;
    const std::uint64_t* filtro_ = nullptr;  // none in a table without one
    std::size_t mascara_filtro_ = 0;
    std::size_t mascara_;
    rank quantidade_;
    std::size_t maior_token_ = 0;
    const std::uint64_t* pares_bits_;           // bit a << 8 | b: bytes a, b make a token
    const std::uint32_t* pares_ranks_;          // [a << 8 | b]: rank of bytes a, b, or nenhum
    const std::uint64_t* caracteres_3_bytes_;   // bit c: the UTF-8 of c, 3 bytes, is a token
    const std::uint64_t* trigramas_ = nullptr;  // none in a table without them
    int bits_trigramas_ = 0;
    const std::uint64_t* quadras_ = nullptr;  // none in a table without them
    int bits_quadras_ = 0;
    const std::uint64_t* filtro_juncoes_;
    std::size_t mascara_filtro_juncoes_;  // words - 1
    const std::uint64_t* juncoes_;
    std::size_t mascara_juncoes_;
    int deslocamento_juncoes_;  // 64 - log2(slots): a hash's slot is its top bits
    rank rank_byte_[256];

    // What the table was made from, for em_paginas_grandes(), and its copy, when made.
    const unsigned char* dados_;
    std::size_t tamanho_;
    bool e_copia_ = false;
    struct copia;
    mutable std::once_flag copiar_;
    mutable std::unique_ptr<copia> copia_;
};

}  // namespace vindrel
