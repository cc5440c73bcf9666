#include "unicode/utf8.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace vindrel {

erro_utf8::erro_utf8(std::size_t posicao)
    : std::runtime_error("O texto não é UTF-8 válido (byte inválido na posição " +
                         std::to_string(posicao) + ")."),
      posicao_(posicao) {}

std::size_t encontrar_utf8_invalido_escalar(std::string_view texto) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(texto.data());
    const std::size_t n = texto.size();
    std::size_t i = 0;
    while (i < n) {
        // ASCII runs are the common case: skip them eight bytes at a time, and up to the first
        // byte that is not ASCII in the last eight (an accented word's letters before its accent).
        while (i + 8 <= n) {
            std::uint64_t bloco;
            std::memcpy(&bloco, p + i, 8);
            if (const std::uint64_t altos = bloco & 0x8080808080808080ull) {
                // The word was loaded little-endian: its lowest set bit is in the first byte.
                if constexpr (std::endian::native == std::endian::little)
                    i += static_cast<std::size_t>(std::countr_zero(altos)) / 8;
                break;
            }
            i += 8;
        }
        if (i >= n) break;
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Ranges of the second byte that keep the sequence well-formed (Unicode table 3-7).
        unsigned char min2 = 0x80, max2 = 0xBF;
        std::size_t tamanho;
        if (c >= 0xC2 && c <= 0xDF) {
            tamanho = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            tamanho = 3;
            if (c == 0xE0)
                min2 = 0xA0;  // overlong
            else if (c == 0xED)
                max2 = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            tamanho = 4;
            if (c == 0xF0)
                min2 = 0x90;  // overlong
            else if (c == 0xF4)
                max2 = 0x8F;  // above U+10FFFF
        } else {
            return i;
        }
        if (i + tamanho > n) return i;
        if (p[i + 1] < min2 || p[i + 1] > max2) return i;
        for (std::size_t k = 2; k < tamanho; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return i;
        i += tamanho;
    }
    return n;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VINDREL_UTF8_AVX2 1

namespace {

// Checking 32 bytes at a time with AVX2, after the method of Keiser and Lemire ("Validating UTF-8
// in less than one instruction per byte", 2021). Every error of strict UTF-8 shows in a pair of
// adjacent bytes, or in a byte that is or is not a continuation where the byte two or three
// before it says what it must be. For the pairs, each of the three nibbles (high and low of the
// first byte, high of the second) is looked up in a 16-entry table of the error kinds it can take
// part in; the pair is wrong when the three agree on one. Bit 7 marks two continuations in a row,
// which is right exactly where a lead byte two or three back asks for one.
enum : std::uint8_t {
    curto = 1 << 0,      // a lead byte not followed by a continuation
    longo = 1 << 1,      // a continuation after ASCII
    longa_3 = 1 << 2,    // E0 80..9F: overlong three-byte form
    surrogate = 1 << 3,  // ED A0..BF
    longa_2 = 1 << 4,    // C0, C1
    f0_f5_80 = 1 << 5,   // F0 80..8F (overlong) and F5..FF 80..8F (above U+10FFFF)
    grande = 1 << 6,     // F4..FF 90..BF: above U+10FFFF
    duas_continuacoes = 1 << 7,
};
constexpr std::uint8_t sempre = curto | longo | duas_continuacoes;  // whatever the low nibble

// By the high nibble of the first byte of the pair.
constexpr std::uint8_t alto_primeiro[16] = {
    longo,
    longo,
    longo,
    longo,
    longo,
    longo,
    longo,
    longo,  // ASCII
    duas_continuacoes,
    duas_continuacoes,
    duas_continuacoes,
    duas_continuacoes,
    curto | longa_2,              // C_
    curto,                        // D_
    curto | longa_3 | surrogate,  // E_
    curto | f0_f5_80 | grande,    // F_
};
// By the low nibble of the first byte.
constexpr std::uint8_t baixo_primeiro[16] = {
    sempre | longa_3 | longa_2 | f0_f5_80,  // _0
    sempre | longa_2,                       // _1
    sempre,
    sempre,
    sempre | grande,  // _4
    sempre | f0_f5_80 | grande,
    sempre | f0_f5_80 | grande,
    sempre | f0_f5_80 | grande,
    sempre | f0_f5_80 | grande,
    sempre | f0_f5_80 | grande,
    sempre | f0_f5_80 | grande,
    sempre | f0_f5_80 | grande,
    sempre | f0_f5_80 | grande,
    sempre | surrogate | f0_f5_80 | grande,  // _D
    sempre | f0_f5_80 | grande,
    sempre | f0_f5_80 | grande,
};
// By the high nibble of the second byte.
constexpr std::uint8_t alto_segundo[16] = {
    curto,
    curto,
    curto,
    curto,
    curto,
    curto,
    curto,
    curto,                                                     // ASCII
    longo | longa_3 | longa_2 | f0_f5_80 | duas_continuacoes,  // 8_
    longo | longa_3 | longa_2 | grande | duas_continuacoes,    // 9_
    longo | surrogate | longa_2 | grande | duas_continuacoes,  // A_
    longo | surrogate | longa_2 | grande | duas_continuacoes,  // B_
    curto,
    curto,
    curto,
    curto,  // lead bytes
};

[[gnu::target("avx2")]] inline __m256i tabela_avx2(const std::uint8_t (&t)[16]) {
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
    return _mm256_broadcastsi128_si256(m);
}

struct validador_avx2 {
    __m256i t_alto_primeiro, t_baixo_primeiro, t_alto_segundo;
    __m256i anterior = _mm256_setzero_si256();    // the 32 bytes before
    __m256i incompleto = _mm256_setzero_si256();  // where `anterior` ends inside a character
    __m256i erro = _mm256_setzero_si256();

    [[gnu::target("avx2")]] validador_avx2()
        : t_alto_primeiro(tabela_avx2(alto_primeiro)),
          t_baixo_primeiro(tabela_avx2(baixo_primeiro)),
          t_alto_segundo(tabela_avx2(alto_segundo)) {}

    // Checks the next 32 bytes; the error, if any, accumulates in `erro`.
    [[gnu::target("avx2")]] void conferir(__m256i x) {
        if (_mm256_movemask_epi8(x) == 0) {
            // ASCII: wrong only when the bytes before ended inside a character.
            erro = _mm256_or_si256(erro, incompleto);
            incompleto = _mm256_setzero_si256();
        } else {
            const __m256i nibble = _mm256_set1_epi8(0x0F);
            // The bytes one, two and three before each byte of x.
            const __m256i meio = _mm256_permute2x128_si256(anterior, x, 0x21);
            const __m256i antes1 = _mm256_alignr_epi8(x, meio, 15);
            const __m256i antes2 = _mm256_alignr_epi8(x, meio, 14);
            const __m256i antes3 = _mm256_alignr_epi8(x, meio, 13);
            const __m256i a1 = _mm256_shuffle_epi8(
                t_alto_primeiro, _mm256_and_si256(_mm256_srli_epi16(antes1, 4), nibble));
            const __m256i b1 =
                _mm256_shuffle_epi8(t_baixo_primeiro, _mm256_and_si256(antes1, nibble));
            const __m256i a2 = _mm256_shuffle_epi8(
                t_alto_segundo, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble));
            const __m256i pares = _mm256_and_si256(_mm256_and_si256(a1, b1), a2);
            // A continuation is due where the byte two back is E0 or more, or three back F0 or
            // more: those come out of the saturating subtractions at 0x80 or above.
            const __m256i terceiro = _mm256_subs_epu8(antes2, _mm256_set1_epi8(0xE0 - 0x80));
            const __m256i quarto = _mm256_subs_epu8(antes3, _mm256_set1_epi8(0xF0 - 0x80));
            const __m256i devida = _mm256_and_si256(_mm256_or_si256(terceiro, quarto),
                                                    _mm256_set1_epi8(static_cast<char>(0x80)));
            erro = _mm256_or_si256(erro, _mm256_xor_si256(pares, devida));
            // The last three bytes open a character that goes on past them.
            const __m256i maximos = _mm256_setr_epi8(
                -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
            incompleto = _mm256_subs_epu8(x, maximos);
        }
        anterior = x;
    }

    [[gnu::target("avx2")]] bool falhou() const { return !_mm256_testz_si256(erro, erro); }
};

// The first error, found one character at a time, when the vector check first saw one in the
// bytes from `bloco` on: everything before `bloco` is well-formed but for a character it may leave
// open, which starts at most three bytes before it, so the search starts there.
std::size_t procurar_a_partir_do_bloco(std::string_view texto, std::size_t bloco) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(texto.data());
    std::size_t s = bloco >= 3 ? bloco - 3 : 0;
    while (s < bloco && (p[s] & 0xC0) == 0x80) ++s;  // to the start of a character
    return s + encontrar_utf8_invalido_escalar(texto.substr(s));
}

[[gnu::target("avx2")]] std::size_t encontrar_utf8_invalido_avx2(std::string_view texto) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(texto.data());
    const std::size_t n = texto.size();
    validador_avx2 v;
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        v.conferir(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
        v.conferir(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32)));
        if (v.falhou()) return procurar_a_partir_do_bloco(texto, i);
    }
    // The rest, padded with zeros: ASCII after the last byte shows a character left open.
    alignas(32) unsigned char resto[64] = {};
    std::memcpy(resto, p + i, n - i);
    v.conferir(_mm256_load_si256(reinterpret_cast<const __m256i*>(resto)));
    v.conferir(_mm256_load_si256(reinterpret_cast<const __m256i*>(resto + 32)));
    return v.falhou() ? procurar_a_partir_do_bloco(texto, i) : n;
}

