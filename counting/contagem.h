// The counting core that the window and the command-line counter use: the list of model names and
// the token count of a text. The only code that talks to the encoder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "encoder/modelos.h"

namespace vindrel {

// Model names the encoder knows, sorted by code point (byte order of UTF-8); empty when the
// encoder offers no model table.
std::vector<std::string> listar_modelos_tiktoken();

// The same, from a given table (nullptr: no table). listar_modelos_tiktoken() passes the
// encoder's own table; tests pass their own.
std::vector<std::string> listar_modelos_de(const tabela_modelos* tabela);

// Number of tokens that the model's encoding yields for texto (UTF-8). A model name the encoder
// does not recognise is counted with cl100k_base. Other failures (invalid UTF-8, out of memory)
// propagate as exceptions.
std::size_t contar_tokens(std::string_view texto, std::string_view modelo = "gpt-3.5-turbo");

// Name of the encoding contar_tokens counts with for this model: "cl100k_base" for a name the
// encoder does not recognise.
std::string_view codificacao_do_modelo(std::string_view modelo);

}  // namespace vindrel
