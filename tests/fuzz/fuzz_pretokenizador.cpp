// The pre-tokenizer, differential: arbitrary valid UTF-8 split by each of the three patterns gives
// the same pieces as PCRE2 running tiktoken's own regex, and the pieces, none empty, lie end to end
// over the whole text.
//
// PCRE2 (Debian 12's 10.42) knows Unicode 14; our tables are newer. A character that PCRE2 calls
// unassigned is therefore replaced, before the comparison, by U+0378, unassigned in every version:
// what PCRE2 cannot judge is not compared, and unassigned characters are still in the texts.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "encoder/pretokenizador.h"
#include "tests/fuzz/comum.h"
#include "tests/pretokenizador/regex_pcre2.h"
#include "unicode/texto_largo.h"

namespace vindrel::fuzz {
namespace {

constexpr std::size_t limite = 8192;  // PCRE2 backtracks: longer texts would only slow the run

struct estado {
    std::vector<bool> nao_atribuido = std::vector<bool>(0x110000);
    std::vector<std::unique_ptr<regex_pcre2>> regex;
};

estado& obter_estado() {
    static estado e = [] {
        estado novo;
        regex_pcre2 cn(R"((\p{Cn}))");
        for (char32_t c = 0; c <= 0x10FFFF; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            std::string s;
            anexar(s, c);
            novo.nao_atribuido[c] = cn.grupo_no_inicio(s) == 1;
        }
        for (const padrao_tiktoken& p : padroes)
            novo.regex.push_back(std::make_unique<regex_pcre2>(para_pcre2(p.regex)));
        return novo;
    }();
    return e;
}

// Characters that PCRE2 does not know become U+0378.
std::string so_o_que_o_pcre2_conhece(std::string_view texto) {
    const estado& e = obter_estado();
    std::string saida;
    char32_t c;
    for (std::size_t i = 0; i < texto.size();) {
        const std::size_t n = decodificar_um(texto, i, c);
        if (e.nao_atribuido[c])
            anexar(saida, 0x378);
        else
            saida.append(texto.substr(i, n));
        i += n;
    }
    return saida;
}

std::string descrever(const std::vector<std::string_view>& pedacos) {
    std::string s;
    for (std::size_t i = 0; i < pedacos.size() && i < 40; ++i)
        s += " [" + em_hex(pedacos[i], 24) + "]";
    if (pedacos.size() > 40) s += " ...";
    return s;
}

}  // namespace
}  // namespace vindrel::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vindrel::fuzz::obter_estado();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    using namespace vindrel;
    using namespace vindrel::fuzz;
    if (tamanho > limite) return -1;  // not added to the corpus
    const std::string_view bytes(reinterpret_cast<const char*>(dados), tamanho);
    const std::string texto = so_o_que_o_pcre2_conhece(utf8_de_wchar(wchar_de_utf8(bytes)));
    estado& e = obter_estado();
    for (std::size_t k = 0; k < std::size(padroes); ++k) {
        const auto nossos = dividir_em_pedacos(padroes[k].padrao, texto);
        const char* fim_anterior = texto.data();
        for (std::string_view p : nossos) {
            if (p.empty() || p.data() != fim_anterior)
                acusar(std::string(padroes[k].nome) + ": pedaço vazio ou fora do lugar; texto " +
                       em_hex(texto) + "\n  pedaços:" + descrever(nossos));
            fim_anterior = p.data() + p.size();
        }
        if (fim_anterior != texto.data() + texto.size())
            acusar(std::string(padroes[k].nome) + ": os pedaços não cobrem o texto " +
                   em_hex(texto));
        std::vector<std::string_view> esperados;
        try {
            esperados = e.regex[k]->dividir(texto);
        } catch (const std::runtime_error&) {
            continue;  // PCRE2 gave up (match limit): no answer to compare with
        }
        if (nossos != esperados)
            acusar(std::string(padroes[k].nome) + ": texto " + em_hex(texto, 400) +
                   "\n  nossos:" + descrever(nossos) + "\n  PCRE2: " + descrever(esperados));
    }
    return 0;
}
