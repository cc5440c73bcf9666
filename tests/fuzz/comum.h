// What the fuzz targets share: how a finding is reported, and plain, deliberately simple UTF-8
// routines written apart from the program's own, to check it against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace vindrel::fuzz {

constexpr char32_t substituto = 0xFFFD;

// Reports a wrong result and aborts: libFuzzer then saves the input as a crash, and
// scripts/fuzz.sh prints it.
[[noreturn]] inline void acusar(const std::string& o_que) {
    std::fprintf(stderr, "\n==vindrel== ERRO: %s\n", o_que.c_str());
    std::abort();
}

// At most `limite` bytes of a text in hex, for messages.
inline std::string em_hex(std::string_view bytes, std::size_t limite = 96) {
    static const char digitos[] = "0123456789abcdef";
    std::string saida;
    for (std::size_t i = 0; i < bytes.size() && i < limite; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        saida += digitos[b >> 4];
        saida += digitos[b & 15];
    }
    if (bytes.size() > limite) saida += "... (" + std::to_string(bytes.size()) + " bytes)";
    return saida;
}

// The scalar value of the UTF-8 sequence at b[i], by the definition (Unicode, table 3-7): lead
// byte, then continuation bytes in the ranges the lead allows. Returns the length of the sequence,
// 0 if no valid one starts there.
inline std::size_t decodificar_um(std::string_view b, std::size_t i, char32_t& ponto) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(b[k]); };
    const unsigned char c = byte(i);
    std::size_t n;
    unsigned char baixo = 0x80, alto = 0xBF;
    if (c <= 0x7F) {
        ponto = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        ponto = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        ponto = c & 0x0F;
        if (c == 0xE0) baixo = 0xA0;
        if (c == 0xED) alto = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        ponto = c & 0x07;
        if (c == 0xF0) baixo = 0x90;
        if (c == 0xF4) alto = 0x8F;
    } else {
        return 0;
    }
    if (i + n > b.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const unsigned char d = byte(i + k);
        if (d < (k == 1 ? baixo : 0x80) || d > (k == 1 ? alto : 0xBF)) return 0;
        ponto = (ponto << 6) | (d & 0x3F);
    }
    return n;
}

// Offset of the first byte where no valid UTF-8 sequence starts, or b.size().
inline std::size_t primeiro_invalido(std::string_view b) {
    char32_t ponto;
    for (std::size_t i = 0; i < b.size();) {
        const std::size_t n = decodificar_um(b, i, ponto);
        if (n == 0) return i;
        i += n;
    }
    return b.size();
}

inline bool valido(std::string_view b) {
    return primeiro_invalido(b) == b.size();
}

// Appends the UTF-8 form of a scalar value.
inline void anexar(std::string& s, char32_t c) {
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A folder of this process's own under the system's temporary folder, made on first use and
// removed at exit, for the targets that read real files.
inline const std::filesystem::path& pasta_de_teste() {
    static const std::filesystem::path pasta = [] {
        std::string modelo =
            (std::filesystem::temp_directory_path() / "vindrel-fuzz-XXXXXX").string();
        if (mkdtemp(modelo.data()) == nullptr) acusar("mkdtemp falhou");
        return std::filesystem::path(modelo);
    }();
    static const bool remover_no_fim = [] {
        std::atexit([] {
            std::error_code erro;
            std::filesystem::remove_all(pasta, erro);
        });
        return true;
    }();
    (void)remover_no_fim;
    return pasta;
}

// Writes bytes as the whole content of a file; any failure is a finding.
inline void gravar(const std::filesystem::path& caminho, std::string_view bytes) {
    std::FILE* f = std::fopen(caminho.c_str(), "wb");
    if (f == nullptr) acusar("não foi possível criar " + caminho.string());
    const bool escrito = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !escrito) acusar("não foi possível gravar " + caminho.string());
}

}  // namespace vindrel::fuzz
