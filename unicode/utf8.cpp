#include "unicode/utf8.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace vindrel {

erro_utf8::erro_utf8(std::size_t posicao)
    : std::runtime_error("O texto não é UTF-8 válido (byte inválido na posição " +
                         std::to_string(posicao) + ")."),
      posicao_(posicao) {}

std::size_t encontrar_utf8_invalido(std::string_view texto) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(texto.data());
    const std::size_t n = texto.size();
    std::size_t i = 0;
    while (i < n) {
        // ASCII runs are the common case: skip them eight bytes at a time, and up to the first
        // byte that is not ASCII in the last eight (an accented word's letters before its accent).
        while (i + 8 <= n) {
            std::uint64_t bloco;
            std::memcpy(&bloco, p + i, 8);
            if (const std::uint64_t altos = bloco & 0x8080808080808080ull) {
                // The word was loaded little-endian: its lowest set bit is in the first byte.
                if constexpr (std::endian::native == std::endian::little)
                    i += static_cast<std::size_t>(std::countr_zero(altos)) / 8;
                break;
            }
            i += 8;
        }
        if (i >= n) break;
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Ranges of the second byte that keep the sequence well-formed (Unicode table 3-7).
        unsigned char min2 = 0x80, max2 = 0xBF;
        std::size_t tamanho;
        if (c >= 0xC2 && c <= 0xDF) {
            tamanho = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            tamanho = 3;
            if (c == 0xE0)
                min2 = 0xA0;  // overlong
            else if (c == 0xED)
                max2 = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            tamanho = 4;
            if (c == 0xF0)
                min2 = 0x90;  // overlong
            else if (c == 0xF4)
                max2 = 0x8F;  // above U+10FFFF
        } else {
            return i;
        }
        if (i + tamanho > n) return i;
        if (p[i + 1] < min2 || p[i + 1] > max2) return i;
        for (std::size_t k = 2; k < tamanho; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return i;
        i += tamanho;
    }
    return n;
}

char* escrever_utf8(char* destino, char32_t ponto) noexcept {
    if (ponto < 0x80) {
        *destino++ = static_cast<char>(ponto);
    } else if (ponto < 0x800) {
        *destino++ = static_cast<char>(0xC0 | (ponto >> 6));
        *destino++ = static_cast<char>(0x80 | (ponto & 0x3F));
    } else if (ponto < 0x10000) {
        *destino++ = static_cast<char>(0xE0 | (ponto >> 12));
        *destino++ = static_cast<char>(0x80 | ((ponto >> 6) & 0x3F));
        *destino++ = static_cast<char>(0x80 | (ponto & 0x3F));
    } else {
        *destino++ = static_cast<char>(0xF0 | (ponto >> 18));
        *destino++ = static_cast<char>(0x80 | ((ponto >> 12) & 0x3F));
        *destino++ = static_cast<char>(0x80 | ((ponto >> 6) & 0x3F));
        *destino++ = static_cast<char>(0x80 | (ponto & 0x3F));
    }
    return destino;
}

}  // namespace vindrel
