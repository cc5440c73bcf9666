/*
 * Converts between wide strings and UTF-8, and tells whether a wide text is blank. Towards UTF-8,
 * wchar_t text is viewed as UTF-16 or UTF-32 by the size of wchar_t, and the matching ler_ponto
 * overload turns its units into scalar values for a shared template. The other way,
 * encontrar_utf8_invalido marks off well-formed runs, which are decoded without further checks. No
 * state is kept between calls.
 */
#include "unicode/texto_largo.h"

#include <cstddef>

#include "unicode/utf8.h"

namespace vindrel {

namespace {

constexpr char32_t substituto = 0xFFFD;

bool eh_alto(char32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool eh_baixo(char32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// The scalar value that starts at texto[i]; i moves past it.
char32_t ler_ponto(std::u16string_view texto, std::size_t& i) {
    char32_t u = texto[i++];
    if (eh_alto(u)) {
        if (i < texto.size() && eh_baixo(texto[i])) {
            char32_t baixo = texto[i++];
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            return 0x10000 + ((u - 0xD800) << 10) + (baixo - 0xDC00);
        }
        // Only the high surrogate is consumed: the unit after it is read on its own next, so an
        // ordinary letter there is kept.
        return substituto;
    }
    return eh_baixo(u) ? substituto : u;
}

char32_t ler_ponto(std::u32string_view texto, std::size_t& i) {
    char32_t u = texto[i++];
    return (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) ? substituto : u;
}

// Two passes, so that a pasted book is converted into one allocation of the exact size.
template <typename Visao>
std::string converter_para_utf8(Visao texto) {
    std::size_t tamanho = 0;
    // Must read exactly as the second pass does: escrever_utf8 has no bound to check, so a smaller
    // count here would let it write past the string.
    for (std::size_t i = 0; i < texto.size();) tamanho += tamanho_utf8(ler_ponto(texto, i));
    std::string saida(tamanho, '\0');
    char* destino = saida.data();
    for (std::size_t i = 0; i < texto.size();)
        destino = escrever_utf8(destino, ler_ponto(texto, i));
    return saida;
}

// Decodes a sequence already known to be valid UTF-8.
char32_t decodificar_valido(const unsigned char* p, std::size_t& i) {
    unsigned char c = p[i++];
    if (c < 0x80) return c;
    int continuacoes = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three
    // continuations. E2 82 AC starts as 2 and ends as 0x20AC.
    char32_t ponto = c & (0x3F >> continuacoes);
    while (continuacoes-- > 0) ponto = (ponto << 6) | (p[i++] & 0x3F);
    return ponto;
}

void anexar_wchar(std::wstring& destino, char32_t c) {
    if constexpr (sizeof(wchar_t) == 2) {
        if (c >= 0x10000) {
            c -= 0x10000;
            destino.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
            destino.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
            return;
        }
    }
    destino.push_back(static_cast<wchar_t>(c));
}

}  // namespace

std::string utf8_de_utf16(std::u16string_view texto) {
    return converter_para_utf8(texto);
}

std::string utf8_de_utf32(std::u32string_view texto) {
    return converter_para_utf8(texto);
}

std::string utf8_de_wchar(std::wstring_view texto) {
    if constexpr (sizeof(wchar_t) == 2) {
        return utf8_de_utf16({reinterpret_cast<const char16_t*>(texto.data()), texto.size()});
    } else {
        return utf8_de_utf32({reinterpret_cast<const char32_t*>(texto.data()), texto.size()});
    }
}

std::wstring wchar_de_utf8(std::string_view texto) {
    std::wstring saida;
    // Enough for the whole result: no sequence yields more units than it has bytes, even four
    // bytes becoming a surrogate pair.
    saida.reserve(texto.size());
    const auto* p = reinterpret_cast<const unsigned char*>(texto.data());
    std::size_t i = 0;
    while (i < texto.size()) {
        const std::size_t fim_valido = i + encontrar_utf8_invalido(texto.substr(i));
        while (i < fim_valido) anexar_wchar(saida, decodificar_valido(p, i));
        if (i < texto.size()) {
            saida.push_back(static_cast<wchar_t>(substituto));
            // One byte at a time, so a text cut off after E2 82 ends in two U+FFFD.
            ++i;
        }
    }
    return saida;
}

bool eh_espaco_em_branco(char32_t c) noexcept {
    if (c <= 0x20) return (c >= 0x09 && c <= 0x0D) || c >= 0x1C;
    if (c < 0x85) return false;
    if (c < 0x1680) return c == 0x85 || c == 0xA0;
    if (c == 0x1680 || (c >= 0x2000 && c <= 0x200A)) return true;
    return c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool texto_em_branco(std::wstring_view texto) noexcept {
    for (wchar_t c : texto)
        if (!eh_espaco_em_branco(static_cast<char32_t>(c))) return false;
    return true;
}

}  // namespace vindrel
