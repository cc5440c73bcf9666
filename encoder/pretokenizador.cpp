// The three split patterns, written out as scanners. Each function below follows the alternatives
// of its pattern in order, the way a backtracking regex engine tries them, and returns where the
// first alternative that matches ends:
//
// r50k:   's|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+
// cl100k: (?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}
//         | ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+
// o200k:  [^\r\n\p{L}\p{N}]?[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]*[\p{Ll}\p{Lm}\p{Lo}\p{M}]+(?i:'s|...)?
//         |[^\r\n\p{L}\p{N}]?[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]+[\p{Ll}\p{Lm}\p{Lo}\p{M}]*(?i:'s|...)?
//         |\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n/]*|\s*[\r\n]+|\s+(?!\S)|\s+
//
// (\s is White_Space, \p{N} is Nd|Nl|No, \p{M} is Mn|Mc|Me; Unicode 16.0, see the tables.)
//
// Speed: every character is classified by a table lookup, never by a chain of range tests. An
// ASCII byte costs one load from a 256-entry table of one-hot class masks (bytes >= 0x80 say
// "multibyte"), and testing it against any set of classes is a single AND. Runs of ASCII letters,
// most of English text, are skipped eight bytes at a time with a few integer operations, so the
// end of a word costs no mispredicted branch. Any other character is decoded and looked up in two
// steps: the upper bits of its code point pick one of 231 shared blocks of 128 classes, the lower
// 7 bits pick the class (38 KB in all; a text in one script touches only a few blocks, which stay
// in cache). No allocation, no calls through pointers inside a piece.