bool tem_avx2() noexcept {
    static const bool tem = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return tem;
}

}  // namespace
#endif

std::size_t encontrar_utf8_invalido(std::string_view texto) noexcept {
#if defined(VINDREL_UTF8_AVX2)
    // Short texts (a word, a piece) are not worth setting up the vectors for.
    if (texto.size() >= 64 && tem_avx2()) return encontrar_utf8_invalido_avx2(texto);
#endif
    return encontrar_utf8_invalido_escalar(texto);
}

char* escrever_utf8(char* destino, char32_t ponto) noexcept {
    if (ponto < 0x80) {
        *destino++ = static_cast<char>(ponto);
    } else if (ponto < 0x800) {
        *destino++ = static_cast<char>(0xC0 | (ponto >> 6));
        *destino++ = static_cast<char>(0x80 | (ponto & 0x3F));
    } else if (ponto < 0x10000) {
        *destino++ = static_cast<char>(0xE0 | (ponto >> 12));
        *destino++ = static_cast<char>(0x80 | ((ponto >> 6) & 0x3F));
        *destino++ = static_cast<char>(0x80 | (ponto & 0x3F));
    } else {
        *destino++ = static_cast<char>(0xF0 | (ponto >> 18));
        *destino++ = static_cast<char>(0x80 | ((ponto >> 12) & 0x3F));
        *destino++ = static_cast<char>(0x80 | ((ponto >> 6) & 0x3F));
        *destino++ = static_cast<char>(0x80 | (ponto & 0x3F));
    }
    return destino;
}

}  // namespace vindrel
