// The command-line counter, apart from the process entry so tests can run it in-process.
#pragma once

#include <iosfwd>
#include <optional>
#include <span>
#include <string>

#include "counting/contagem.h"
#include "textfile/arquivo_texto.h"

namespace vindrel {

// What the counts of files keep from one file to the next: the reader's buffers, and the counter
// with its threads and what they learnt of words and pairs. Freed with it.
struct recursos_contador {
    buffers_leitura leitura;
    std::string modelo;                         // the counter's
    std::optional<contagem_em_fluxo> contagem;  // none before the first file, or after a failure
};

// Runs vindrel-contar with the given arguments (UTF-8, without the program name). Reads standard
// input from `entrada` when no file is named or a file is "-". Returns the exit status: 0 when
// every input was counted, 1 when one could not be read or counted, 2 for bad usage. Files are
// counted with `recursos` (nullptr: resources of this call's own, freed before it returns).
int executar_contador(std::span<const std::string> argumentos, std::istream& entrada,
                      std::ostream& saida, std::ostream& erros,
                      recursos_contador* recursos = nullptr);

}  // namespace vindrel
