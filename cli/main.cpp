// Entry of vindrel-contar, the command-line token counter.
#include <iostream>
#include <string>
#include <vector>

#include "cli/console_windows.h"
#include "cli/contador.h"

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef _WIN32
    return vindrel::executar_contador_no_windows();
#else
    std::vector<std::string> argumentos(argv + 1, argv + argc);
    return vindrel::executar_contador(argumentos, std::cin, std::cout, std::cerr);
#endif
}
