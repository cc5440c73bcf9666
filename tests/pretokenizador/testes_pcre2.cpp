// The pre-tokenizer against an independent backtracking engine: PCRE2 runs the very patterns of
// tiktoken on seeded random texts, and its Unicode properties check our class tables.
//
// PCRE2 is Debian 12's 10.42, whose Unicode tables are version 14.0, older than ours (16.0). So
// the random texts use only characters assigned by Unicode 14 (the table test below shows that all
// of those agree), and the table test skips what PCRE2 calls unassigned.
//
// Two differences between PCRE2 and the Rust regex engine inside tiktoken, and how they are met:
// - Under PCRE2_UCP, \s is "Z categories plus \h and \v": it matches U+180E MONGOLIAN VOWEL
//   SEPARATOR, which has not been White_Space since Unicode 6.3. The patterns given to PCRE2 spell
//   \s out as the White_Space list instead.
// - Case folding: PCRE2 10.42 folds U+017F (long s) with s and U+212A (Kelvin sign) with k, as the
//   Rust engine's Unicode simple case folding does, so (?i:...) is passed through unchanged.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "encoder/pretokenizador.h"
#include "tests/pretokenizador/regex_pcre2.h"
#include "unicode/utf8.h"

namespace vindrel {
namespace {

namespace tabelas {
#include "encoder/unicode_tabelas.inc"
}

bool white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string utf8(char32_t c) {
    std::string s;
    anexar_utf8(s, c);
    return s;
}

// A text with its non-ASCII and control characters spelled as code points, for messages.
std::string legivel(std::string_view texto) {
    std::ostringstream saida;
    const auto* p = reinterpret_cast<const unsigned char*>(texto.data());
    const auto* fim = p + texto.size();
    while (p < fim) {
        if (*p >= 0x20 && *p < 0x7F) {
            saida << *p++;
            continue;
        }
        int n = *p < 0x80 ? 1 : *p < 0xE0 ? 2 : *p < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? *p : *p & (0x7F >> n);
        for (int k = 1; k < n && p + k < fim; ++k) c = (c << 6) | (p[k] & 0x3F);
        saida << "<" << std::hex << std::uppercase << static_cast<std::uint32_t>(c) << ">"
              << std::dec;
        p += n;
    }
    return saida.str();
}

std::string legivel(const std::vector<std::string_view>& pedacos) {
    std::string saida;
    for (std::string_view p : pedacos) {
        saida += '[';
        saida += legivel(p);
        saida += ']';
    }
    return saida;
}

// Our table's class, with the ASCII-only distinctions folded back into the general ones.
int classe_na_tabela(char32_t c) {
    using namespace tabelas;
    if (c < 0x80) {
        switch (classe_ascii[c]) {
            case espaco_ascii:
            case quebra:
                return espaco;
            case apostrofo:
            case barra:
                return outro;
            default:
                return classe_ascii[c];
        }
    }
    return blocos[(indice_blocos[c >> bits_bloco] << bits_bloco) | (c & ((1u << bits_bloco) - 1))];
}

TEST(tabelas_unicode, concordam_com_o_pcre2_em_todo_caractere_que_ele_conhece) {
    using namespace tabelas;
    regex_pcre2 categorias(
        R"((\p{Cn})|(\p{Lu})|(\p{Ll})|(\p{Lt})|(\p{Lm})|(\p{Lo})|(\p{M})|(\p{N}))");
    constexpr int por_grupo[] = {outro,        outro,       maiuscula, minuscula, titulo,
                                 modificadora, outra_letra, marca,     numero};
    int diferentes = 0;
    int novos_com_classe = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c == 0xD800) c = 0xE000;
        const int nossa = classe_na_tabela(c);
        if (white_space(c)) {
            EXPECT_EQ(nossa, espaco) << std::hex << "U+" << static_cast<std::uint32_t>(c);
            continue;
        }
        const int grupo = categorias.grupo_no_inicio(utf8(c));
        if (grupo == 1) {  // not assigned in Unicode 14
            EXPECT_NE(nossa, espaco) << std::hex << "U+" << static_cast<std::uint32_t>(c);
            if (nossa != outro) ++novos_com_classe;
            continue;
        }
        if (nossa != por_grupo[grupo] && ++diferentes <= 20)
            ADD_FAILURE() << std::hex << "U+" << static_cast<std::uint32_t>(c) << ": classe "
                          << nossa << " na tabela, " << por_grupo[grupo] << " no PCRE2";
    }
    EXPECT_EQ(diferentes, 0);
    // Letters, marks and numbers assigned in Unicode 15.0 to 16.0: PCRE2 cannot judge them, but
    // the tables must have them (tiktoken does).
    EXPECT_GT(novos_com_classe, 9000);
}

