// The pre-tokenizer: splits a text into the pieces that byte-pair merging works on, exactly as
// OpenAI's split patterns do under a backtracking regex engine. Written by hand as a scanner over
// UTF-8: no regex engine, no allocation.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace vindrel {

enum class padrao_pedacos { r50k, cl100k, o200k };

// Each function returns the length in bytes of the piece that starts at `inicio` (inicio < fim).
// The text must be valid UTF-8 (callers check it first); the result is >= 1 and never splits a
// character.
std::size_t medir_pedaco_r50k(const unsigned char* inicio, const unsigned char* fim) noexcept;
std::size_t medir_pedaco_cl100k(const unsigned char* inicio, const unsigned char* fim) noexcept;
std::size_t medir_pedaco_o200k(const unsigned char* inicio, const unsigned char* fim) noexcept;

using medidor_pedaco = std::size_t (*)(const unsigned char*, const unsigned char*) noexcept;
medidor_pedaco medidor_para(padrao_pedacos padrao) noexcept;

// All pieces of a valid UTF-8 text, in order (for tests and tools; the encoder loops itself).
std::vector<std::string_view> dividir_em_pedacos(padrao_pedacos padrao, std::string_view texto);

}  // namespace vindrel
