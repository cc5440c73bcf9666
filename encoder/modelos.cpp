/*
 * Resolves a model name to an encoding name, and an encoding name to a ready encoding object. A
 * model name goes through the exact table and then the prefix rules; the resulting string is
 * looked up in a registry generated from codificacoes.def, whose entry calls the function that
 * builds that encoding. The only state is in function-local statics, filled on first request, so
 * looking up names or listing them loads no rank table. Names are compared byte for byte, case
 * included, and a name that matches nothing ends in an exception.
 */
#include "encoder/modelos.h"

#include <array>
#include <cstdint>
#include <string>

#include "encoder/codificacao.h"

// The rank tables embedded by dados_embutidos.S, one per rank file of codificacoes.def; each
// *_fim marks the end of its table.
#if defined(__ELF__)
#define VINDREL_INTERNO __attribute__((visibility("hidden")))
#else
#define VINDREL_INTERNO
#endif
extern "C" {
// Only the addresses of these symbols are used, so the arrays need no bound. The sha256 argument
// is ignored in this expansion.
#define VINDREL_DADOS(arquivo, sha256)                                    \
    VINDREL_INTERNO extern const unsigned char vindrel_ranks_##arquivo[], \
        vindrel_ranks_##arquivo##_fim[];
#include "encoder/codificacoes.def"
}

namespace vindrel {

// The view is copied into a std::string to build the message, so the exception stays valid after
// the caller's name is gone.
modelo_desconhecido::modelo_desconhecido(std::string_view modelo)
    : std::runtime_error("Modelo desconhecido: " + std::string(modelo)) {}

codificacao_desconhecida::codificacao_desconhecida(std::string_view nome)
    : std::runtime_error("Codificação desconhecida: " + std::string(nome)) {}

namespace {

// The encoding column is plain text resolved at run time: a name here or in prefixos that
// codificacoes.def lacks would still compile, and then make codificacao_para_modelo throw
// codificacao_desconhecida.
constexpr entrada_modelo tabela[]{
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

// The symbol addresses are the template arguments, so encodings naming the same rank file reach
// the same instantiation, and with it the same static table.
template <const unsigned char* inicio, const unsigned char* fim>
const tabela_ranks& carregar_tabela() {
    // The size is taken between integers because start and end are declared as separate arrays,
    // and subtracting pointers into different arrays is undefined. A start at 0x1000 and an end at
    // 0x1400 give 1024 bytes.
    static const tabela_ranks ranks(
        inicio, reinterpret_cast<std::uintptr_t>(fim) - reinterpret_cast<std::uintptr_t>(inicio));
    // The table is complete before the codificacao that asked for it, so at exit it is destroyed
    // after it and the reference held meanwhile stays good.
    return ranks;
}

// Each encoding is made on first use (thread-safe local statics). Encodings that share a rank
// file share its table, which is read in place from the executable.
#define VINDREL_CODIFICACAO(nome, arquivo, padrao, especiais)                                 \
    const codificacao& fazer_##nome() {                                                       \
        static const codificacao c{                                                           \
            #nome, carregar_tabela<vindrel_ranks_##arquivo, vindrel_ranks_##arquivo##_fim>(), \
            padrao_pedacos::padrao};                                                          \
        return c;                                                                             \
    }
#include "encoder/codificacoes.def"

// The table obter_codificacao looks names up in, in the order of codificacoes.def.
struct registro_codificacao {
    std::string_view nome;
    // A function pointer, not a reference to the object, lets the registry be a compile-time
    // constant that builds no encoding.
    const codificacao& (*fazer)();
};
constexpr registro_codificacao codificacoes[]{
#define VINDREL_CODIFICACAO(nome, arquivo, padrao, especiais) {#nome, &fazer_##nome},
#include "encoder/codificacoes.def"
};

// The names are copied out because a span needs them contiguous, while the registry interleaves
// them with function pointers.
constexpr auto nomes = [] {
    std::array<std::string_view, std::size(codificacoes)> n{};
    for (std::size_t i = 0; i < n.size(); ++i) n[i] = codificacoes[i].nome;
    return n;
}();

}  // namespace

std::span<const entrada_modelo> tabela_de_modelos() noexcept {
    return tabela;
}

// The returned view points at a string literal, so it outlives the argument.
std::string_view nome_codificacao_para_modelo(std::string_view modelo) {
    for (const entrada_modelo& e : tabela)
        if (e.modelo == modelo) return e.codificacao;
    // The first match wins, so a longer prefix must precede a shorter one that it extends:
    // "ft:gpt-4o-mini" meets "ft:gpt-4o" and gets o200k_base, but with "ft:gpt-4" first it would
    // get cl100k_base.
    for (const entrada_modelo& e : prefixos)
        if (modelo.starts_with(e.modelo)) return e.codificacao;
    throw modelo_desconhecido(modelo);
}

const codificacao& codificacao_para_modelo(std::string_view modelo) {
    return obter_codificacao(nome_codificacao_para_modelo(modelo));
}

std::span<const std::string_view> nomes_codificacoes() noexcept {
    return nomes;
}

const codificacao& obter_codificacao(std::string_view nome) {
    // Only the matching entry's function runs, so asking for one encoding leaves the others
    // unbuilt.
    for (const registro_codificacao& r : codificacoes)
        if (r.nome == nome) return r.fazer();
    throw codificacao_desconhecida(nome);
}

}  // namespace vindrel
