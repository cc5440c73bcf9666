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

// The same, one character at a time: what the vector check above falls back to, kept apart so
// that tests can compare the two.
std::size_t encontrar_utf8_invalido_escalar(std::string_view texto) noexcept;

inline bool utf8_valido(std::string_view texto) noexcept {
    return encontrar_utf8_invalido(texto) == texto.size();
}

// Bytes of the UTF-8 form of a Unicode scalar value.
inline std::size_t tamanho_utf8(char32_t ponto) noexcept {
    return ponto < 0x80 ? 1 : ponto < 0x800 ? 2 : ponto < 0x10000 ? 3 : 4;
}

// Writes the UTF-8 form of a Unicode scalar value at destino; returns the end of what it wrote.
char* escrever_utf8(char* destino, char32_t ponto) noexcept;

inline void anexar_utf8(std::string& destino, char32_t ponto) {
    char bytes[4];
    destino.append(bytes, escrever_utf8(bytes, ponto));
}

}  // namespace vindrel