#include "encoder/pretokenizador.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vindrel {
namespace {

#include "encoder/unicode_tabelas.inc"

using mascara = std::uint16_t;

constexpr mascara bit(classe c) noexcept {
    return static_cast<mascara>(1u << c);
}

// \p{L}
constexpr mascara letras =
    bit(maiuscula) | bit(minuscula) | bit(titulo) | bit(modificadora) | bit(outra_letra);
// \s
constexpr mascara brancos = bit(espaco) | bit(espaco_ascii) | bit(quebra);
// [^\s\p{L}\p{N}]
constexpr mascara pontuacao = bit(outro) | bit(marca) | bit(apostrofo) | bit(barra);
// [^\r\n\p{L}\p{N}], the optional character before a word in cl100k and o200k
constexpr mascara prefixo = pontuacao | bit(espaco) | bit(espaco_ascii);
// o200k's two letter classes: [\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}] and [\p{Ll}\p{Lm}\p{Lo}\p{M}]
constexpr mascara superiores =
    bit(maiuscula) | bit(titulo) | bit(modificadora) | bit(outra_letra) | bit(marca);
constexpr mascara inferiores = bit(minuscula) | bit(modificadora) | bit(outra_letra) | bit(marca);
constexpr mascara em_ambas = superiores & inferiores;

// The class of each byte as a one-hot mask; bytes >= 0x80 carry the `multibyte` bit.
constexpr auto mascaras_ascii = [] {
    std::array<mascara, 256> m{};
    for (int b = 0; b < 256; ++b) m[b] = bit(static_cast<classe>(classe_ascii[b]));
    return m;
}();

// sinais_ascii_16 takes the ASCII signs by their bytes, not through the table: both must agree.
static_assert([] {
    for (int b = 0; b < 0x80; ++b) {
        const bool letra_ou_digito =
            ((b | 0x20) >= 'a' && (b | 0x20) <= 'z') || (b >= '0' && b <= '9');
        const bool sinal = !letra_ou_digito && !(b >= '\t' && b <= '\r') && b != ' ';
        if (sinal != ((mascaras_ascii[b] & pontuacao) != 0)) return false;
    }
    return true;
}());

// The class of a code point (at most 0x10FFFF): the upper bits pick its block, the lower its entry.
constexpr classe classe_do_ponto(char32_t ponto) noexcept {
    const unsigned bloco = indice_blocos[ponto >> bits_bloco];
    return static_cast<classe>(blocos[(bloco << bits_bloco) | (ponto & ((1u << bits_bloco) - 1))]);
}

// pular_ideogramas takes U+4E00-U+9FFF as letters of class Lo without the tables.
static_assert([] {
    for (char32_t c = 0x4E00; c <= 0x9FFF; ++c)
        if (classe_do_ponto(c) != outra_letra) return false;
    return true;
}());

struct caractere {
    mascara bits;          // the bit of its class
    std::uint8_t tamanho;  // bytes
};

// A character of two to four bytes. The text is valid UTF-8, but a sequence cut short by `fim` or
// a stray byte still yields a one-byte `outro` instead of a read past the end.
[[gnu::always_inline]] inline caractere decodificar_em_linha(const unsigned char* p,
                                                             const unsigned char* fim) noexcept {
    const unsigned b0 = p[0];
    const auto resta = fim - p;
    char32_t ponto;
    std::uint8_t tamanho;
    if (b0 >= 0xC2 && b0 < 0xE0 && resta >= 2) {
        ponto = ((b0 & 0x1Fu) << 6) | (p[1] & 0x3Fu);
        tamanho = 2;
    } else if (b0 >= 0xE0 && b0 < 0xF0 && resta >= 3) {
        ponto = ((b0 & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
        tamanho = 3;
    } else if (b0 >= 0xF0 && b0 < 0xF5 && resta >= 4) {
        ponto =
            ((b0 & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
        if (ponto > 0x10FFFF) return {bit(outro), 1};
        tamanho = 4;
    } else {
        return {bit(outro), 1};
    }
    return {bit(classe_do_ponto(ponto)), tamanho};
}

// The same, as a call, for the places that meet such a character now and then.
caractere decodificar(const unsigned char* p, const unsigned char* fim) noexcept {
    return decodificar_em_linha(p, fim);
}

inline caractere ler(const unsigned char* p, const unsigned char* fim) noexcept {
    const mascara m = mascaras_ascii[*p];
    if (!(m & bit(multibyte))) [[likely]]
        return {m, 1};
    return decodificar(p, fim);
}

// The same, with no call: for the loops that run over every character of a word.
[[gnu::always_inline]] inline caractere ler_em_linha(const unsigned char* p,
                                                     const unsigned char* fim) noexcept {
    const mascara m = mascaras_ascii[*p];
    if (!(m & bit(multibyte))) [[likely]]
        return {m, 1};
    return decodificar_em_linha(p, fim);
}

// ASCII letters eight at a time: the high bit of each byte of the result is set when that byte is
// an ASCII letter of the case(s) that `conjunto` takes. No byte's sum carries into the next, and
// bytes >= 0x80 are left out.
template <mascara conjunto>
inline std::uint64_t letras_ascii_em(std::uint64_t x) noexcept {
    constexpr std::uint64_t uns = 0x0101010101010101ull;
    constexpr std::uint64_t altos = 0x8080808080808080ull;
    constexpr bool maiusculas = conjunto & bit(maiuscula);
    constexpr bool minusculas = conjunto & bit(minuscula);
    if constexpr (maiusculas && minusculas) x |= 0x20 * uns;  // A-Z onto a-z, nothing else onto a-z
    constexpr unsigned primeira = minusculas ? 'a' : 'A';
    const std::uint64_t y = x & ~altos;
    const std::uint64_t a_partir = y + (0x80 - primeira) * uns;     // byte >= first letter
    const std::uint64_t depois = y + (0x80 - 26 - primeira) * uns;  // byte > last letter
    return a_partir & ~depois & ~x & altos;
}

#if defined(__SSE2__)
// b in [de, de + n) in each byte: b - de, moved down by 128, is among the n lowest signed bytes.
inline __m128i entre(__m128i b, int de, int n) noexcept {
    return _mm_cmplt_epi8(_mm_sub_epi8(b, _mm_set1_epi8(static_cast<char>(de + 128))),
                          _mm_set1_epi8(static_cast<char>(-128 + n)));
}

// The ASCII letters among the 16 bytes x, as a bit mask (bit k for byte k).
inline unsigned letras_ascii_16(__m128i x) noexcept {
    return static_cast<unsigned>(
        _mm_movemask_epi8(entre(_mm_or_si128(x, _mm_set1_epi8(0x20)), 'a', 26)));
}

// The letters among the 16 bytes at p, as a bit mask: ASCII letters, and the letters of Latin-1
// (U+00C0-U+00FF but for U+00D7 and U+00F7: "ç", "ã", "é", "ü", "ñ"), which are C3 then a byte
// 80-BF but 97 and B7, both bytes set. Reads p[0..16]; p must be at the start of a character. A
// bit cleared is a byte to be looked at the slow way: anything else, or a C3 whose next byte is
// not such a letter's.
inline unsigned letras_latinas_em(const unsigned char* p) noexcept {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i seguinte = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i ascii = entre(_mm_or_si128(x, _mm_set1_epi8(0x20)), 'a', 26);
    const __m128i segundo_de_letra =
        _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(seguinte, _mm_set1_epi8(char(0x97))),
                                      _mm_cmpeq_epi8(seguinte, _mm_set1_epi8(char(0xB7)))),
                         entre(seguinte, 0x80, 0x40));
    const __m128i primeiro =
        _mm_and_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(char(0xC3))), segundo_de_letra);
    const __m128i letra = _mm_or_si128(ascii, _mm_or_si128(primeiro, _mm_slli_si128(primeiro, 1)));
    return static_cast<unsigned>(_mm_movemask_epi8(letra));
}

// The ASCII white space among the 16 bytes x (\t \n \v \f \r and space), byte by byte.
inline __m128i brancos_ascii_16(__m128i x) noexcept {
    return _mm_or_si128(entre(x, '\t', 5), _mm_cmpeq_epi8(x, _mm_set1_epi8(' ')));
}

// The ASCII signs among the 16 bytes x ([^\s\p{L}\p{N}] in ASCII: neither a letter, a digit, nor
// white space), as a bit mask. Bytes >= 0x80 are left out.
inline unsigned sinais_ascii_16(__m128i x) noexcept {
    const __m128i outros = _mm_or_si128(
        _mm_or_si128(entre(_mm_or_si128(x, _mm_set1_epi8(0x20)), 'a', 26), entre(x, '0', 10)),
        brancos_ascii_16(x));
    // A byte >= 0x80 has its high bit set: it joins the others.
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(outros, x))) ^ 0xFFFFu;
}
#endif

