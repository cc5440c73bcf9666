#include "encoder/modelos.h"

#include <array>
#include <cstdint>
#include <string>

#include "encoder/codificacao.h"

// The rank tables embedded by dados_embutidos.S; each *_fim marks the end of its table.
#if defined(__ELF__)
#define VINDREL_INTERNO __attribute__((visibility("hidden")))
#else
#define VINDREL_INTERNO
#endif
extern "C" {
VINDREL_INTERNO extern const unsigned char vindrel_ranks_r50k_base[], vindrel_ranks_r50k_base_fim[];
VINDREL_INTERNO extern const unsigned char vindrel_ranks_p50k_base[], vindrel_ranks_p50k_base_fim[];
VINDREL_INTERNO extern const unsigned char vindrel_ranks_cl100k_base[],
    vindrel_ranks_cl100k_base_fim[];
VINDREL_INTERNO extern const unsigned char vindrel_ranks_o200k_base[],
    vindrel_ranks_o200k_base_fim[];
}

namespace vindrel {

modelo_desconhecido::modelo_desconhecido(std::string_view modelo)
    : std::runtime_error("Modelo desconhecido: " + std::string(modelo)) {}

codificacao_desconhecida::codificacao_desconhecida(std::string_view nome)
    : std::runtime_error("Codificação desconhecida: " + std::string(nome)) {}

namespace {

const tabela_modelos tabela{
    // o200k_base
    {"o1", "o200k_base"},
    {"o3", "o200k_base"},
    {"o4-mini", "o200k_base"},
    {"gpt-5", "o200k_base"},
    {"gpt-4.1", "o200k_base"},
    {"gpt-4o", "o200k_base"},
    {"gpt-4o-mini", "o200k_base"},
    {"gpt-4.1-mini", "o200k_base"},
    {"gpt-4.1-nano", "o200k_base"},
    {"gpt-5-mini", "o200k_base"},
    {"gpt-5-nano", "o200k_base"},
    {"gpt-5.1", "o200k_base"},
    {"o1-mini", "o200k_base"},
    {"o3-mini", "o200k_base"},
    {"o3-pro", "o200k_base"},
    {"chatgpt-4o-latest", "o200k_base"},
    // o200k_harmony
    {"gpt-oss-20b", "o200k_harmony"},
    {"gpt-oss-120b", "o200k_harmony"},
    // cl100k_base
    {"gpt-4", "cl100k_base"},
    {"gpt-3.5-turbo", "cl100k_base"},
    {"gpt-3.5", "cl100k_base"},
    {"gpt-35-turbo", "cl100k_base"},
    {"davinci-002", "cl100k_base"},
    {"babbage-002", "cl100k_base"},
    {"text-embedding-ada-002", "cl100k_base"},
    {"text-embedding-3-small", "cl100k_base"},
    {"text-embedding-3-large", "cl100k_base"},
    // p50k_base
    {"text-davinci-003", "p50k_base"},
    {"text-davinci-002", "p50k_base"},
    {"code-davinci-002", "p50k_base"},
    {"code-davinci-001", "p50k_base"},
    {"code-cushman-002", "p50k_base"},
    {"code-cushman-001", "p50k_base"},
    {"davinci-codex", "p50k_base"},
    {"cushman-codex", "p50k_base"},
    // p50k_edit
    {"text-davinci-edit-001", "p50k_edit"},
    {"code-davinci-edit-001", "p50k_edit"},
    // r50k_base
    {"text-davinci-001", "r50k_base"},
    {"text-curie-001", "r50k_base"},
    {"text-babbage-001", "r50k_base"},
    {"text-ada-001", "r50k_base"},
    {"davinci", "r50k_base"},
    {"curie", "r50k_base"},
    {"babbage", "r50k_base"},
    {"ada", "r50k_base"},
    {"text-similarity-davinci-001", "r50k_base"},
    {"text-similarity-curie-001", "r50k_base"},
    {"text-similarity-babbage-001", "r50k_base"},
    {"text-similarity-ada-001", "r50k_base"},
    {"text-search-davinci-doc-001", "r50k_base"},
    {"text-search-curie-doc-001", "r50k_base"},
    {"text-search-babbage-doc-001", "r50k_base"},
    {"text-search-ada-doc-001", "r50k_base"},
    {"code-search-babbage-code-001", "r50k_base"},
    {"code-search-ada-code-001", "r50k_base"},
    // gpt2
    {"gpt2", "gpt2"},
    {"gpt-2", "gpt2"},
};

// Tried in this order when a name is not in the table.
constexpr std::array<entrada_modelo, 17> prefixos{{
    {"o1-", "o200k_base"},
    {"o3-", "o200k_base"},
    {"o4-mini-", "o200k_base"},
    {"gpt-5", "o200k_base"},
    {"gpt-4.5-", "o200k_base"},
    {"gpt-4.1-", "o200k_base"},
    {"chatgpt-4o-", "o200k_base"},
    {"gpt-4o-", "o200k_base"},
    {"gpt-4-", "cl100k_base"},
    {"gpt-3.5-turbo-", "cl100k_base"},
    {"gpt-35-turbo-", "cl100k_base"},
    {"gpt-oss-", "o200k_harmony"},
    {"ft:gpt-4o", "o200k_base"},
    {"ft:gpt-4", "cl100k_base"},
    {"ft:gpt-3.5-turbo", "cl100k_base"},
    {"ft:davinci-002", "cl100k_base"},
    {"ft:babbage-002", "cl100k_base"},
}};

template <const unsigned char* inicio, const unsigned char* fim>
const tabela_ranks& carregar_tabela() {
    static const tabela_ranks tabela(
        inicio, reinterpret_cast<std::uintptr_t>(fim) - reinterpret_cast<std::uintptr_t>(inicio));
    return tabela;
}

}  // namespace

const tabela_modelos* tabela_de_modelos() noexcept {
    return &tabela;
}

std::string_view nome_codificacao_para_modelo(std::string_view modelo) {
    for (const entrada_modelo& e : tabela)
        if (e.modelo == modelo) return e.codificacao;
    for (const entrada_modelo& e : prefixos)
        if (modelo.starts_with(e.modelo)) return e.codificacao;
    throw modelo_desconhecido(modelo);
}

const codificacao& codificacao_para_modelo(std::string_view modelo) {
    return obter_codificacao(nome_codificacao_para_modelo(modelo));
}

const codificacao& obter_codificacao(std::string_view nome) {
    // Each encoding is made on first use (thread-safe local statics); the tables themselves are
    // read in place from the executable.
    if (nome == "cl100k_base") {
        static const codificacao c{
            "cl100k_base",
            carregar_tabela<vindrel_ranks_cl100k_base, vindrel_ranks_cl100k_base_fim>(),
            padrao_pedacos::cl100k};
        return c;
    }
    if (nome == "o200k_base" || nome == "o200k_harmony") {
        // o200k_harmony differs from o200k_base only in special tokens, which are counted as
        // ordinary text here.
        const tabela_ranks& t =
            carregar_tabela<vindrel_ranks_o200k_base, vindrel_ranks_o200k_base_fim>();
        static const codificacao base{"o200k_base", t, padrao_pedacos::o200k};
        static const codificacao harmony{"o200k_harmony", t, padrao_pedacos::o200k};
        return nome == "o200k_base" ? base : harmony;
    }
    if (nome == "p50k_base" || nome == "p50k_edit") {
        const tabela_ranks& t =
            carregar_tabela<vindrel_ranks_p50k_base, vindrel_ranks_p50k_base_fim>();
        static const codificacao base{"p50k_base", t, padrao_pedacos::r50k};
        static const codificacao edit{"p50k_edit", t, padrao_pedacos::r50k};
        return nome == "p50k_base" ? base : edit;
    }
    if (nome == "r50k_base" || nome == "gpt2") {
        const tabela_ranks& t =
            carregar_tabela<vindrel_ranks_r50k_base, vindrel_ranks_r50k_base_fim>();
        static const codificacao base{"r50k_base", t, padrao_pedacos::r50k};
        static const codificacao gpt2{"gpt2", t, padrao_pedacos::r50k};
        return nome == "r50k_base" ? base : gpt2;
    }
    throw codificacao_desconhecida(nome);
}

}  // namespace vindrel
