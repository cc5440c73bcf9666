// PCRE2 running the split patterns of tiktoken, as an independent backtracking engine to check
// the pre-tokenizer against (tests and fuzzing only). PCRE2 differs from the Rust regex engine
// inside tiktoken in one way that matters: under PCRE2_UCP, \s also matches U+180E, which has not
// been White_Space since Unicode 6.3, so para_pcre2() spells \s out as the White_Space list.
#pragma once

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "encoder/pretokenizador.h"

namespace vindrel {

// White_Space (unchanged since Unicode 6.3), as a PCRE2 class body.
inline constexpr std::string_view brancos_pcre2 =
    R"(\t\n\x{0B}\f\r\x{20}\x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})";

// \s, \S and [^\s...] rewritten with the White_Space list.
inline std::string para_pcre2(std::string_view padrao) {
    std::string saida;
    for (std::size_t i = 0; i < padrao.size();) {
        const std::string_view resto = padrao.substr(i);
        if (resto.starts_with(R"([^\s)")) {
            saida += "[^";
            saida += brancos_pcre2;
            i += 4;
        } else if (resto.starts_with(R"(\s)")) {
            saida += "[";
            saida += brancos_pcre2;
            saida += "]";
            i += 2;
        } else if (resto.starts_with(R"(\S)")) {
            saida += "[^";
            saida += brancos_pcre2;
            saida += "]";
            i += 2;
        } else {
            saida += padrao[i++];
        }
    }
    return saida;
}

class regex_pcre2 {
public:
    explicit regex_pcre2(const std::string& padrao) {
        int erro = 0;
        PCRE2_SIZE posicao = 0;
        codigo_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(padrao.data()), padrao.size(),
                                PCRE2_UTF | PCRE2_UCP, &erro, &posicao, nullptr);
        if (!codigo_) {
            PCRE2_UCHAR mensagem[256];
            pcre2_get_error_message(erro, mensagem, sizeof mensagem);
            throw std::runtime_error("PCRE2 recusou o padrão na posição " +
                                     std::to_string(posicao) + ": " +
                                     reinterpret_cast<const char*>(mensagem));
        }
        dados_ = pcre2_match_data_create_from_pattern(codigo_, nullptr);
    }
    ~regex_pcre2() {
        pcre2_match_data_free(dados_);
        pcre2_code_free(codigo_);
    }
    regex_pcre2(const regex_pcre2&) = delete;
    regex_pcre2& operator=(const regex_pcre2&) = delete;

    // Number of the capture group that matched at the start of `texto`; 0 for none.
    int grupo_no_inicio(std::string_view texto) {
        const int r = casar(texto, 0, PCRE2_ANCHORED);
        return r > 1 ? r - 1 : 0;
    }

    // Successive matches, as tiktoken collects them. Text skipped between matches, or an empty
    // match, shows up as a marker piece, so it cannot go unnoticed.
    std::vector<std::string_view> dividir(std::string_view texto) {
        std::vector<std::string_view> pedacos;
        for (std::size_t p = 0; p < texto.size();) {
            if (casar(texto, p, 0) <= 0) {
                pedacos.emplace_back("<nenhum casamento>");
                break;
            }
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(dados_);
            if (ov[0] != p) pedacos.emplace_back("<texto pulado>");
            if (ov[1] <= p) {
                pedacos.emplace_back("<casamento vazio>");
                break;
            }
            pedacos.push_back(texto.substr(ov[0], ov[1] - ov[0]));
            p = ov[1];
        }
        return pedacos;
    }

private:
    // A failure of the engine itself (its match limit reached, say) is no answer at all, never a
    // "no match".
    int casar(std::string_view texto, std::size_t inicio, std::uint32_t opcoes) {
        const int r = pcre2_match(codigo_, reinterpret_cast<PCRE2_SPTR>(texto.data()), texto.size(),
                                  inicio, opcoes, dados_, nullptr);
        if (r < 0 && r != PCRE2_ERROR_NOMATCH)
            throw std::runtime_error("PCRE2 falhou (código " + std::to_string(r) + ")");
        return r;
    }

    pcre2_code* codigo_ = nullptr;
    pcre2_match_data* dados_ = nullptr;
};

struct padrao_tiktoken {
    const char* nome;
    padrao_pedacos padrao;
    const char* regex;  // as tiktoken 1.0.22 has it
};

inline constexpr padrao_tiktoken padroes[] = {
    {"r50k", padrao_pedacos::r50k,
     R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)"},
    {"cl100k", padrao_pedacos::cl100k,
     R"((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)"},
    {"o200k", padrao_pedacos::o200k,
     R"([^\r\n\p{L}\p{N}]?[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]*[\p{Ll}\p{Lm}\p{Lo}\p{M}]+(?i:'s|'t|'re|'ve|'m|'ll|'d)?|[^\r\n\p{L}\p{N}]?[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]+[\p{Ll}\p{Lm}\p{Lo}\p{M}]*(?i:'s|'t|'re|'ve|'m|'ll|'d)?|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n/]*|\s*[\r\n]+|\s+(?!\S)|\s+)"},
};

}  // namespace vindrel
