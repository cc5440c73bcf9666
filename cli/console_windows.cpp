// The Windows side of vindrel-contar's entry. Text crosses the console and the command line as
// UTF-16; the conversions to and from our UTF-8 are the window's own (unicode/texto_largo.h), which
// never fail: a unit or byte that is not part of a character becomes U+FFFD.
#include "cli/console_windows.h"

#include <fcntl.h>
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "cli/contador.h"
#include "unicode/texto_largo.h"

namespace {

// The arguments as the user typed them, in Unicode: the narrow argv of the C runtime holds them
// in the ANSI code page, which loses every character outside it.
std::vector<std::string> ler_argumentos() {
    int n = 0;
    std::unique_ptr<wchar_t*, decltype(&LocalFree)> lista(CommandLineToArgvW(GetCommandLineW(), &n),
                                                          &LocalFree);
    if (!lista) throw std::runtime_error("não foi possível ler a linha de comando");
    std::vector<std::string> argumentos;
    for (int i = 1; i < n; ++i) argumentos.push_back(vindrel::utf8_de_wchar(lista.get()[i]));
    return argumentos;
}

bool eh_console(HANDLE h) {
    DWORD modo;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &modo);
}

// Our output is UTF-8. Into a console it goes as UTF-16 (WriteConsoleW), which shows every
// character whatever the console's code page; redirected, it goes as UTF-8 bytes.
class saida_console : public std::streambuf {
public:
    explicit saida_console(HANDLE console) : console_(console) { setp(buffer_, buffer_ + tamanho); }
    ~saida_console() override { sync(); }

protected:
    int_type overflow(int_type c) override {
        if (!descarregar()) return traits_type::eof();
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }
    int sync() override { return descarregar() ? 0 : -1; }

private:
    static constexpr int tamanho = 4096;

    // Writes the whole characters in the buffer; the bytes of one cut by the end of the buffer
    // stay for the next write.
    bool descarregar() {
        const int n = static_cast<int>(pptr() - pbase());
        int inteiros = n;
        int inicio = n;
        while (inicio > 0 && n - inicio < 3 &&
               (static_cast<unsigned char>(buffer_[inicio - 1]) & 0xC0) == 0x80)
            --inicio;
        if (inicio > 0) {
            const unsigned char lider = static_cast<unsigned char>(buffer_[inicio - 1]);
            const int comprimento = lider >= 0xF0 ? 4 : lider >= 0xE0 ? 3 : lider >= 0xC0 ? 2 : 1;
            if (n - (inicio - 1) < comprimento) inteiros = inicio - 1;
        }
        bool ok = true;
        if (inteiros > 0) {
            const std::wstring texto = vindrel::wchar_de_utf8(
                std::string_view(buffer_, static_cast<std::size_t>(inteiros)));
            const wchar_t* p = texto.data();
            DWORD resta = static_cast<DWORD>(texto.size());
            while (resta > 0) {
                DWORD escritos = 0;
                if (!WriteConsoleW(console_, p, resta, &escritos, nullptr) || escritos == 0) {
                    ok = false;
                    break;
                }
                p += escritos;
                resta -= escritos;
            }
        }
        std::memmove(buffer_, buffer_ + inteiros, static_cast<std::size_t>(n - inteiros));
        setp(buffer_, buffer_ + tamanho);
        pbump(n - inteiros);
        return ok;
    }

    HANDLE console_;
    char buffer_[tamanho];
};

// Text typed into a console arrives as UTF-16 (ReadConsoleW) and is handed on as UTF-8; Ctrl+Z
// ends it, as in every Windows console program. The line ends the console gives (CR LF) are
// turned into LF by the reading rule, as for any other input.
class entrada_console : public std::streambuf {
public:
    explicit entrada_console(HANDLE console) : console_(console) {}

protected:
    int_type underflow() override {
        while (!fim_ && gptr() == egptr()) {
            wchar_t largos[4096];
            largos[0] = pendente_;
            const DWORD inicio = pendente_ != 0 ? 1 : 0;
            DWORD lidos = 0;
            if (!ReadConsoleW(console_, largos + inicio, 4096 - inicio, &lidos, nullptr) ||
                lidos == 0)
                fim_ = true;
            DWORD n = inicio + lidos;
            for (DWORD i = inicio; i < n; ++i) {
                if (largos[i] == 0x1A) {
                    n = i;
                    fim_ = true;
                    break;
                }
            }
            // A pair of surrogates cut by the end of the read waits for its second half.
            pendente_ = 0;
            if (!fim_ && n > 0 && largos[n - 1] >= 0xD800 && largos[n - 1] <= 0xDBFF)
                pendente_ = largos[--n];
            texto_ = vindrel::utf8_de_wchar(std::wstring_view(largos, n));
            setg(texto_.data(), texto_.data(), texto_.data() + texto_.size());
        }
        return gptr() == egptr() ? traits_type::eof() : traits_type::to_int_type(*gptr());
    }

private:
    HANDLE console_;
    std::string texto_;
    wchar_t pendente_ = 0;
    bool fim_ = false;
};

}  // namespace

namespace vindrel {

int executar_contador_no_windows() {
    std::vector<std::string> argumentos;
    try {
        argumentos = ler_argumentos();
    } catch (const std::exception& e) {
        std::cerr << "vindrel-contar: " << e.what() << "\n";
        return 1;
    }
    // Standard input is read as bytes: line ends follow our own rule, not the C runtime's.
    _setmode(_fileno(stdin), _O_BINARY);
    const HANDLE h_entrada = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE h_saida = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE h_erros = GetStdHandle(STD_ERROR_HANDLE);
    entrada_console buffer_entrada(h_entrada);
    saida_console buffer_saida(h_saida);
    saida_console buffer_erros(h_erros);
    std::istream console_entrada(&buffer_entrada);
    std::ostream console_saida(&buffer_saida);
    std::ostream console_erros(&buffer_erros);
    console_erros.setf(std::ios::unitbuf);
    return executar_contador(argumentos, eh_console(h_entrada) ? console_entrada : std::cin,
                             eh_console(h_saida) ? console_saida : std::cout,
                             eh_console(h_erros) ? console_erros : std::cerr);
}

}  // namespace vindrel