// The CJK Unified Ideographs, U+4E00-U+9FFF, are all letters of class Lo. In UTF-8 they are E4
// then B8-BF, or E5-E9, then bytes 80-BF: five of them are passed over in one step of fifteen
// bytes while the text at p has them, the bulk of Chinese and Japanese text, where each cost a
// trip through the decoder and the tables.
inline bool ideograma_em(const unsigned char* p) noexcept {
    return static_cast<unsigned>(*p - 0xE4) < 6u;
}

// p must be at the start of a character. Not inlined: the scanners that call it stay small for
// the text of other scripts, and a call is nothing next to a run of ideographs.
[[gnu::noinline]] const unsigned char* pular_ideogramas(const unsigned char* p,
                                                        const unsigned char* fim) noexcept {
#if defined(__SSE2__)
    constexpr unsigned primeiros = 0b0001001001001001;  // bytes 0, 3, 6, 9 and 12
    constexpr unsigned seguintes = 0b0110110110110110;  // the others up to byte 14
    while (fim - p >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i e4 = _mm_and_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(char(0xE4))),
                                         _mm_srli_si128(entre(x, 0xB8, 8), 1));
        const auto lideres =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(entre(x, 0xE5, 5), e4)));
        const auto continuacoes = static_cast<unsigned>(_mm_movemask_epi8(entre(x, 0x80, 0x40)));
        if ((lideres & primeiros) != primeiros || (continuacoes & seguintes) != seguintes) break;
        p += 15;
    }
#else
    (void)fim;
#endif
    return p;
}

