// The encoder's model table: which encoding each OpenAI model name uses.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vindrel {

class codificacao;

struct entrada_modelo {
    std::string_view modelo;
    std::string_view codificacao;
};
using tabela_modelos = std::vector<entrada_modelo>;

// Thrown by codificacao_para_modelo for a name that is neither in the table nor matched by a
// known prefix.
class modelo_desconhecido : public std::runtime_error {
public:
    explicit modelo_desconhecido(std::string_view modelo);
};

// Thrown by obter_codificacao for an encoding name the encoder does not have.
class codificacao_desconhecida : public std::runtime_error {
public:
    explicit codificacao_desconhecida(std::string_view nome);
};

// The exact model names, each once. Never null in this build; callers still handle null, which
// stands for an encoder without a table.
const tabela_modelos* tabela_de_modelos() noexcept;

// Encoding name for a model: exact name first, then the prefix rules.
std::string_view nome_codificacao_para_modelo(std::string_view modelo);

// The encoding for a model (loaded on first use).
const codificacao& codificacao_para_modelo(std::string_view modelo);

// An encoding by name: r50k_base, gpt2, p50k_base, p50k_edit, cl100k_base, o200k_base,
// o200k_harmony. Loaded on first use; later calls return the same object.
const codificacao& obter_codificacao(std::string_view nome);

}  // namespace vindrel
