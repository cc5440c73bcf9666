/*
 * Checks the conversions between UTF-8 and UTF-16, UTF-32 and wchar_t, and the whitespace tests,
 * against literal expected values. Tables of input and expected bytes drive the two fixed-width
 * encoders, while the wchar_t tests must hold whether that type has 16 or 32 bits. Malformed input
 * is expected to yield U+FFFD in place, with the valid text around it kept. The tests share only
 * constant data, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "unicode/texto_largo.h"

namespace {

using vindrel::eh_espaco_em_branco;
using vindrel::texto_em_branco;
using vindrel::utf8_de_utf16;
using vindrel::utf8_de_utf32;
using vindrel::utf8_de_wchar;
using vindrel::wchar_de_utf8;

const std::string ffd = "\xEF\xBF\xBD";  // U+FFFD

struct caso_utf16 {
    std::u16string unidades;
    std::string esperado;
};

// A pair combines as 0x10000 + (high - 0xD800) * 0x400 + (low - 0xDC00): DBFF DFFF gives 0x10000 +
// 0xFFC00 + 0x3FF = 0x10FFFF. An orphan costs one U+FFFD and must not consume the unit after it.
// The last row keeps U+FFFF, U+FEFF and U+200B, which are valid scalar values.
TEST(utf8_de_utf16, substitui_so_as_unidades_orfas) {
    const caso_utf16 casos[] = {
        {u"", ""},
        {u"abc", "abc"},
        {u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        {{0xD800}, ffd},                                       // high at the end
        {{0xDC00}, ffd},                                       // low alone
        {{0xD800, u'a'}, ffd + "a"},                           // high before a non-surrogate
        {{0xD800, 0xD800, 0xDC00}, ffd + "\xF0\x90\x80\x80"},  // the second high pairs
        {{0xDC00, 0xD800}, ffd + ffd},                         // reversed pair
        {{u'x', 0xDFFF, u'y'}, "x" + ffd + "y"},
        {{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
        {{0xFFFF, 0xFEFF, 0x200B}, "\xEF\xBF\xBF\xEF\xBB\xBF\xE2\x80\x8B"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(::testing::PrintToString(caso.esperado));
        EXPECT_EQ(utf8_de_utf16(caso.unidades), caso.esperado);
    }
}

struct caso_utf32 {
    std::u32string unidades;
    std::string esperado;
};

// The third row holds both sides of each change in encoded length: 0x7F takes one byte, 0x80 and
// 0x7FF two, 0x800 and 0xFFFF three, 0x10000 four.
TEST(utf8_de_utf32, substitui_surrogates_e_valores_fora_do_unicode) {
    const caso_utf32 casos[] = {
        {U"", ""},
        {U"a\u00E9\U0001F600", "a\xC3\xA9\xF0\x9F\x98\x80"},
        {{0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000},
         "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80"},
        {{0xD800}, ffd},
        {{0xDFFF, u'z'}, ffd + "z"},
        {{0xD83D, 0xDE00}, ffd + ffd},  // a UTF-16 pair is two lone surrogates here
        {{0x10FFFF}, "\xF4\x8F\xBF\xBF"},
        {{0x110000}, ffd},
        {{0xFFFFFFFF, u'k'}, ffd + "k"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(::testing::PrintToString(caso.esperado));
        EXPECT_EQ(utf8_de_utf32(caso.unidades), caso.esperado);
    }
}

// The toolkit's own unit type goes through the rule of its width.
TEST(utf8_de_wchar, segue_a_largura_do_wchar) {
    std::wstring texto = L"p\u00E3o ";
    texto.push_back(static_cast<wchar_t>(0xD800));
    EXPECT_EQ(utf8_de_wchar(texto), "p\xC3\xA3o " + ffd);
    EXPECT_EQ(utf8_de_wchar(L"\U0001F600"), "\xF0\x9F\x98\x80");
}

TEST(wchar_de_utf8, bytes_invalidos_viram_substituto) {
    EXPECT_EQ(wchar_de_utf8(""), L"");
    EXPECT_EQ(wchar_de_utf8("Arquivo inv\xC3\xA1lido."), L"Arquivo inv\u00E1lido.");
    EXPECT_EQ(wchar_de_utf8("\xF0\x9F\x98\x80"), L"\U0001F600");
    EXPECT_EQ(wchar_de_utf8("a\xE9z"), L"a\uFFFDz");
    EXPECT_EQ(wchar_de_utf8("\xC3"), L"\uFFFD");
    // A0 cannot follow ED, since that would encode a surrogate, so each of the three bytes gets
    // its own U+FFFD.
    EXPECT_EQ(wchar_de_utf8("\xED\xA0\x80!"), L"\uFFFD\uFFFD\uFFFD!");
    // Round trip of every kind of scalar value.
    const std::wstring todos =
        L"\u0001\u007F\u0080\u07FF\u0800\uD7FF\uE000\uFFFF\U00010000\U0010FFFF";
    // The list stops at U+D7FF and resumes at U+E000 because surrogates would come back as U+FFFD.
    EXPECT_EQ(wchar_de_utf8(utf8_de_wchar(todos)), todos);
}

TEST(espaco_em_branco, exatamente_o_conjunto_do_programa) {
    const char32_t brancos[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,
                                0x1E,   0x1F,   0x20,   0x85,   0xA0,   0x1680, 0x2000,
                                0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    // The unary plus promotes the character to an integer, so a failure prints its code point in
    // hex.
    for (char32_t c : brancos) EXPECT_TRUE(eh_espaco_em_branco(c)) << std::hex << +c;

    // The neighbours of each range, and the invisible characters that are not whitespace.
    const char32_t outros[] = {0x00,   0x08,   0x0E,   0x1B,   0x21,   0x84,   0x86,
                               0x9F,   0xA1,   0x167F, 0x1681, 0x180E, 0x1FFF, 0x200B,
                               0x200C, 0x200D, 0x2027, 0x202A, 0x202E, 0x2030, 0x205E,
                               0x2060, 0x2FFF, 0x3001, 0xFEFF, 0xD800, 0xDC00, 0x110000 + 0x20};
    // The last value, 0x110020, would pass for a space if cut to 16 bits.
    for (char32_t c : outros) EXPECT_FALSE(eh_espaco_em_branco(c)) << std::hex << +c;
}

TEST(espaco_em_branco, texto_em_branco) {
    // Empty text counts as blank.
    EXPECT_TRUE(texto_em_branco(L""));
    EXPECT_TRUE(texto_em_branco(L" \t\r\n\v\f\u00A0\u3000\u2029"));
    EXPECT_FALSE(texto_em_branco(L"  a  "));
    EXPECT_FALSE(texto_em_branco(L"\u200B"));
    EXPECT_FALSE(texto_em_branco(L"\uFEFF"));
    std::wstring orfao = L" ";
    orfao.push_back(static_cast<wchar_t>(0xDC00));
    EXPECT_FALSE(texto_em_branco(orfao));
}

}  // namespace
