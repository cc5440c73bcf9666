// The one rule for reading a text file, shared by the window and the command-line counter:
// - a file that starts with a UTF-16 byte-order mark (FF FE or FE FF) is UTF-16 of that byte
//   order, its mark kept as U+FEFF; an odd last byte or an unpaired surrogate becomes U+FFFD;
// - any other file is strict UTF-8 if the whole of it is, else Latin-1 (every byte the character
//   of the same value); a UTF-8 byte-order mark is kept as U+FEFF;
// - CR LF and a lone CR become LF.
// The text is returned as UTF-8.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "memoria/bloco_grande.h"

namespace vindrel {

// The path does not name a regular file (after following links): a directory, a FIFO, a device,
// a dangling link, a path that no longer exists. what() is "Arquivo inválido.".
class arquivo_invalido : public std::runtime_error {
public:
    arquivo_invalido();
};

// The file could not be opened or read. what() is the cause in Portuguese, a colon, a space and
// the path as given, in UTF-8: "Permissão negada: /home/ana/notas.txt".
class erro_leitura : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decodes bytes by the rule above and returns the text as UTF-8. Works in the buffer it is
// given: pass it with std::move to avoid a copy.
std::string decodificar_texto(std::string bytes);

// Reads the whole file and decodes it by the rule above. Throws arquivo_invalido or erro_leitura.
std::string ler_arquivo_texto(const std::filesystem::path& caminho);

// Reads the file by the same rule in memory bounded by a small multiple of tamanho_bloco,
// whatever the file's size, and hands the text to receber in order, in blocks of at most about
// tamanho_bloco bytes (twice that for Latin-1, one and a half for UTF-16), with `ultimo` true when
// the file ended with that block (it may also end after a block without it). A block is never empty
// and always valid UTF-8 ending on a whole character; the blocks joined are exactly
// ler_arquivo_texto(caminho). A file without a UTF-16 mark is read as UTF-8, so a UTF-8 file is
// read once; when a byte shows that it is not UTF-8, recomecar() is called (at most once): the
// blocks handed on so far are to be forgotten, and they start again from the beginning of the
// file, read as Latin-1. receber and recomecar are called in the calling thread; while receber
// has a block of 64 KiB or more, the next one is read on another thread, into another buffer.
// Throws what ler_arquivo_texto throws; whatever receber or recomecar throws passes through.
// buffers: where the blocks are read, kept from one file to the next by a caller that reads
// several (and then freed with it, not at every file); nullptr: buffers of this call's own.
class buffers_leitura {
private:
    friend void ler_arquivo_texto_em_blocos(const std::filesystem::path&,
                                            const std::function<void(std::string_view, bool)>&,
                                            const std::function<void()>&, std::size_t,
                                            buffers_leitura*);
    bloco_grande entradas_[2], saidas_[2];
};

void ler_arquivo_texto_em_blocos(const std::filesystem::path& caminho,
                                 const std::function<void(std::string_view, bool)>& receber,
                                 const std::function<void()>& recomecar,
                                 std::size_t tamanho_bloco = std::size_t{4} << 20,
                                 buffers_leitura* buffers = nullptr);

}  // namespace vindrel