// First position from p whose character is not in `conjunto`. Sets that hold ASCII letters skip
// those eight bytes at a time: a word of English then costs a few instructions and no branch on
// where it ends. \p{L} as a whole (cl100k, r50k) skips sixteen bytes at a time, Latin-1 letters
// included, so that a word of Portuguese, French or Spanish is passed over in a step or two, where
// each accent cost a trip through the decoder: the Portuguese text counted 1.02-1.03 times as
// fast with cl100k_base, English and code the same (measured, whole process).
template <mascara conjunto>
inline const unsigned char* pular(const unsigned char* p, const unsigned char* fim) noexcept {
#if defined(__SSE2__)
    constexpr bool por_dezesseis = conjunto == letras;
    constexpr bool sinais_por_dezesseis = conjunto == pontuacao;
#else
    constexpr bool por_dezesseis = false;
    constexpr bool sinais_por_dezesseis = false;
#endif
    constexpr bool por_oito = std::endian::native == std::endian::little && !por_dezesseis &&
                              (conjunto & (bit(maiuscula) | bit(minuscula)));
    if constexpr (sinais_por_dezesseis) {
        // Most runs of signs are a byte or two ("(", ");", " {"): their first bytes are judged
        // one at a time, before any load of sixteen.
        for (int i = 0; i < 3; ++i) {
            if (p >= fim) return p;
            const mascara m = mascaras_ascii[*p];
            if (!(m & conjunto)) {
                if (m & bit(multibyte)) break;
                return p;
            }
            ++p;
        }
    }
    for (;;) {
#if defined(__SSE2__)
        if constexpr (por_dezesseis) {
            while (fim - p >= 17) {
                // ASCII letters first, the common case; an ASCII byte that is none ends the run.
                const unsigned ascii =
                    letras_ascii_16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
                if (ascii == 0xFFFF) {
                    p += 16;
                    continue;
                }
                if (p[std::countr_one(ascii)] < 0x80) return p + std::countr_one(ascii);
                const unsigned m = letras_latinas_em(p);
                if (m != 0xFFFF) {
                    p += std::countr_one(m);
                    if (*p < 0x80) return p;
                    break;
                }
                p += 16 - (p[15] == 0xC3);  // never into the middle of a character
            }
        }
        if constexpr (sinais_por_dezesseis) {
            // A run of one sign ("!!!!", "----", "====") or of several: sixteen at a time until
            // a byte that is not an ASCII sign, which ends the run unless it starts a character
            // of several bytes (that one is judged below).
            while (fim - p >= 16) {
                const unsigned m =
                    sinais_ascii_16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
                if (m == 0xFFFF) {
                    p += 16;
                    continue;
                }
                p += std::countr_one(m);
                if (*p < 0x80) return p;
                break;
            }
        }
#endif
        if constexpr (por_oito) {
            while (fim - p >= 8) {
                std::uint64_t x;
                std::memcpy(&x, p, 8);
                const std::uint64_t fora = ~letras_ascii_em<conjunto>(x) & 0x8080808080808080ull;
                if (fora) {
                    p += std::countr_zero(fora) >> 3;
                    break;
                }
                p += 8;
            }
        }
        if (p >= fim) return p;
        const mascara m = mascaras_ascii[*p];
        if (m & conjunto) {
            ++p;
        } else if (m & bit(multibyte)) {
            // Characters of several bytes in a row (a word in most scripts other than Latin's)
            // are taken one after another here, without the test for eight ASCII letters above,
            // which would fail at each of them.
            do {
                if constexpr ((conjunto & bit(outra_letra)) != 0) {
                    if (ideograma_em(p)) {
                        p = pular_ideogramas(p, fim);
                        if (p >= fim) return p;
                        if (*p < 0x80) break;  // an ASCII character: judged above
                    }
                }
                const caractere k = decodificar_em_linha(p, fim);
                if (!(k.bits & conjunto)) return p;
                p += k.tamanho;
            } while (p < fim && *p >= 0x80);
        } else {
            return p;
        }
    }
}

inline bool letra_ascii(const unsigned char* p, const unsigned char* fim, char letra) noexcept {
    // b | 0x20 equals a lower-case ASCII letter only for that letter in either case.
    return p < fim && (*p | 0x20) == letra;
}

// Length of (?i:'s|'t|'re|'ve|'m|'ll|'d) at p, or 0. Under Unicode simple case folding the only
// extra member among these letters is U+017F LATIN SMALL LETTER LONG S, which matches s.
inline std::size_t medir_contracao(const unsigned char* p, const unsigned char* fim) noexcept {
    if (fim - p < 2 || p[0] != '\'') return 0;
    switch (p[1] | 0x20) {
        case 's':
        case 't':
        case 'm':
        case 'd':
            return 2;
        case 'r':
        case 'v':
            return letra_ascii(p + 2, fim, 'e') ? 3 : 0;
        case 'l':
            return letra_ascii(p + 2, fim, 'l') ? 3 : 0;
        default:
            return (p[1] == 0xC5 && fim - p >= 3 && p[2] == 0xBF) ? 3 : 0;  // 'ſ
    }
}

// Length of 's|'t|'re|'ve|'m|'ll|'d at p (case-sensitive, r50k), or 0.
inline std::size_t medir_contracao_minuscula(const unsigned char* p,
                                             const unsigned char* fim) noexcept {
    if (fim - p < 2 || p[0] != '\'') return 0;
    switch (p[1]) {
        case 's':
        case 't':
        case 'm':
        case 'd':
            return 2;
        case 'r':
        case 'v':
            return (fim - p >= 3 && p[2] == 'e') ? 3 : 0;
        case 'l':
            return (fim - p >= 3 && p[2] == 'l') ? 3 : 0;
        default:
            return 0;
    }
}

