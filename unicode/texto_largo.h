// Moving text between the toolkit's wide strings and the UTF-8 the counter takes. The toolkit
// keeps text as wchar_t units: UTF-16 on Windows, UTF-32 on Linux. Neither direction fails: a unit
// that is not part of a Unicode scalar value (an unpaired surrogate, or on Linux a value above
// U+10FFFF) becomes U+FFFD, as does a byte that is not part of valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace vindrel {

std::string utf8_de_utf16(std::u16string_view texto);
std::string utf8_de_utf32(std::u32string_view texto);
std::string utf8_de_wchar(std::wstring_view texto);

std::wstring wchar_de_utf8(std::string_view texto);

// Whether c is one of the characters a text may consist of and still be taken for blank: U+0009
// to U+000D, U+001C to U+001F, U+0020, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029,
// U+202F, U+205F and U+3000. Zero-width characters (U+200B, U+FEFF) are not among them.
bool eh_espaco_em_branco(char32_t c) noexcept;

// Empty, or made only of the characters above. Surrogate units are never blank, so this works
// unit by unit on UTF-16 and UTF-32 alike.
bool texto_em_branco(std::wstring_view texto) noexcept;

}  // namespace vindrel
