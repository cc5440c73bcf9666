// The bench program's corpora, built at run time from text that Debian installs, so the bench
// needs no committed data: English prose (licence texts), C headers, and the translated strings of
// the system's message catalogues (many languages and scripts; Brazilian Portuguese alone).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vindrel::bench {

struct corpus {
    std::string nome;
    std::string origem;  // where the text came from, for the report
    std::string texto;   // valid UTF-8
    std::size_t arquivos = 0;
};

// /usr/share/common-licenses/* then /usr/share/doc/*/copyright, in path order, identical files
// once, until `limite` bytes.
corpus montar_prosa_inglesa(std::size_t limite);

// /usr/include/**/*.h in path order, identical files once, until `limite` bytes.
corpus montar_codigo_fonte(std::size_t limite);

// The translated strings of /usr/share/locale/*/LC_MESSAGES/*.mo, one per line, taking one
// catalogue from each language in turn so that every language contributes, until `limite` bytes.
corpus montar_multilingue(std::size_t limite);

// The translated strings of one GNU gettext catalogue (.mo), without the header entry; plural
// forms become separate strings. Throws std::runtime_error when the data is not a catalogue.
// Brazilian Portuguese: the translated strings of /usr/share/locale/pt_BR/LC_MESSAGES/*.mo, one
// per line, catalogue by catalogue in path order, until `limite` bytes.
corpus montar_portugues(std::size_t limite);

std::vector<std::string_view> extrair_traducoes_mo(std::string_view dados);

}  // namespace vindrel::bench
