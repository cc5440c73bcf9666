// The counting core that the window and the command-line counter use: the list of model names and
// the token count of a text. The only code that talks to the encoder.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <memory>

namespace vindrel {

// The encoder's own types, known here by name only: callers of this header need nothing else of
// the encoder.
class contador_fluxo;
struct entrada_modelo;

// Model names the encoder knows, sorted by code point (byte order of UTF-8); empty when the
// encoder offers no model table.
std::vector<std::string> listar_modelos_tiktoken();

// The same, from a given table (empty: no table). listar_modelos_tiktoken() passes the encoder's
// own table; tests pass their own.
std::vector<std::string> listar_modelos_de(std::span<const entrada_modelo> tabela);

// Number of tokens that the model's encoding yields for texto (UTF-8). A model name the encoder
// does not recognise is counted with cl100k_base. Other failures (invalid UTF-8, out of memory)
// propagate as exceptions.
std::size_t contar_tokens(std::string_view texto, std::string_view modelo = "gpt-3.5-turbo");

// The same count for a text that arrives in blocks (a file read a part at a time), cut anywhere,
// even inside a character: concluir() returns contar_tokens() of the concatenation of the blocks,
// in memory that does not grow with the length of the text. Same model fallback; invalid UTF-8
// throws erro_utf8 (position in the whole text) from acrescentar() or concluir().
class contagem_em_fluxo {
public:
    explicit contagem_em_fluxo(std::string_view modelo = "gpt-3.5-turbo");

    // The same for a text already checked to be valid UTF-8 (the blocks joined), as the file
    // reader's is: the count does not check it a second time. Other bytes must not be given to it.
    static contagem_em_fluxo de_utf8_valido(std::string_view modelo);

    ~contagem_em_fluxo();
    contagem_em_fluxo(contagem_em_fluxo&&) noexcept;
    contagem_em_fluxo& operator=(contagem_em_fluxo&&) noexcept;

    // How many bytes are coming, when known (a file's size): a long text then gets its threads
    // ready while its first block is read. The count is the same without it.
    void esperar_texto(std::size_t bytes);
    // ultimo: no block follows before concluir() (the count is the same either way; the last
    // block is then not copied).
    void acrescentar(std::string_view bloco, bool ultimo = false);
    std::size_t concluir();

private:
    explicit contagem_em_fluxo(std::unique_ptr<contador_fluxo> contador);

    std::unique_ptr<contador_fluxo> contador_;
};

// Name of the encoding contar_tokens counts with for this model: "cl100k_base" for a name the
// encoder does not recognise.
std::string_view codificacao_do_modelo(std::string_view modelo);

}  // namespace vindrel
