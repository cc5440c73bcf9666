// The encoder's model table: which encoding each OpenAI model name uses.
#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vindrel {

class codificacao;

struct entrada_modelo {
    std::string_view modelo;
    std::string_view codificacao;
};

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

// The exact model names, each once. An empty span would stand for an encoder without a model
// table; this build always has one.
std::span<const entrada_modelo> tabela_de_modelos() noexcept;

// Encoding name for a model: exact name first, then the prefix rules.
std::string_view nome_codificacao_para_modelo(std::string_view modelo);

// The encoding for a model (loaded on first use).
const codificacao& codificacao_para_modelo(std::string_view modelo);

// The names of the encodings this encoder has (encoder/codificacoes.def), each once, in that
// file's order: r50k_base, gpt2, p50k_base, p50k_edit, cl100k_base, o200k_base, o200k_harmony.
std::span<const std::string_view> nomes_codificacoes() noexcept;

// An encoding by one of those names. Loaded on first use; later calls return the same object.
// Throws codificacao_desconhecida for any other name.
const codificacao& obter_codificacao(std::string_view nome);

}  // namespace vindrel
