// Entry of vindrel-contar, the command-line token counter.
#include <iostream>
#include <string>
#include <vector>

#include "cli/contador.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    // Standard input is read as bytes: line ends follow our own rule, not the C runtime's.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    std::vector<std::string> argumentos(argv + 1, argv + argc);
    return vindrel::executar_contador(argumentos, std::cin, std::cout, std::cerr);
}
