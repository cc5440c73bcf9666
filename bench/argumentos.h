// The command-line loop shared by the benchmark programs.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// Calls tratar(argumento, valor) for each argument in turn; valor() takes the argument after it as
// the option's value, and throws std::invalid_argument when there is none.
template <class Tratar>
void ler_argumentos(int argc, char** argv, Tratar&& tratar) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        auto valor = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument("falta o valor de " + std::string(a));
            return argv[++i];
        };
        tratar(a, valor);
    }
}