#if defined(__SSE2__)
// A long run of white space (indentation, a page of blank lines, a megabyte of spaces), once it
// has gone on for sixteen bytes: sixteen ASCII white-space bytes at a time, as medir_brancos
// would take them one by one (`ultimo`: where the last starts; `apos_quebra`: after the last CR
// or LF). Not inlined, so that medir_brancos stays small for the short runs of every text.
[[gnu::noinline]] const unsigned char* pular_brancos_ascii(const unsigned char* p,
                                                           const unsigned char* fim,
                                                           const unsigned char*& ultimo,
                                                           const unsigned char*& apos_quebra) {
    while (fim - p >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (_mm_movemask_epi8(brancos_ascii_16(x)) != 0xFFFF) break;
        const auto quebras_16 = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
            _mm_cmpeq_epi8(x, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\r')))));
        if (quebras_16) apos_quebra = p + std::bit_width(quebras_16);
        ultimo = p + 15;
        p += 16;
    }
    return p;
}
#endif

// A run of whitespace at `inicio`: \s*[\r\n]+ (when `quebras`), then \s+(?!\S), then \s+.
// \s*[\r\n]+ backtracks to the last CR or LF of the run and ends right after it. \s+(?!\S) takes
// the whole run when it reaches the end of the text; before anything else it gives back the last
// character, which needs at least two; with one character \s+ takes it.
[[gnu::always_inline]] inline std::size_t medir_brancos(const unsigned char* inicio,
                                                        const unsigned char* fim,
                                                        bool quebras) noexcept {
    const unsigned char* p = inicio;
    const unsigned char* ultimo = inicio;
    const unsigned char* apos_quebra = nullptr;
    // Where sixteen bytes at a time are tried next: after the first sixteen, and then sixteen
    // bytes after each try, so that the end of a run, or a run of white space outside ASCII, is
    // not tried again at every character.
    std::ptrdiff_t tentar = 16;  // from inicio
    while (p < fim) {
#if defined(__SSE2__)
        if (p - inicio >= tentar) [[unlikely]] {
            p = pular_brancos_ascii(p, fim, ultimo, apos_quebra);
            if (p >= fim) break;
            tentar = p - inicio + 16;
        }
#endif
        const caractere c = ler(p, fim);
        if (!(c.bits & brancos)) break;
        ultimo = p;
        p += c.tamanho;
        if (c.bits == bit(quebra)) apos_quebra = p;
    }
    if (quebras && apos_quebra) return static_cast<std::size_t>(apos_quebra - inicio);
    if (p == fim || ultimo == inicio) return static_cast<std::size_t>(p - inicio);
    return static_cast<std::size_t>(ultimo - inicio);
}

// \p{N}{1,3} at p, whose first character (of `tamanho` bytes) is a number.
inline const unsigned char* pular_ate_tres_numeros(const unsigned char* p, std::uint8_t tamanho,
                                                   const unsigned char* fim) noexcept {
    p += tamanho;
    for (int i = 1; i < 3 && p < fim; ++i) {
        const caractere c = ler(p, fim);
        if (c.bits != bit(numero)) break;
        p += c.tamanho;
    }
    return p;
}

// o200k's optional contraction after a word.
inline const unsigned char* apos_contracao(const unsigned char* p,
                                           const unsigned char* fim) noexcept {
    return p + medir_contracao(p, fim);
}

// [Lu Lt Lm Lo M]*[Ll Lm Lo M]+ contraction?, anchored at p; nullptr when it does not match.
// The star takes the longest run it can; the plus then needs one character of its own class. If
// the run is followed by a lower-case letter, the plus starts there and runs on. Otherwise the
// star gives characters back until the plus can take one that is in both classes (Lm, Lo or a
// mark): the last such character in the run, and the plus gets only that one, because everything
// after it in the run is Lu or Lt.
const unsigned char* casar_palavra_minuscula(const unsigned char* p,
                                             const unsigned char* fim) noexcept {
    const unsigned char* ultimo_comum = nullptr;
    std::uint8_t tamanho_comum = 0;
    while (p < fim) {
        const caractere c = ler_em_linha(p, fim);
        if (c.bits == bit(minuscula))
            return apos_contracao(pular<inferiores>(p + c.tamanho, fim), fim);
        if (!(c.bits & superiores)) break;
        if (c.bits & em_ambas) {
            ultimo_comum = p;
            tamanho_comum = c.tamanho;
            if (c.bits == bit(outra_letra) && c.tamanho == 3 && ideograma_em(p)) {
                // Lo, in both classes: the last of the ideographs after it is the last in both
                // so far.
                const unsigned char* depois = pular_ideogramas(p + 3, fim);
                ultimo_comum = depois - 3;
                p = depois;
                continue;
            }
        }
        p += c.tamanho;
    }
    if (!ultimo_comum) return nullptr;
    return apos_contracao(ultimo_comum + tamanho_comum, fim);
}

// [Lu Lt Lm Lo M]+[Ll Lm Lo M]* contraction?, anchored at p; nullptr when it does not match.
const unsigned char* casar_palavra_maiuscula(const unsigned char* p,
                                             const unsigned char* fim) noexcept {
    if (p >= fim || !(ler(p, fim).bits & superiores)) return nullptr;
    p = pular<superiores>(p, fim);
    return apos_contracao(pular<inferiores>(p, fim), fim);
}

inline std::size_t distancia(const unsigned char* inicio, const unsigned char* p) noexcept {
    return static_cast<std::size_t>(p - inicio);
}

}  // namespace