// A seeded generator of texts made of the characters the patterns treat differently.
class gerador_textos {
public:
    explicit gerador_textos(std::uint64_t semente) : estado_(semente) {
        auto grupo = [&](std::initializer_list<char32_t> pontos) {
            std::vector<std::string> g;
            for (char32_t c : pontos) g.push_back(utf8(c));
            grupos_.push_back(std::move(g));
        };
        // Whole words too, so that letter runs cross the scanners' eight-byte steps in every way.
        grupos_.push_back({"the", "Hello", "WORLD", "camelCase", "abcdefghijklmnopq", "ABCDEFGHIJK",
                           "na\u00efve", "S\u00e3o", "don't", "I'LL"});
        grupo({'a', 'b', 'e', 's', 't', 'r', 'v', 'm', 'l', 'd', 'x'});
        grupo({'A', 'S', 'T', 'R', 'E', 'V', 'M', 'L', 'D', 'X'});
        grupo({'\'', '\'', 's', 'S', 't', 'r', 'R', 'e', 'E', 'v', 'm', 'l', 'L', 'd', 0x17F,
               0x212A});
        grupo({'0', '1', '5', '9'});
        grupo({'!', '.', ',', '/', '-', '(', '"', '?', '#', '/'});
        grupo({' '});
        grupo({' ', ' ', '\t', '\n', '\r', '\v', '\f'});
        grupo({'\r', '\n'});
        grupo({0xA0, 0x85, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000});
        grupo({0x200B, 0xFEFF, 0x200D, 0xAD, 0x180E, 0x2060});        // format: "other"
        grupo({0xC9, 0x3A9, 0x416, 0x1D400, 0x10400});                // Lu
        grupo({0xE9, 0x3C9, 0x436, 0xDF, 0x10428, 0x1D41A});          // Ll
        grupo({0x1C5, 0x1C8, 0x1F2, 0x1F88});                         // Lt
        grupo({0x2B0, 0x2C6, 0x30FC, 0x3005, 0x1D43, 0x16B40});       // Lm
        grupo({0x4E2D, 0x3042, 0x5D0, 0x628, 0xE01, 0x20000, 0xAA});  // Lo
        grupo({0x301, 0x903, 0x20DD, 0xFE0F, 0xE0100, 0x93F});        // M
        grupo({0xBD, 0xB2, 0x216B, 0x663, 0x3007, 0x1D7D8});          // No, Nl, Nd
        grupo({0xA9, 0x20AC, 0x1F600, 0x1F44D, 0x1F3FD, 0x1F1E7, 0x378, 0xE000});  // other
        // Latin-1's letters and the two signs among them (x and /), and their neighbours in
        // UTF-8: C3 80-BF, C2 and C4 leads.
        grupo({0xC0, 0xE3, 0xE7, 0xF5, 0xFF, 0xD7, 0xF7, 0xBF, 0xB5, 0x100, 0x17E});
    }

