/*
 * Resolves a model name to an encoding and hands the counting to the encoder, either for a whole
 * text at once or through the contador_fluxo that a contagem_em_fluxo owns. The stream methods
 * only forward to it: esperar_texto before the blocks, acrescentar for each block, concluir for
 * the total.
 */
#include "counting/contagem.h"

#include <algorithm>
#include <utility>

#include "encoder/codificacao.h"
#include "encoder/contagem_paralela.h"
#include "encoder/modelos.h"

namespace vindrel {

std::vector<std::string> listar_modelos_de(std::span<const entrada_modelo> tabela) {
    std::vector<std::string> nomes;
    nomes.reserve(tabela.size());
    for (const entrada_modelo& e : tabela) nomes.emplace_back(e.modelo);
    // std::string compares bytes as unsigned char: for UTF-8 that is code-point order.
    std::sort(nomes.begin(), nomes.end());
    // std::unique drops only equal neighbours, so this relies on the sort above: b, a, b becomes
    // a, b, b and then a, b.
    nomes.erase(std::unique(nomes.begin(), nomes.end()), nomes.end());
    return nomes;
}

std::vector<std::string> listar_modelos_tiktoken() {
    return listar_modelos_de(tabela_de_modelos());
}

namespace {

// The model's encoding, or cl100k_base for a model the encoder does not know.
const codificacao& codificacao_ou_cl100k(std::string_view modelo) {
    try {
        // Only modelo_desconhecido leads to the fallback; any other exception reaches the caller.
        return codificacao_para_modelo(modelo);
    } catch (const modelo_desconhecido&) {
        return obter_codificacao("cl100k_base");
    }
}

}  // namespace

std::size_t contar_tokens(std::string_view texto, std::string_view modelo) {
    return codificacao_ou_cl100k(modelo).contar(texto);
}

contagem_em_fluxo::contagem_em_fluxo(std::string_view modelo)
    : contador_(std::make_unique<contador_fluxo>(codificacao_ou_cl100k(modelo))) {}
contagem_em_fluxo::contagem_em_fluxo(std::unique_ptr<contador_fluxo> contador)
    : contador_(std::move(contador)) {}
contagem_em_fluxo contagem_em_fluxo::de_utf8_valido(std::string_view modelo) {
    return contagem_em_fluxo(
        std::make_unique<contador_fluxo>(codificacao_ou_cl100k(modelo), tamanho_fatia_padrao, 0u,
                                         contador_fluxo::entrada::utf8_valido));
}
// Defaulted here, not in the header, because deleting through the unique_ptr needs the complete
// contador_fluxo.
contagem_em_fluxo::~contagem_em_fluxo() = default;
contagem_em_fluxo::contagem_em_fluxo(contagem_em_fluxo&&) noexcept = default;
// The moved-from object holds a null contador_, so assign it a new counter before calling its
// methods.
contagem_em_fluxo& contagem_em_fluxo::operator=(contagem_em_fluxo&&) noexcept = default;

void contagem_em_fluxo::esperar_texto(std::size_t bytes) {
    contador_->esperar_texto(bytes);
}

void contagem_em_fluxo::acrescentar(std::string_view bloco, bool ultimo) {
    contador_->acrescentar(bloco, ultimo);
}

std::size_t contagem_em_fluxo::concluir() {
    return contador_->concluir();
}

std::string_view codificacao_do_modelo(std::string_view modelo) {
    try {
        return nome_codificacao_para_modelo(modelo);
    } catch (const modelo_desconhecido&) {
        // Must name the same encoding as codificacao_ou_cl100k, or the listing would disagree with
        // the count.
        return "cl100k_base";
    }
}

}  // namespace vindrel