std::size_t medir_pedaco_r50k(const unsigned char* inicio, const unsigned char* fim) noexcept {
    const caractere c0 = ler(inicio, fim);
    if (c0.bits == bit(apostrofo))
        if (const std::size_t n = medir_contracao_minuscula(inicio, fim)) return n;
    // ` ?` followed by a letter, number or punctuation run; the three are disjoint, so the class
    // of the character after the optional space picks the alternative.
    const unsigned char* p = inicio;
    caractere c = c0;
    if (c0.bits == bit(espaco_ascii) && fim - inicio >= 2) {
        const caractere c1 = ler(inicio + 1, fim);
        if (!(c1.bits & brancos)) {
            p = inicio + 1;
            c = c1;
        }
    }
    if (c.bits & letras) return distancia(inicio, pular<letras>(p + c.tamanho, fim));
    if (c.bits == bit(numero)) return distancia(inicio, pular<bit(numero)>(p + c.tamanho, fim));
    if (c.bits & pontuacao) return distancia(inicio, pular<pontuacao>(p + c.tamanho, fim));
    return medir_brancos(inicio, fim, false);
}

std::size_t medir_pedaco_cl100k(const unsigned char* inicio, const unsigned char* fim) noexcept {
    const caractere c0 = ler(inicio, fim);
    if (c0.bits & letras) return distancia(inicio, pular<letras>(inicio + c0.tamanho, fim));
    if (c0.bits == bit(apostrofo))
        if (const std::size_t n = medir_contracao(inicio, fim)) return n;
    const unsigned char* p1 = inicio + c0.tamanho;
    caractere c1{0, 0};
    if (p1 < fim) c1 = ler(p1, fim);
    // [^\r\n\p{L}\p{N}]?\p{L}+
    if ((c0.bits & prefixo) && c1.tamanho && (c1.bits & letras))
        return distancia(inicio, pular<letras>(p1 + c1.tamanho, fim));
    if (c0.bits == bit(numero))
        return distancia(inicio, pular_ate_tres_numeros(inicio, c0.tamanho, fim));
    // ` ?[^\s\p{L}\p{N}]+[\r\n]*`
    const unsigned char* p = nullptr;
    if (c0.bits & pontuacao)
        p = p1;
    else if (c0.bits == bit(espaco_ascii) && c1.tamanho && (c1.bits & pontuacao))
        p = p1 + c1.tamanho;
    if (p) return distancia(inicio, pular<bit(quebra)>(pular<pontuacao>(p, fim), fim));
    return medir_brancos(inicio, fim, true);
}

