// Wide text to UTF-8, the window's conversion of its text (and of the Windows console's): arbitrary
// UTF-16 and UTF-32 units, lone surrogates and values above U+10FFFF included, give valid UTF-8,
// the same as a plain conversion written here; and arbitrary bytes to wide text and back give
// valid UTF-8 with each byte that is not part of a character turned into U+FFFD.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/comum.h"
#include "unicode/texto_largo.h"

namespace vindrel::fuzz {
namespace {

bool eh_surrogate(char32_t u) {
    return u >= 0xD800 && u <= 0xDFFF;
}

std::string utf8_simples(std::u16string_view t) {
    std::string s;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char32_t u = t[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 &&
            t[i + 1] <= 0xDFFF) {
            anexar(s, 0x10000 + ((u - 0xD800) << 10) + (t[i + 1] - 0xDC00));
            ++i;
        } else {
            anexar(s, eh_surrogate(u) ? substituto : u);
        }
    }
    return s;
}

std::string utf8_simples(std::u32string_view t) {
    std::string s;
    for (char32_t u : t) anexar(s, eh_surrogate(u) || u > 0x10FFFF ? substituto : u);
    return s;
}

// Bytes to scalar values: each valid sequence its value, each other byte U+FFFD.
std::u32string pontos_simples(std::string_view b) {
    std::u32string pontos;
    char32_t c;
    for (std::size_t i = 0; i < b.size();) {
        const std::size_t n = decodificar_um(b, i, c);
        pontos += n == 0 ? substituto : c;
        i += n == 0 ? 1 : n;
    }
    return pontos;
}

std::wstring wchar_simples(std::u32string_view pontos) {
    std::wstring w;
    for (char32_t c : pontos) {
        if (sizeof(wchar_t) == 2 && c >= 0x10000) {
            w += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            w += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            w += static_cast<wchar_t>(c);
        }
    }
    return w;
}

template <typename Unidade>
std::basic_string<Unidade> unidades(std::string_view b) {
    std::basic_string<Unidade> t;
    for (std::size_t i = 0; i + sizeof(Unidade) <= b.size(); i += sizeof(Unidade)) {
        std::uint32_t u = 0;
        for (std::size_t k = 0; k < sizeof(Unidade); ++k)
            u |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + k])) << (8 * k);
        t += static_cast<Unidade>(u);
    }
    return t;
}

void conferir(const std::string& nossa, const std::string& simples, const char* o_que,
              std::string_view bytes) {
    if (!valido(nossa)) acusar(std::string(o_que) + " deu UTF-8 inválido para " + em_hex(bytes));
    if (nossa != simples)
        acusar(std::string(o_que) + " de " + em_hex(bytes) + ": " + em_hex(nossa) + ", esperado " +
               em_hex(simples));
}

}  // namespace
}  // namespace vindrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    using namespace vindrel;
    using namespace vindrel::fuzz;
    const std::string_view bytes(reinterpret_cast<const char*>(dados), tamanho);
    // The same bytes read as UTF-16 units, as UTF-32 units, and as the platform's wchar_t.
    const auto u16 = unidades<char16_t>(bytes);
    conferir(utf8_de_utf16(u16), utf8_simples(u16), "utf8_de_utf16", bytes);
    const auto u32 = unidades<char32_t>(bytes);
    conferir(utf8_de_utf32(u32), utf8_simples(u32), "utf8_de_utf32", bytes);
    const auto largo = unidades<wchar_t>(bytes);
    const std::string de_largo = utf8_de_wchar(largo);
    if constexpr (sizeof(wchar_t) == 2)
        conferir(de_largo, utf8_simples(u16), "utf8_de_wchar", bytes);
    else
        conferir(de_largo, utf8_simples(u32), "utf8_de_wchar", bytes);

    // Bytes to wide text, and back.
    const std::wstring w = wchar_de_utf8(bytes);
    const std::u32string pontos = pontos_simples(bytes);
    if (w != wchar_simples(pontos)) acusar("wchar_de_utf8 de " + em_hex(bytes));
    std::string ida_e_volta;
    for (char32_t c : pontos) anexar(ida_e_volta, c);
    conferir(utf8_de_wchar(w), ida_e_volta, "utf8_de_wchar(wchar_de_utf8)", bytes);
    if (valido(bytes) && ida_e_volta != bytes) acusar("UTF-8 válido mudou na ida e volta");
    return 0;
}
