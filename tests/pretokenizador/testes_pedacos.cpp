// Pieces of the three split patterns on hand-picked texts. The expected pieces were checked
// against tiktoken 1.0.22 when the cases were written: its tokens for each text are exactly the
// byte-pair merges of these pieces, one piece at a time.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "encoder/pretokenizador.h"

namespace vindrel {
namespace {

// Runs the text splitters through two kinds of check: exact pieces for a table of texts, and
// properties that must hold for all three patterns wherever a text ends. Table cases flow from the
// array through the parameterised suite into `dividir`, which returns a whole text's pieces at
// once. The end-of-text tests instead drive the per-pattern measuring function by hand: it gets a
// position and the end, returns the length of one piece, and the loop advances by that length
// until it lands on the end. Longer generated runs are compared by piece sizes or by the first
// piece only.
struct caso_pedacos {
    // Doubles as the GoogleTest case name, so it has to be unique in the table and hold only ASCII
    // letters, digits and underscores; that is why the Portuguese words carry no accents.
    const char* nome;
    // Built from a literal through its `const char*`, so the view would stop at the first NUL; a
    // text with an embedded NUL would need an explicit length. The literals have static storage,
    // so the views stay valid for the whole run.
    std::string_view texto;
    // The initialisers are positional, so the lists in each case must stay in this order. Joined
    // together, the pieces of each list give back the text, spaces and line breaks included: "a
    // 12" is "a" + "  " + " 12" under r50k, but "a" + "  " + " " + "12" under the other two, which
    // keep the space out of a number.
    std::vector<std::string_view> r50k, cl100k, o200k;
};

// Each text, its pieces under r50k, cl100k and o200k.
const caso_pedacos casos[] = {
    {"contracoes_minusculas",
     "it's we're I've I'm we'll he'd don't",
     {"it", "'s", " we", "'re", " I", "'ve", " I", "'m", " we", "'ll", " he", "'d", " don", "'t"},
     {"it", "'s", " we", "'re", " I", "'ve", " I", "'m", " we", "'ll", " he", "'d", " don", "'t"},
     {"it's", " we're", " I've", " I'm", " we'll", " he'd", " don't"}},
    {"contracoes_maiusculas",
     "IT'S WE'RE I'VE I'M WE'LL HE'D DON'T",
     {"IT", "'",   "S", " WE", "'",   "RE", " I", "'",    "VE", " I", "'",
      "M",  " WE", "'", "LL",  " HE", "'",  "D",  " DON", "'",  "T"},
     {"IT", "'S", " WE", "'RE", " I", "'VE", " I", "'M", " WE", "'LL", " HE", "'D", " DON", "'T"},
     {"IT'S", " WE'RE", " I'VE", " I'M", " WE'LL", " HE'D", " DON'T"}},
    {"contracoes_mistas",
     "we'Re I'vE we'lL We'LL",
     {"we", "'", "Re", " I", "'", "vE", " we", "'", "lL", " We", "'", "LL"},
     {"we", "'Re", " I", "'vE", " we", "'lL", " We", "'LL"},
     {"we'Re", " I'vE", " we'lL", " We'LL"}},
    {"contracoes_no_inicio",
     "'s 't 're 've 'm 'll 'd",
     {"'s", " '", "t", " '", "re", " '", "ve", " '", "m", " '", "ll", " '", "d"},
     {"'s", " '", "t", " '", "re", " '", "ve", " '", "m", " '", "ll", " '", "d"},
     {"'s", " '", "t", " '", "re", " '", "ve", " '", "m", " '", "ll", " '", "d"}},
    {"contracoes_incompletas",
     "'r 'v 'l 'rx 'lx 'ex",
     {"'", "r", " '", "v", " '", "l", " '", "rx", " '", "lx", " '", "ex"},
     {"'r", " '", "v", " '", "l", " '", "rx", " '", "lx", " '", "ex"},
     {"'r", " '", "v", " '", "l", " '", "rx", " '", "lx", " '", "ex"}},
    {"contracao_seguida_de_letras",
     "'station 'Station 'llama",
     {"'s", "tation", " '", "Station", " '", "llama"},
     {"'s", "tation", " '", "Station", " '", "llama"},
     {"'station", " '", "Station", " '", "llama"}},
    {"s_longo",
     "it\u017f \u017ftation '\u017f",
     {"it\u017f", " \u017ftation", " '", "\u017f"},
     {"it\u017f", " \u017ftation", " '", "\u017f"},
     {"it\u017f", " \u017ftation", " '", "\u017f"}},
    {"s_longo_maiuscula",
     "I'\u017f A'\u017fb",
     {"I", "'", "\u017f", " A", "'", "\u017fb"},
     {"I", "'\u017f", " A", "'\u017f", "b"},
     {"I'\u017f", " A'\u017f", "b"}},
    {"kelvin_nao_e_contracao",
     "'\u212a x'\u212a",
     {"'", "\u212a", " x", "'", "\u212a"},
     {"'\u212a", " x", "'\u212a"},
     {"'\u212a", " x", "'\u212a"}},
    {"apostrofos_antes_de_letras",
     "'hello ''s '''x rock'n'roll",
     {"'", "hello", " ''", "s", " '''", "x", " rock", "'", "n", "'", "roll"},
     {"'hello", " ''", "s", " '''", "x", " rock", "'n", "'roll"},
     {"'hello", " ''", "s", " '''", "x", " rock", "'n", "'roll"}},
    {"apostrofo_sozinho", "'", {"'"}, {"'"}, {"'"}},
    {"apostrofo_no_fim", "abc'", {"abc", "'"}, {"abc", "'"}, {"abc", "'"}},
    {"digitos_1_a_7",
     "1 12 123 1234 12345 123456 1234567",
     {"1", " 12", " 123", " 1234", " 12345", " 123456", " 1234567"},
     {"1", " ", "12", " ", "123", " ", "123", "4", " ", "123", "45", " ", "123", "456", " ", "123",
      "456", "7"},
     {"1", " ", "12", " ", "123", " ", "123", "4", " ", "123", "45", " ", "123", "456", " ", "123",
      "456", "7"}},
    {"digitos_colados",
     "abc1234567def",
     {"abc", "1234567", "def"},
     {"abc", "123", "456", "7", "def"},
     {"abc", "123", "456", "7", "def"}},
    {"numeros_nao_ascii",
     "½²³⁴⁵ ⅫⅫ2 ٣٤٥٦ 𝟘x",
     {"½²³⁴⁵", " ⅫⅫ2", " ٣٤٥٦", " 𝟘", "x"},
     {"½²³", "⁴⁵", " ", "ⅫⅫ2", " ", "٣٤٥", "٦", " ", "𝟘", "x"},
     {"½²³", "⁴⁵", " ", "ⅫⅫ2", " ", "٣٤٥", "٦", " ", "𝟘", "x"}},
    {"espacos_antes_de_palavra",
     "a  b   c",
     {"a", " ", " b", "  ", " c"},
     {"a", " ", " b", "  ", " c"},
     {"a", " ", " b", "  ", " c"}},
    {"espacos_antes_de_pontuacao",
     "a   !  ?",
     {"a", "  ", " !", " ", " ?"},
     {"a", "  ", " !", " ", " ?"},
     {"a", "  ", " !", " ", " ?"}},
    {"espacos_antes_de_numero",
     "a   12",
     {"a", "  ", " 12"},
     {"a", "  ", " ", "12"},
     {"a", "  ", " ", "12"}},
    {"espacos_no_fim", "a   ", {"a", "   "}, {"a", "   "}, {"a", "   "}},
    {"espaco_unico_no_fim", "a ", {"a", " "}, {"a", " "}, {"a", " "}},
    {"so_espacos", "    ", {"    "}, {"    "}, {"    "}},
    {"espacos_e_quebra",
     "a  \n  b",
     {"a", "  \n ", " b"},
     {"a", "  \n", " ", " b"},
     {"a", "  \n", " ", " b"}},
    {"quebras_seguidas",
     "a\n\n\nb",
     {"a", "\n\n", "\n", "b"},
     {"a", "\n\n\n", "b"},
     {"a", "\n\n\n", "b"}},
    {"crlf_misturados",
     "a\r\n\r\n  x\n\r\r\n \t\n  y",
     {"a", "\r\n\r\n ", " x", "\n\r\r\n \t\n ", " y"},
     {"a", "\r\n\r\n", " ", " x", "\n\r\r\n \t\n", " ", " y"},
     {"a", "\r\n\r\n", " ", " x", "\n\r\r\n \t\n", " ", " y"}},
    {"quebras_no_fim",
     "x\n \n  \t",
     {"x", "\n \n  \t"},
     {"x", "\n \n", "  \t"},
     {"x", "\n \n", "  \t"}},
    {"quebra_apos_pontuacao",
     "!!!\n\n/x .\r\n//\n/a",
     {"!!!", "\n", "\n", "/", "x", " .", "\r", "\n", "//", "\n", "/", "a"},
     {"!!!\n\n", "/x", " .\r\n", "//\n", "/a"},
     {"!!!\n\n/", "x", " .\r\n//\n/", "a"}},
    {"barras",
     "a//b /x http://x.y/z",
     {"a", "//", "b", " /", "x", " http", "://", "x", ".", "y", "/", "z"},
     {"a", "//", "b", " /", "x", " http", "://", "x", ".y", "/z"},
     {"a", "//", "b", " /", "x", " http", "://", "x", ".y", "/z"}},
    {"tab_antes_de_palavra",
     "\tword \t\tword",
     {"\t", "word", " \t", "\t", "word"},
     {"\tword", " \t", "\tword"},
     {"\tword", " \t", "\tword"}},
    {"nbsp",
     "x\u00a0word \u00a0\u00a01",
     {"x", "\u00a0", "word", " \u00a0", "\u00a0", "1"},
     {"x", "\u00a0word", " \u00a0", "\u00a0", "1"},
     {"x", "\u00a0word", " \u00a0", "\u00a0", "1"}},
    {"nel",
     "x\u0085y \u0085\nz a\u0085",
     {"x", "\u0085", "y", " \u0085", "\n", "z", " a", "\u0085"},
     {"x", "\u0085y", " \u0085\n", "z", " a", "\u0085"},
     {"x", "\u0085y", " \u0085\n", "z", " a", "\u0085"}},
    {"separador_de_linha",
     "a\u2028b\u2029\u2029c",
     {"a", "\u2028", "b", "\u2029", "\u2029", "c"},
     {"a", "\u2028b", "\u2029", "\u2029c"},
     {"a", "\u2028b", "\u2029", "\u2029c"}},
    {"espaco_ideografico",
     "a\u3000\u3000b\u3000",
     {"a", "\u3000", "\u3000", "b", "\u3000"},
     {"a", "\u3000", "\u3000b", "\u3000"},
     {"a", "\u3000", "\u3000b", "\u3000"}},
    {"espacos_largos",
     "a\u2000\u200a\u202f\u205f\u1680b",
     {"a", "\u2000\u200a\u202f\u205f", "\u1680", "b"},
     {"a", "\u2000\u200a\u202f\u205f", "\u1680b"},
     {"a", "\u2000\u200a\u202f\u205f", "\u1680b"}},
    {"zwsp_e_bom",
     "a\u200bb \u200b \ufeffword\u200d",
     {"a", "\u200b", "b", " \u200b", " \ufeff", "word", "\u200d"},
     {"a", "\u200bb", " \u200b", " \ufeff", "word", "\u200d"},
     {"a", "\u200bb", " \u200b", " \ufeff", "word", "\u200d"}},
    {"mongol_nao_e_espaco",
     "a\u180eb \u180e",
     {"a", "\u180e", "b", " \u180e"},
     {"a", "\u180eb", " \u180e"},
     {"a", "\u180eb", " \u180e"}},
    {"controles_verticais",
     "a\v\fb\v",
     {"a", "\v", "\f", "b", "\v"},
     {"a", "\v", "\fb", "\v"},
     {"a", "\v", "\fb", "\v"}},
    {"marcas_combinantes",
     "e\u0301 cafe\u0301s \u0301abc \u0301ABC x\u0301\u0301",
     {"e", "\u0301", " cafe", "\u0301", "s", " \u0301", "abc", " \u0301", "ABC", " x",
      "\u0301\u0301"},
     {"e", "\u0301", " cafe", "\u0301s", " \u0301", "abc", " \u0301", "ABC", " x", "\u0301\u0301"},
     {"e\u0301", " cafe\u0301s", " \u0301abc", " \u0301", "ABC", " x\u0301\u0301"}},
    {"marcas_devanagari",
     "नमस\u094dत\u0947 क\u093f",
     {"नमस", "\u094d", "त", "\u0947", " क", "\u093f"},
     {"नमस", "\u094dत", "\u0947", " क", "\u093f"},
     {"नमस\u094dत\u0947", " क\u093f"}},
    {"titulo",
     "ǅemal ǅ ǈUBLJANA aǅb",
     {"ǅemal", " ǅ", " ǈUBLJANA", " aǅb"},
     {"ǅemal", " ǅ", " ǈUBLJANA", " aǅb"},
     {"ǅemal", " ǅ", " ǈUBLJANA", " a", "ǅb"}},
    {"modificadoras",
     "ABCʰDEF ʰa aʰ 々々",
     {"ABCʰDEF", " ʰa", " aʰ", " 々々"},
     {"ABCʰDEF", " ʰa", " aʰ", " 々々"},
     {"ABCʰ", "DEF", " ʰa", " aʰ", " 々々"}},
    {"maiusculas_e_minusculas",
     "HELLOworld helloWorld HTTPServer ALLCAPS'S CamelCase's",
     {"HELLOworld", " helloWorld", " HTTPServer", " ALLCAPS", "'", "S", " CamelCase", "'s"},
     {"HELLOworld", " helloWorld", " HTTPServer", " ALLCAPS", "'S", " CamelCase", "'s"},
     {"HELLOworld", " hello", "World", " HTTPServer", " ALLCAPS'S", " Camel", "Case's"}},
    {"outras_letras",
     "中文abc אב กข あア",
     {"中文abc", " אב", " กข", " あア"},
     {"中文abc", " אב", " กข", " あア"},
     {"中文abc", " אב", " กข", " あア"}},
    {"cjk",
     "你好，世界。 𠀀\U0002a700",
     {"你好", "，", "世界", "。", " 𠀀\U0002a700"},
     {"你好", "，世界", "。", " 𠀀\U0002a700"},
     {"你好", "，世界", "。", " 𠀀\U0002a700"}},
    {"emoji",
     "👍🏽 a👍b 👨\u200d👩\u200d👧 ❤\ufe0f 🇧🇷",
     {"👍🏽", " a", "👍", "b", " 👨\u200d👩\u200d👧", " ❤\ufe0f", " 🇧🇷"},
     {"👍🏽", " a", "👍b", " 👨\u200d👩\u200d👧", " ❤\ufe0f", " 🇧🇷"},
     {"👍🏽", " a", "👍b", " 👨\u200d👩\u200d👧", " ❤\ufe0f", " 🇧🇷"}},
    {"letras_de_quatro_bytes", "𝐀𝐚 𐐀𐐨x", {"𝐀𝐚", " 𐐀𐐨x"}, {"𝐀𝐚", " 𐐀𐐨x"}, {"𝐀𝐚", " 𐐀𐐨x"}},
    {"letras_do_unicode_16",
     "\u1c89\u1c8a x\U00010d4a\U00010d50\U00010d70 \U00016d40 "
     "\U00010d40\U00010d41\U00010d42\U00010d43",
     {"\u1c89\u1c8a", " x\U00010d4a\U00010d50\U00010d70", " \U00016d40",
      " \U00010d40\U00010d41\U00010d42\U00010d43"},
     {"\u1c89\u1c8a", " x\U00010d4a\U00010d50\U00010d70", " \U00016d40", " ",
      "\U00010d40\U00010d41\U00010d42", "\U00010d43"},
     {"\u1c89\u1c8a", " x\U00010d4a", "\U00010d50\U00010d70", " \U00016d40", " ",
      "\U00010d40\U00010d41\U00010d42", "\U00010d43"}},
    {"letras_do_unicode_17_nao_sao_letras",
     "\U00010940x \U0001e6c0a",
     {"\U00010940", "x", " \U0001e6c0", "a"},
     {"\U00010940x", " \U0001e6c0", "a"},
     {"\U00010940x", " \U0001e6c0", "a"}},
    {"portugues",
     "Olá, coração! NÃO é pão-de-açúcar.",
     {"Olá", ",", " coração", "!", " NÃO", " é", " pão", "-", "de", "-", "açúcar", "."},
     {"Olá", ",", " coração", "!", " NÃO", " é", " pão", "-de", "-açúcar", "."},
     {"Olá", ",", " coração", "!", " NÃO", " é", " pão", "-de", "-açúcar", "."}},
    // Words of ASCII letters in both cases, as in base64, long enough for the eight-byte scans,
    // and ASCII runs that go on in letters of other scripts.
    {"base64_e_caixas_misturadas",
     "QmFzZTY0+/xYZabcDEFghijKLMNOPQRSTUvw ABCDEFGHIJK\u00c9tude abcdefgh\u00c0b zzzzzzzz\u00e9 "
     "/aBC'S",
     {"QmFzZTY", "0", "+/", "xYZabcDEFghijKLMNOPQRSTUvw", " ABCDEFGHIJK\u00c9tude",
      " abcdefgh\u00c0b", " zzzzzzzz\u00e9", " /", "aBC", "'", "S"},
     {"QmFzZTY", "0", "+/", "xYZabcDEFghijKLMNOPQRSTUvw", " ABCDEFGHIJK\u00c9tude",
      " abcdefgh\u00c0b", " zzzzzzzz\u00e9", " /", "aBC", "'S"},
     {"Qm", "Fz", "ZTY", "0", "+/", "x", "YZabc", "DEFghij", "KLMNOPQRSTUvw",
      " ABCDEFGHIJK\u00c9tude", " abcdefgh", "\u00c0b", " zzzzzzzz\u00e9", " /", "a", "BC'S"}},
    {"codigo",
     "if (x == 10) {\n\treturn y;\n}\n",
     {"if", " (", "x", " ==", " 10", ")", " {", "\n", "\t", "return", " y", ";", "\n", "}", "\n"},
     {"if", " (", "x", " ==", " ", "10", ")", " {\n", "\treturn", " y", ";\n", "}\n"},
     {"if", " (", "x", " ==", " ", "10", ")", " {\n", "\treturn", " y", ";\n", "}\n"}},
};

// The result holds views, not copies, so the text has to stay alive for as long as the pieces are
// compared.
std::vector<std::string_view> dividir(padrao_pedacos padrao, std::string_view texto) {
    return dividir_em_pedacos(padrao, texto);
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `caso_pedacos`. Without it a failing case would be shown as a dump of the bytes of the struct.
void PrintTo(const caso_pedacos& caso, std::ostream* saida) {
    *saida << caso.nome;
}

// The instantiated suite is called "casos/pedacos", while the plain tests below register under
// "pedacos"; a test filter has to take both names into account.
class pedacos : public testing::TestWithParam<caso_pedacos> {};

TEST_P(pedacos, seguem_os_tres_padroes) {
    const caso_pedacos& caso = GetParam();
    // The vectors are compared by length and then by the characters of each view, not by address.
    // These are expectations rather than assertions, so a mismatch in one pattern still lets the
    // other two report theirs for the same text.
    EXPECT_EQ(dividir(padrao_pedacos::r50k, caso.texto), caso.r50k) << "r50k";
    EXPECT_EQ(dividir(padrao_pedacos::cl100k, caso.texto), caso.cl100k) << "cl100k";
    EXPECT_EQ(dividir(padrao_pedacos::o200k, caso.texto), caso.o200k) << "o200k";
}

INSTANTIATE_TEST_SUITE_P(casos, pedacos, testing::ValuesIn(casos),
                         [](const testing::TestParamInfo<caso_pedacos>& p) {
                             // Replaces the default numeric suffix, so a failure reads as, for
                             // instance, "casos/pedacos.seguem_os_tres_padroes/nbsp", and one case
                             // can be picked by name. GoogleTest rejects duplicate or ill-formed
                             // names when it registers the tests.
                             return std::string(p.param.nome);
                         });

// Drives the empty-text, cut-text and invalid-byte tests. A pattern added to the enumeration gets
// none of those checks until it is listed here; the table needs its own column as well.
constexpr padrao_pedacos todos_os_padroes[] = {padrao_pedacos::r50k, padrao_pedacos::cl100k,
                                               padrao_pedacos::o200k};

// Tells whether a byte is of the form 10xxxxxx, one that continues a UTF-8 character. For "é", C3
// A9: C3 & C0 = C0, so a character starts there; A9 & C0 = 80, so that byte belongs to the
// character before it.
bool continuacao_utf8(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// Every prefix of every text, copied into a buffer of exactly its size so that AddressSanitizer
// sees any read past `fim`: the pieces are >= 1 byte, end on character boundaries and cover the
// prefix exactly. Cutting the texts also puts each piece kind right against the end of the text.
TEST(pedacos, cortados_em_qualquer_caractere_sem_ler_alem_do_fim) {
    for (const caso_pedacos& caso : casos) {
        // Starts at one byte because the empty text has its own test. The upper bound is
        // inclusive, so the uncut text is checked too.
        for (std::size_t n = 1; n <= caso.texto.size(); ++n) {
            // A cut is allowed only where the next byte starts a character. For "½", C2 BD, n = 1
            // is skipped since BD continues the character. The size test must come first: at n ==
            // size() there is no byte to look at, and indexing a `string_view` there is undefined.
            if (n < caso.texto.size() && continuacao_utf8(caso.texto[n])) continue;
            // A new allocation for every length: reusing one larger buffer would leave readable
            // bytes after `fim`, and a read past it would go unnoticed.
            auto copia = std::make_unique<unsigned char[]>(n);
            std::memcpy(copia.get(), caso.texto.data(), n);
            const unsigned char* fim = copia.get() + n;
            for (padrao_pedacos padrao : todos_os_padroes) {
                const medidor_pedaco medir = medidor_para(padrao);
                // The loop has no step of its own; `p` moves only by the length just measured, so
                // it ends only when the pieces add up to exactly n bytes.
                for (const unsigned char* p = copia.get(); p < fim;) {
                    // The length is not compared with the table, because a cut can change the
                    // pieces: "a  b" gives "a", " ", " b", but its prefix "a  " ends in one piece
                    // of two spaces.
                    const std::size_t tamanho = medir(p, fim);
                    // Has to be an assertion: with a length of zero `p` would never move and the
                    // loop would not end.
                    ASSERT_GE(tamanho, 1u) << caso.nome << " (" << n << " bytes)";
                    // Checked before `p` advances, so `p` can reach `fim` but not pass it. The
                    // cast is there because the pointer difference is signed; it cannot be
                    // negative here, since the loop runs only while p < fim.
                    ASSERT_LE(tamanho, static_cast<std::size_t>(fim - p))
                        << caso.nome << " (" << n << " bytes)";
                    p += tamanho;
                    // `p == fim` is tested first because `fim` points one past the buffer and must
                    // not be dereferenced.
                    ASSERT_TRUE(p == fim || !continuacao_utf8(*p))
                        << caso.nome << " (" << n << " bytes): pedaço corta um caractere";
                }
            }
        }
    }
}

TEST(pedacos, texto_vazio_nao_tem_pedacos) {
    // With nothing to measure, the result must be an empty list, not a list holding one empty
    // piece.
    for (padrao_pedacos padrao : todos_os_padroes) EXPECT_TRUE(dividir(padrao, "").empty());
}

// Sizes are in bytes, not characters: the piece "½²³" would count as 6. They are returned by
// value, so a caller may pass a temporary string, as the first long-run check does with `espacos +
// "x"`.
std::vector<std::size_t> tamanhos(padrao_pedacos padrao, std::string_view texto) {
    std::vector<std::size_t> saida;
    for (std::string_view p : dividir(padrao, texto)) saida.push_back(p.size());
    return saida;
}

// Runs far longer than any table case (compared by piece sizes, to keep failure messages short):
// the whitespace rules give back exactly one character, and digit groups stay at three.
TEST(pedacos, corridas_longas) {
    // 100000 spaces and an "x" make 100001 bytes. The run keeps 99999 spaces and the last one
    // joins the word as " x", 2 bytes.
    const std::string espacos(100000, ' ');
    EXPECT_EQ(tamanhos(padrao_pedacos::cl100k, espacos + "x"),
              (std::vector<std::size_t>{99999, 2}));
    // With no word after it, the run has nothing to give a space back to and stays whole.
    EXPECT_EQ(tamanhos(padrao_pedacos::o200k, espacos), (std::vector<std::size_t>{100000}));

    std::string texto;
    // Each round adds 4 bytes and ends in a tab, so the last line break is the byte at index
    // 79998, not the last byte of the repeated part. The line-break piece therefore takes 79999
    // bytes.
    for (int i = 0; i < 20000; ++i) texto += " \r\n\t";
    texto += "  fim";
    // \s*[\r\n]+ reaches the last line break; the tab and two spaces after it go to \s+(?!\S)
    // (giving one space back to " fim"). r50k has no line-break rule.
    EXPECT_EQ(tamanhos(padrao_pedacos::cl100k, texto), (std::vector<std::size_t>{79999, 2, 4}));
    EXPECT_EQ(tamanhos(padrao_pedacos::o200k, texto), (std::vector<std::size_t>{79999, 2, 4}));
    // The text has 80000 + 5 bytes. Here the whole whitespace run is one piece less its last
    // space, 80000 + 1 = 80001, and " fim" takes the other 4; the sizes above also add up to
    // 80005: 79999 + 2 + 4.
    EXPECT_EQ(tamanhos(padrao_pedacos::r50k, texto), (std::vector<std::size_t>{80001, 4}));

    // One digit more than a multiple of three, so the groups are 1000 of three and a last one of a
    // single digit: 3 * 1000 + 1 = 3001. Groups are filled from the left, so the short one comes
    // last.
    const std::string digitos(3001, '7');
    std::vector<std::size_t> grupos(1000, 3);
    grupos.push_back(1);
    EXPECT_EQ(tamanhos(padrao_pedacos::o200k, digitos), grupos);
    EXPECT_EQ(tamanhos(padrao_pedacos::cl100k, digitos), grupos);
    // r50k puts no limit on a run of digits, so the whole number is one piece.
    EXPECT_EQ(tamanhos(padrao_pedacos::r50k, digitos), (std::vector<std::size_t>{3001}));
}

// A run of ASCII letters ends exactly at the first byte that is not one, whatever that byte and
// wherever it falls among the eight bytes the scanners look at together.
TEST(pedacos, palavra_ascii_termina_em_cada_byte_que_nao_e_letra) {
    struct corrida {
        const char* letras;
        padrao_pedacos padrao;
    };
    // o200k only for one-case runs: it splits a lower-case letter from a following capital.
    const corrida corridas[] = {
        {"abcdefghijklmnopqrstuvwxyz", padrao_pedacos::r50k},
        {"aBcDeFgHiJkLmNoPqRsTuVwXyZ", padrao_pedacos::cl100k},
        {"zyxwvutsrqponmlkjihgfedcba", padrao_pedacos::o200k},
        {"ZYXWVUTSRQPONMLKJIHGFEDCBA", padrao_pedacos::o200k},
    };
    for (const corrida& c : corridas) {
        for (int b = 0; b < 0x80; ++b) {
            // Setting bit 0x20 folds capitals onto small letters, 'A' 41 to 61, so one range test
            // skips all 52 letters. The neighbours stay outside: '@' 40 becomes 60 and '[' 5B
            // becomes 7B. That leaves 76 bytes to try, NUL among them.
            if ((b | 0x20) >= 'a' && (b | 0x20) <= 'z') continue;
            // From 1 to 17 letters puts the ending byte at every position of an eight-byte group,
            // in the first group, the second and the start of the third. Each run has 26 letters,
            // so taking k of them stays inside the literal.
            for (std::size_t k = 1; k <= 17; ++k) {
                std::string texto(c.letras, k);
                texto += static_cast<char>(b);
                // Letters after the byte make a scanner that overlooks it return a longer piece,
                // and they leave 16 bytes to read beyond it. They must not begin like a
                // contraction: after an apostrophe, an "s" would join the word under o200k, as in
                // "it's", and the first piece would have k + 2 bytes.
                texto += "abcdefghijklmnop";
                const auto pedacos = dividir(c.padrao, texto);
                // Only the first piece matters, as it is the run of letters itself. An assertion
                // stops at the first mismatch instead of repeating it for thousands of
                // combinations. The byte is printed as a number because many of these are control
                // characters.
                ASSERT_EQ(pedacos.front().size(), k) << "byte " << b << " após " << k << " letras";
            }
        }
    }
}

// The text must be valid UTF-8, but a cut or stray byte must not make a scanner read past the end
// or stall: every byte still lands in exactly one piece.
TEST(pedacos, utf8_invalido_nao_passa_do_fim) {
    // Covers characters of two, three and four bytes cut short, continuation bytes with no lead, a
    // sequence above U+10FFFF, bytes that UTF-8 never uses, and a cut character right after a
    // space, where a word could have begun.
    const std::string_view textos[] = {"\xC3",      "a\xE2\x82",        "\xF0\x9F\x98",
                                       "\x80\x80x", "\xF4\x90\x80\x80", "\xFF\xFE",
                                       "ab \xC3",   "\xE2\x80"};
    for (std::string_view texto : textos) {
        // The buffer is again exactly as long as the text. For a lone C3, a scanner that trusted
        // the length promised by the lead byte would read one byte past the allocation, where
        // AddressSanitizer reports it.
        auto copia = std::make_unique<unsigned char[]>(texto.size());
        std::memcpy(copia.get(), texto.data(), texto.size());
        const unsigned char* fim = copia.get() + texto.size();
        for (padrao_pedacos padrao : todos_os_padroes) {
            const medidor_pedaco medir = medidor_para(padrao);
            // The same walk as for the cut texts, but without the character-boundary check, since
            // malformed bytes have no agreed boundaries. What is still required is progress and an
            // exact finish at `fim`.
            for (const unsigned char* p = copia.get(); p < fim;) {
                const std::size_t tamanho = medir(p, fim);
                ASSERT_GE(tamanho, 1u);
                ASSERT_LE(tamanho, static_cast<std::size_t>(fim - p));
                p += tamanho;
            }
        }
    }
}

}  // namespace
}  // namespace vindrel
