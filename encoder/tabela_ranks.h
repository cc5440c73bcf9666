// A rank table: the bytes of every token of one encoding, a hash index from bytes to rank, and a
// direct index of the two-byte tokens.
// It reads the binary table made at build time by tools/compilar_ranks.py and embedded in the
// executable, in place: constructing one costs a header check, a copy of 1 KiB and a check of the
// 12 KiB index of two-byte tokens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Hash of a byte string; must stay identical to hash_bytes() in tools/compilar_ranks.py.
inline std::uint64_t calcular_hash(const unsigned char* p, std::size_t n) noexcept {
    std::uint64_t h = static_cast<std::uint64_t>(n) * 0x9E3779B97F4A7C15ull;
    auto misturar = [&h](std::uint64_t w) {
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    };
    while (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        misturar(w);
        p += 8;
        n -= 8;
    }
    if (n > 0) misturar(carregar_parcial(p, n));
    h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return h;
}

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

    // Rank of the token whose bytes are p[0..n), or nenhum.
    rank procurar(const unsigned char* p, std::size_t n) const noexcept {
        if (n > maior_token_) return nenhum;
        return procurar_com_hash(p, n, calcular_hash(p, n));
    }

    // Ranks of a[0..na) and b[0..nb) (nenhum for an empty string), looked up together: both
    // slots are asked for before either is read, so the two trips to memory overlap instead of
    // following one another. A merge makes two new pairs at once.
    std::pair<rank, rank> procurar_dois(const unsigned char* a, std::size_t na,
                                        const unsigned char* b, std::size_t nb) const noexcept {
        const std::uint64_t ha = calcular_hash(a, na), hb = calcular_hash(b, nb);
        if (na) __builtin_prefetch(slots_ + 2 * (ha & mascara_));
        if (nb) __builtin_prefetch(slots_ + 2 * (hb & mascara_));
        auto buscar = [this](const unsigned char* p, std::size_t n, std::uint64_t h) {
            return n > 0 && n <= maior_token_ ? procurar_com_hash(p, n, h) : nenhum;
        };
        return {buscar(a, na, ha), buscar(b, nb, hb)};
    }

    rank procurar_com_hash(const unsigned char* p, std::size_t n, std::uint64_t h) const noexcept {
        const std::uint32_t impressao = static_cast<std::uint32_t>(h >> 32);
        // Most pairs tried while merging are no token: the filter, small enough to stay in the
        // processor's cache, turns nine in ten of them away before the slots, which are not.
        if (filtro_) {
            const std::size_t bit = impressao & mascara_filtro_;
            if (!((filtro_[bit / 64] >> (bit % 64)) & 1)) return nenhum;
        }
        // What the slot's two words hold for this string: its length in the low byte, and its
        // first bytes (or, past curto_no_slot bytes, its fingerprint) in the high half, then the
        // rest of its bytes.
        std::uint64_t esperado, resto = 0;
        if (n <= curto_no_slot) {
            esperado = n | carregar_parcial(p, n < 4 ? n : 4) << 32;
            if (n > 4) resto = carregar_parcial(p + 4, n - 4);
        } else {
            esperado = n | std::uint64_t{impressao} << 32;
        }
        // Linear probing over 16-byte slots, four to a cache line: a token of up to 12 bytes (most
        // words and nearly every pair merged) is found by reading its slot alone, with no second
        // trip to memory for its bytes or its rank.
        constexpr std::uint64_t mascara_cabeca = 0xFFFFFFFF000000FFull;
        for (std::size_t i = h & mascara_;; i = (i + 1) & mascara_) {
            const std::uint64_t* s = slots_ + 2 * i;
            const std::uint64_t cabeca = s[0];
            if (static_cast<std::uint32_t>(cabeca) == 0) return nenhum;
            if ((cabeca & mascara_cabeca) != esperado) continue;
            const rank r = static_cast<rank>((cabeca & 0xFFFFFFFFu) >> 8) - 1;
            if (n <= curto_no_slot) {
                if (s[1] == resto) return r;
            } else if (std::memcmp(area_ + static_cast<std::uint32_t>(s[1]), p, n) == 0) {
                return r;
            }
        }
    }

    // Reads the filter and the slots, a word of every cache line. The table is read in place from
    // the program's file, and the first access to each of its pages costs a page fault and a
    // trip to memory: a thread with nothing else to do yet can pay for them before a count that
    // will look up thousands of words.
    void aquecer() const noexcept {
        std::uint64_t soma = 0;
        if (filtro_)
            for (std::size_t i = 0; i < (mascara_filtro_ + 1) / 64; i += 8) soma += filtro_[i];
        for (std::size_t i = 0; i < 2 * (mascara_ + 1); i += 8) soma += slots_[i];
        volatile std::uint64_t lido = soma;  // the reads are the point
        (void)lido;
    }

    rank rank_do_byte(unsigned char b) const noexcept { return rank_byte_[b]; }

    // Rank of the token made of bytes a and b, or nenhum. Merging a piece starts by looking up
    // every pair of adjacent bytes; only a few thousand of the 65 536 pairs are tokens, so a bit
    // per pair (8 KiB) and the ranks of those that are (under 20 KiB) stay in the processor's
    // first-level cache, where a hash lookup would cost a multiplication and a probe.
    rank rank_do_par_de_bytes(unsigned char a, unsigned char b) const noexcept {
        const unsigned k = unsigned{a} << 8 | b;
        const std::uint64_t palavra = pares_bits_[k / 64];
        if (!((palavra >> (k % 64)) & 1)) return nenhum;
        return pares_ranks_[pares_antes_[k / 64] +
                            contar_bits(palavra & ((std::uint64_t{1} << (k % 64)) - 1))];
    }

    // Bytes of a rank (empty for a rank the table leaves unused).
    std::string_view bytes_do_token(rank r) const noexcept {
        return {reinterpret_cast<const char*>(area_) + offsets_[r], offsets_[r + 1] - offsets_[r]};
    }

    rank quantidade_ranks() const noexcept { return quantidade_; }
    std::size_t maior_token() const noexcept { return maior_token_; }

private:
    // Bits set in x, without the POPCNT instruction, which the baseline x86-64 build lacks.
    static unsigned contar_bits(std::uint64_t x) noexcept {
        x -= (x >> 1) & 0x5555555555555555ull;
        x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
        x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
        return static_cast<unsigned>((x * 0x0101010101010101ull) >> 56);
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
    const std::uint64_t* pares_bits_;   // bit a << 8 | b: bytes a, b make a token
    const std::uint32_t* pares_antes_;  // bits set in the words of pares_bits_ before each
    const std::uint32_t* pares_ranks_;  // the ranks of those tokens, in order of their bits
    rank rank_byte_[256];
};

}  // namespace vindrel
