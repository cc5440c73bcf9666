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
    // The process ends right after the count: the counter's threads and its buffers of
    // megabytes are left for the system to take back at exit, which costs less than taking them
    // apart first (about 2 % of a run that counts a megabyte). Held by a static pointer, so leak
    // checkers see them still reachable.
    static auto* const recursos = new vindrel::recursos_contador;
    return vindrel::executar_contador(argumentos, std::cin, std::cout, std::cerr, recursos);
#endif
}
