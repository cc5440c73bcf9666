// Strict UTF-8 checking, shared by the encoder (which refuses invalid input) and by the text-file
// reader (which falls back to Latin-1 when a file is not valid UTF-8).
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vindrel {

// Thrown when the encoder is given bytes that are not valid UTF-8.
class erro_utf8 : public std::runtime_error {
public:
    explicit erro_utf8(std::size_t posicao);
    std::size_t posicao() const noexcept { return posicao_; }

private:
    std::size_t posicao_;
};

// Offset of the first byte that does not start a valid UTF-8 sequence, or texto.size() when the
// whole text is valid. Strict: no overlong forms, no encoded surrogates, nothing above U+10FFFF,
// no truncated sequence at the end.
std::size_t encontrar_utf8_invalido(std::string_view texto) noexcept;

inline bool utf8_valido(std::string_view texto) noexcept {
    return encontrar_utf8_invalido(texto) == texto.size();
}

// Appends the UTF-8 form of a code point (which must be a Unicode scalar value).
void anexar_utf8(std::string& destino, char32_t ponto);

}  // namespace vindrel
