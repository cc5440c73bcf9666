#include "counting/contagem.h"

#include <algorithm>

#include "encoder/codificacao.h"

namespace vindrel {

std::vector<std::string> listar_modelos_de(const tabela_modelos* tabela) {
    std::vector<std::string> nomes;
    if (!tabela) return nomes;
    nomes.reserve(tabela->size());
    for (const entrada_modelo& e : *tabela) nomes.emplace_back(e.modelo);
    // std::string compares bytes as unsigned char: for UTF-8 that is code-point order.
    std::sort(nomes.begin(), nomes.end());
    nomes.erase(std::unique(nomes.begin(), nomes.end()), nomes.end());
    return nomes;
}

std::vector<std::string> listar_modelos_tiktoken() {
    return listar_modelos_de(tabela_de_modelos());
}

std::size_t contar_tokens(std::string_view texto, std::string_view modelo) {
    const codificacao* c;
    try {
        c = &codificacao_para_modelo(modelo);
    } catch (const modelo_desconhecido&) {
        c = &obter_codificacao("cl100k_base");
    }
    return c->contar(texto);
}

std::string_view codificacao_do_modelo(std::string_view modelo) {
    try {
        return nome_codificacao_para_modelo(modelo);
    } catch (const modelo_desconhecido&) {
        return "cl100k_base";
    }
}

}  // namespace vindrel
