// The command-line counter, apart from the process entry so tests can run it in-process.
#pragma once

#include <iosfwd>
#include <span>
#include <string>

namespace vindrel {

// Runs vindrel-contar with the given arguments (UTF-8, without the program name). Reads standard
// input from `entrada` when no file is named or a file is "-". Returns the exit status: 0 when
// every input was counted, 1 when one could not be read or counted, 2 for bad usage.
int executar_contador(std::span<const std::string> argumentos, std::istream& entrada,
                      std::ostream& saida, std::ostream& erros);

}  // namespace vindrel
