// The one rule for reading a text file, shared by the window and the command-line counter:
// strict UTF-8, else Latin-1; CR LF and a lone CR become LF; a byte-order mark is kept.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace vindrel {

// The path does not name a regular file (after following links): a directory, a FIFO, a device,
// a dangling link, a path that no longer exists. what() is "Arquivo inválido.".
class arquivo_invalido : public std::runtime_error {
public:
    arquivo_invalido();
};

// The file could not be opened or read. what() is a reason in Portuguese naming the cause the
// system reported.
class erro_leitura : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decodes bytes by the rule above and returns the text as UTF-8. Works in the buffer it is
// given: pass it with std::move to avoid a copy.
std::string decodificar_texto(std::string bytes);

// Reads the whole file and decodes it by the rule above. Throws arquivo_invalido or erro_leitura.
std::string ler_arquivo_texto(const std::filesystem::path& caminho);

}  // namespace vindrel