    std::string texto() {
        std::string s;
        const int partes = 1 + static_cast<int>(sortear(30));
        for (int i = 0; i < partes; ++i) {
            const auto& g = grupos_[sortear(grupos_.size())];
            const std::string& c = g[sortear(g.size())];
            const std::uint64_t dado = sortear(100);
            const std::uint64_t repeticoes = dado < 70   ? 1
                                             : dado < 92 ? 2 + sortear(7)
                                                         : 9 + sortear(200);
            for (std::uint64_t k = 0; k < repeticoes; ++k) s += c;
        }
        return s;
    }

private:
    std::uint64_t sortear(std::uint64_t n) {  // splitmix64, the same on every platform
        std::uint64_t z = (estado_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return (z ^ (z >> 31)) % n;
    }

    std::uint64_t estado_;
    std::vector<std::vector<std::string>> grupos_;
};

}  // namespace

// Found by GoogleTest next to padrao_tiktoken, in namespace vindrel.
void PrintTo(const padrao_tiktoken& padrao, std::ostream* saida) {
    *saida << padrao.nome;
}

namespace {

class contra_pcre2 : public testing::TestWithParam<padrao_tiktoken> {};

TEST_P(contra_pcre2, textos_aleatorios_dao_os_mesmos_pedacos) {
    const padrao_tiktoken& padrao = GetParam();
    regex_pcre2 regex(para_pcre2(padrao.regex));
    gerador_textos gerador(20261215);
    int falhas = 0;
    for (int i = 0; i < 10000 && falhas < 10; ++i) {
        const std::string texto = gerador.texto();
        const auto nossos = dividir_em_pedacos(padrao.padrao, texto);
        const auto esperados = regex.dividir(texto);
        if (nossos != esperados) {
            ++falhas;
            ADD_FAILURE() << "texto " << legivel(texto) << "\n  nossos:   " << legivel(nossos)
                          << "\n  PCRE2:    " << legivel(esperados);
        }
    }
}

// A letter run that meets an accented letter, a sign or another script at every offset from its
// start, across the scanners' steps of eight and sixteen bytes, and runs of Latin-1 letters with a
// character of two bytes astride those steps.
TEST_P(contra_pcre2, letras_acentuadas_em_toda_posicao_dao_os_mesmos_pedacos) {
    const padrao_tiktoken& padrao = GetParam();
    regex_pcre2 regex(para_pcre2(padrao.regex));
    const char* const meios[] = {"\u00e7",
                                 "\u00e3o",
                                 "\u00d7",
                                 "\u00f7",
                                 "\u00ff",
                                 "\u0100",
                                 "\u00bf",
                                 "\u00c9",
                                 "\u00e9\u00d7",
                                 "\u00e7\u0301",
                                 "'s",
                                 "1",
                                 "\u00f6\u00e9\u00e8\u00ea\u00e0"};
    for (const char* meio : meios) {
        for (std::size_t k = 0; k <= 34; ++k) {
            for (const char* antes : {"a", "\u00e9", "A\u00e9"}) {
                std::string texto = " ";
                while (texto.size() < k + 1) texto += antes;
                texto += meio;
                texto += "bc\u00e7\u00e3o de t\u00edtulo";
                const auto nossos = dividir_em_pedacos(padrao.padrao, texto);
                ASSERT_EQ(nossos, regex.dividir(texto)) << legivel(texto);
            }
        }
    }
}

// A run of white space long enough to be scanned sixteen bytes at a time, with a line break at
// every place in it or none, ending at every offset in a character of another kind, in white space
// outside ASCII, or at the end of the text (where \s+(?!\S) keeps the whole run).
TEST_P(contra_pcre2, brancos_em_toda_posicao_dao_os_mesmos_pedacos) {
    const padrao_tiktoken& padrao = GetParam();
    regex_pcre2 regex(para_pcre2(padrao.regex));
    const char* const fins[] = {"a", "\u3000x", "\u00a0", "!", "1", "", "\u00e9", "\n", "\r\n"};
    for (const char* corrida : {" ", " \t", "\t\v\f "}) {
        for (std::size_t k = 15; k <= 50; ++k) {
            for (std::size_t quebra = 0; quebra <= k; quebra += 1 + k / 7) {
                for (const char* fim : fins) {
                    std::string texto = "x";
                    for (std::size_t i = 0; i < k; ++i)
                        texto +=
                            i == quebra ? (i % 2 ? '\n' : '\r') : corrida[i % std::strlen(corrida)];
                    texto += fim;
                    ASSERT_EQ(dividir_em_pedacos(padrao.padrao, texto), regex.dividir(texto))
                        << legivel(texto);
                }
            }
        }
    }
}

// A run of CJK ideographs (U+4E00-U+9FFF, passed over five at a time) that meets, at every offset
// from its start, a character just outside that range in UTF-8 or of another class.
TEST_P(contra_pcre2, ideogramas_em_toda_posicao_dao_os_mesmos_pedacos) {
    const padrao_tiktoken& padrao = GetParam();
    regex_pcre2 regex(para_pcre2(padrao.regex));
    const char* const ideogramas[] = {"\u4e00", "\u4fff", "\u5000", "\u9fff", "\u4e2d", "\u6587"};
    const char* const meios[] = {"\u4dc0", "\u4dbf", "\u3400",    "\ua000", "\u3002", "\u30fc",
                                 "\u3042", "\uac00", "\ue000",    "a",      "A",      "1",
                                 " ",      "\u00e9", "\u0301",    "'s",     "\n",     "\u00a0",
                                 "\u2014", "\u0663", "\U00020000"};
    for (const char* meio : meios) {
        for (std::size_t k = 0; k <= 17; ++k) {
            for (const char* antes : {"", " ", "x", "X"}) {
                std::string texto = antes;
                for (std::size_t i = 0; i < k; ++i) texto += ideogramas[(i * 5 + k) % 6];
                texto += meio;
                texto += "\u4e2d\u6587\u4e00abc\u4e00";
                ASSERT_EQ(dividir_em_pedacos(padrao.padrao, texto), regex.dividir(texto))
                    << legivel(texto);
            }
        }
    }
}

// A run of signs (one repeated, or mixed) that ends, or goes on in a sign of several bytes, at
// every offset across the scanners' steps of sixteen bytes: every ASCII byte that is not a sign,
// and a letter, a digit, a space and a sign outside ASCII.
TEST_P(contra_pcre2, sinais_em_toda_posicao_dao_os_mesmos_pedacos) {
    const padrao_tiktoken& padrao = GetParam();
    regex_pcre2 regex(para_pcre2(padrao.regex));
    std::vector<std::string> depois = {"\u00e9", "\u0663", "\u00a0", "\u2014", "\U0001F600"};
    for (int b = 0; b < 0x80; ++b)
        if (!((b | 0x20) >= 'a' && (b | 0x20) <= 'z') && !(b >= '!' && b <= '/'))
            depois.emplace_back(1, static_cast<char>(b));
    for (const char* corrida : {"!", "-=", "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~\x01\x1f\x7f"}) {
        for (const std::string& fim : depois) {
            for (std::size_t k = 1; k <= 40; ++k) {
                for (const char* antes : {"", " ", "x"}) {
                    std::string texto = antes;
                    for (std::size_t i = 0; i < k; ++i) texto += corrida[i % std::strlen(corrida)];
                    texto += fim;
                    texto += "!!ab";
                    ASSERT_EQ(dividir_em_pedacos(padrao.padrao, texto), regex.dividir(texto))
                        << legivel(texto);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(padroes, contra_pcre2, testing::ValuesIn(padroes),
                         [](const testing::TestParamInfo<padrao_tiktoken>& p) {
                             return std::string(p.param.nome);
                         });

}  // namespace
}  // namespace vindrel
