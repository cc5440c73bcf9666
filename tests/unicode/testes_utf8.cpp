#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>

#include "unicode/utf8.h"

namespace {

using vindrel::encontrar_utf8_invalido;
using vindrel::encontrar_utf8_invalido_escalar;

// Known answers, each also placed across the 32- and 64-byte seams of the vector check.
TEST(encontrar_utf8_invalido, acha_o_primeiro_byte_invalido) {
    struct caso {
        const char* nome;
        std::string bytes;
        std::size_t invalido;  // in `bytes`; bytes.size() when valid
    };
    const caso casos[] = {
        {"ascii", "abc", 3},
        {"dois bytes", "\xC3\xA9", 2},
        {"tres bytes", "\xE4\xB8\xAD", 3},
        {"quatro bytes", "\xF0\x9F\x98\x80", 4},
        {"maior ponto", "\xF4\x8F\xBF\xBF", 4},
        {"continuacao solta", "a\x80", 1},
        {"C0 longo", "\xC0\x80", 0},
        {"C1 longo", "\xC1\xBF", 0},
        {"E0 longo", "\xE0\x9F\xBF", 0},
        {"surrogate", "\xED\xA0\x80", 0},
        {"F0 longo", "\xF0\x8F\xBF\xBF", 0},
        {"acima de 10FFFF", "\xF4\x90\x80\x80", 0},
        {"F5", "\xF5\x80\x80\x80", 0},
        {"FF", "\xFF", 0},
        {"cortado no fim", "ab\xE4\xB8", 2},
        {"lider sem continuacao",
         "\xC3"
         "a",
         0},
        {"terceiro byte ascii",
         "\xE4\xB8"
         "a",
         0},
        {"quarto byte ascii",
         "\xF0\x9F\x98"
         "a",
         0},
        {"continuacao a mais", "\xC3\xA9\x80", 2},
        {"quinto byte", "\xF0\x9F\x98\x80\x80", 4},
    };
    for (const caso& k : casos) {
        EXPECT_EQ(encontrar_utf8_invalido(k.bytes), k.invalido) << k.nome;
        for (const std::size_t antes : {0, 29, 30, 31, 32, 61, 62, 63, 64, 100}) {
            for (const char* fundo : {"x", "\xC3\xA9"}) {
                std::string prefixo;
                while (prefixo.size() < antes) prefixo += fundo;
                const std::string texto = prefixo + k.bytes + std::string(70, 'z');
                const std::size_t esperado =
                    k.invalido == k.bytes.size() ? texto.size() : prefixo.size() + k.invalido;
                EXPECT_EQ(encontrar_utf8_invalido(texto), esperado) << k.nome << " após " << antes;
                // The text cut right after the case: a valid case then ends the text.
                EXPECT_EQ(encontrar_utf8_invalido(texto.substr(0, prefixo.size() + k.bytes.size())),
                          prefixo.size() + k.invalido)
                    << k.nome << " após " << antes << ", no fim";
            }
        }
    }
}

// Every sequence of four bytes drawn from the values where the rules change (the edges of each
// range of lead and continuation bytes), at places around the seams of the 32-byte vectors: the
// vector check must agree with the one that goes a character at a time.
TEST(encontrar_utf8_invalido, vetores_concordam_com_a_verificacao_simples) {
    const unsigned char bordas[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                    0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                    0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF7, 0xF8, 0xFF};
    std::size_t diferentes = 0;
    for (const std::size_t lugar : {30, 63}) {
        std::string texto(100, 'a');
        for (unsigned char b0 : bordas)
            for (unsigned char b1 : bordas)
                for (unsigned char b2 : bordas)
                    for (unsigned char b3 : bordas) {
                        texto[lugar] = static_cast<char>(b0);
                        texto[lugar + 1] = static_cast<char>(b1);
                        texto[lugar + 2] = static_cast<char>(b2);
                        texto[lugar + 3] = static_cast<char>(b3);
                        for (const std::size_t n : {texto.size(), lugar + 4, lugar + 2}) {
                            const std::string_view v(texto.data(), n);
                            if (encontrar_utf8_invalido(v) != encontrar_utf8_invalido_escalar(v) &&
                                ++diferentes <= 5)
                                ADD_FAILURE()
                                    << "bytes " << int{b0} << " " << int{b1} << " " << int{b2}
                                    << " " << int{b3} << " em " << lugar << ", texto de " << n;
                        }
                    }
    }
    EXPECT_EQ(diferentes, 0u);

    // Texts of whole characters of every length, with a few bytes changed or the end cut.
    std::mt19937_64 sorteio(7);
    const char* caracteres[] = {"a", " ", "\n", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"};
    for (int k = 0; k < 20000; ++k) {
        std::string t;
        const std::size_t n = sorteio() % 300;
        while (t.size() < n) t += caracteres[sorteio() % 6];
        for (int m = static_cast<int>(sorteio() % 3); m > 0 && !t.empty(); --m)
            t[sorteio() % t.size()] = static_cast<char>(sorteio());
        if (sorteio() % 4 == 0 && !t.empty()) t.resize(sorteio() % t.size());
        ASSERT_EQ(encontrar_utf8_invalido(t), encontrar_utf8_invalido_escalar(t)) << k;
    }
}

}  // namespace