// o200k's two word alternatives for a word of ASCII letters at q, ASCII or not after it: with only
// Lu and Ll in ASCII, either one matches the run of upper-case letters and the run of lower-case
// letters after it (at least one letter in all), and nothing more. The two runs are found in eight
// bytes at once, with no branch on where the case changes: in text of letters of both cases in
// random order (base64), where a word is a letter or two, branching on each letter's case cost a
// mispredicted branch per piece or more. nullptr when the runs do not end in the eight bytes at q
// at an ASCII character (the general path decides then).
inline const unsigned char* casar_palavra_ascii(const unsigned char* q,
                                                const unsigned char* fim) noexcept {
    constexpr std::uint64_t altos = 0x8080808080808080ull;
    std::uint64_t x;
    std::memcpy(&x, q, 8);
    const std::uint64_t nao_maiusculas = ~letras_ascii_em<bit(maiuscula)>(x) & altos;
    const std::uint64_t nao_minusculas = ~letras_ascii_em<bit(minuscula)>(x) & altos;
    const int maiusculas = std::countr_zero(nao_maiusculas);  // 8 times their number
    if (maiusculas >= 64) return nullptr;
    // The first byte from the end of the upper-case run on that is not a lower-case letter.
    const int fim_palavra = std::countr_zero(nao_minusculas & (~std::uint64_t{0} << maiusculas));
    if (fim_palavra >= 64) return pular<inferiores>(q + 8, fim);  // a longer lower-case run
    const unsigned char* depois = q + (fim_palavra >> 3);
    if (*depois >= 0x80) return nullptr;  // the word may go on in another script
    return depois;
}

std::size_t medir_pedaco_o200k(const unsigned char* inicio, const unsigned char* fim) noexcept {
    if (fim - inicio > 8) {
        // A word of ASCII letters, after a space or a sign or not: most pieces of English, of
        // code, of base64.
        constexpr mascara letras_ascii = bit(maiuscula) | bit(minuscula);
        const unsigned char* q = inicio;
        if ((mascaras_ascii[*q] & prefixo) && (mascaras_ascii[q[1]] & letras_ascii)) ++q;
        if (mascaras_ascii[*q] & letras_ascii)
            if (const unsigned char* p = casar_palavra_ascii(q, fim))
                return distancia(inicio, apos_contracao(p, fim));
    }
    const caractere c0 = ler(inicio, fim);
    const unsigned char* p1 = inicio + c0.tamanho;
    const bool com_prefixo = (c0.bits & prefixo) && p1 < fim;
    // First word alternative (lower-case ending), with the optional prefix taken, then without.
    if (com_prefixo)
        if (const unsigned char* p = casar_palavra_minuscula(p1, fim)) return distancia(inicio, p);
    if (c0.bits & (superiores | inferiores))
        if (const unsigned char* p = casar_palavra_minuscula(inicio, fim))
            return distancia(inicio, p);
    // Second word alternative (upper-case start), same order.
    if (com_prefixo)
        if (const unsigned char* p = casar_palavra_maiuscula(p1, fim)) return distancia(inicio, p);
    if (c0.bits & superiores) return distancia(inicio, casar_palavra_maiuscula(inicio, fim));
    if (c0.bits == bit(numero))
        return distancia(inicio, pular_ate_tres_numeros(inicio, c0.tamanho, fim));
    // ` ?[^\s\p{L}\p{N}]+[\r\n/]*`
    const unsigned char* p = nullptr;
    if (c0.bits & pontuacao) {
        p = p1;
    } else if (c0.bits == bit(espaco_ascii) && p1 < fim) {
        const caractere c1 = ler(p1, fim);
        if (c1.bits & pontuacao) p = p1 + c1.tamanho;
    }
    if (p) return distancia(inicio, pular<bit(quebra) | bit(barra)>(pular<pontuacao>(p, fim), fim));
    return medir_brancos(inicio, fim, true);
}

medidor_pedaco medidor_para(padrao_pedacos padrao) noexcept {
    switch (padrao) {
        case padrao_pedacos::r50k:
            return &medir_pedaco_r50k;
        case padrao_pedacos::cl100k:
            return &medir_pedaco_cl100k;
        case padrao_pedacos::o200k:
            break;
    }
    return &medir_pedaco_o200k;
}

std::vector<std::string_view> dividir_em_pedacos(padrao_pedacos padrao, std::string_view texto) {
    const medidor_pedaco medir = medidor_para(padrao);
    const auto* inicio = reinterpret_cast<const unsigned char*>(texto.data());
    const auto* fim = inicio + texto.size();
    std::vector<std::string_view> pedacos;
    for (const unsigned char* p = inicio; p < fim;) {
        const std::size_t n = medir(p, fim);
        pedacos.emplace_back(reinterpret_cast<const char*>(p), n);
        p += n;
    }
    return pedacos;
}

}  // namespace vindrel
