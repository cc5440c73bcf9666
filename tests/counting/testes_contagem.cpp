#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "counting/contagem.h"
#include "encoder/codificacao.h"
#include "encoder/modelos.h"
#include "unicode/utf8.h"

namespace vindrel {
namespace {

TEST(ListarModelos, OrdemDePontoDeCodigoSemRepeticao) {
    // Upper case before lower case, "-" before "." before digits, accented letters after ASCII;
    // a name given twice is listed once; nothing is changed.
    const std::vector<entrada_modelo> tabela{
        {"gpt-4o", "o200k_base"}, {"gpt-4", "cl100k_base"}, {"gpt-4.1", "o200k_base"},
        {"Gpt-9", "cl100k_base"}, {"gpt-40", "x"},          {"gpt-4", "cl100k_base"},
        {"ágil", "r50k_base"},    {"zeta", "r50k_base"},    {"gpt-4-", "x"}};
    const std::vector<std::string> esperado{"Gpt-9",  "gpt-4",  "gpt-4-", "gpt-4.1",
                                            "gpt-40", "gpt-4o", "zeta",   "ágil"};
    EXPECT_EQ(listar_modelos_de(tabela), esperado);
}

TEST(ListarModelos, SemTabelaListaVazia) {
    EXPECT_TRUE(listar_modelos_de({}).empty());
}

TEST(ListarModelos, ListaDoCodificadorOrdenadaECompleta) {
    const std::vector<std::string> modelos = listar_modelos_tiktoken();
    EXPECT_TRUE(std::is_sorted(modelos.begin(), modelos.end()));
    EXPECT_EQ(std::adjacent_find(modelos.begin(), modelos.end()), modelos.end());
    EXPECT_EQ(modelos.size(), tabela_de_modelos().size());
    for (const char* m : {"gpt-3.5-turbo", "gpt-4o", "o1", "gpt-oss-20b", "gpt2", "ada"})
        EXPECT_TRUE(std::binary_search(modelos.begin(), modelos.end(), m)) << m;
}

TEST(ContarTokens, UsaACodificacaoDoModelo) {
    const std::string texto = "Olá, mundo! Contando tokens em português: ação, coração.";
    EXPECT_EQ(contar_tokens(texto, "gpt-4o"), obter_codificacao("o200k_base").contar(texto));
    EXPECT_EQ(contar_tokens(texto, "davinci"), obter_codificacao("r50k_base").contar(texto));
    EXPECT_NE(contar_tokens(texto, "gpt-4o"), contar_tokens(texto, "davinci"));
    // The default model is gpt-3.5-turbo.
    EXPECT_EQ(contar_tokens(texto), obter_codificacao("cl100k_base").contar(texto));
}

TEST(ContarTokens, ModeloDesconhecidoContaComCl100k) {
    const std::string texto = "  espaços antes e depois  \n";
    const std::size_t esperado = obter_codificacao("cl100k_base").contar(texto);
    for (const char* modelo : {"modelo-inventado", "", "GPT-4O"})
        EXPECT_EQ(contar_tokens(texto, modelo), esperado) << modelo;
}

TEST(ContarTokens, TextoComoRecebido) {
    EXPECT_EQ(contar_tokens(""), 0u);
    // Leading and trailing spaces and line breaks are counted; nothing is trimmed.
    EXPECT_GT(contar_tokens("  palavra  \n"), contar_tokens("palavra"));
    EXPECT_EQ(contar_tokens("\n\n\n"), 1u);
}

// Only the unknown-model failure is absorbed: bad input still reaches the caller.
TEST(ContarTokens, OutrasFalhasPassamAoChamador) {
    EXPECT_THROW(contar_tokens("abc\xff", "gpt-4o"), erro_utf8);
    EXPECT_THROW(contar_tokens("abc\xff", "modelo-inventado"), erro_utf8);
}

// The count in blocks is the count of the whole text, for the model's encoding or the fallback,
// with blocks cut inside characters; bad input fails with its position in the whole text.
TEST(ContagemEmFluxo, IgualAContarTokensDoTextoInteiro) {
    std::string texto;
    for (int i = 0; i < 20000; ++i)
        texto += "Linha " + std::to_string(i) +
                 ": a\xc3\xa7\xc3\xa3o, cora\xc3\xa7\xc3\xa3o, \xe6\x97\xa5\xe6\x9c\xac  \n";
    for (const char* modelo : {"gpt-4o", "davinci", "modelo-inventado"}) {
        contagem_em_fluxo fluxo(modelo);
        for (std::size_t p = 0; p < texto.size(); p += 4097)
            fluxo.acrescentar(texto.substr(p, 4097));
        EXPECT_EQ(fluxo.concluir(), contar_tokens(texto, modelo)) << modelo;
        // A text the caller has checked, as the file reader's is; its blocks may still cut a
        // character.
        contagem_em_fluxo verificado = contagem_em_fluxo::de_utf8_valido(modelo);
        for (std::size_t p = 0; p < texto.size(); p += 5000)
            verificado.acrescentar(texto.substr(p, 5000));
        EXPECT_EQ(verificado.concluir(), contar_tokens(texto, modelo)) << modelo;
    }
    contagem_em_fluxo padrao;
    padrao.acrescentar(texto);
    EXPECT_EQ(padrao.concluir(), contar_tokens(texto));

    contagem_em_fluxo invalido("gpt-4o");
    invalido.acrescentar("abc");
    invalido.acrescentar("de\xff");
    try {
        invalido.concluir();
        ADD_FAILURE() << "UTF-8 inválido foi contado";
    } catch (const erro_utf8& e) {
        EXPECT_EQ(e.posicao(), 5u);
    }
}

TEST(CodificacaoDoModelo, NomeDaCodificacaoUsadaNaContagem) {
    struct caso {
        const char* modelo;
        const char* codificacao;
    };
    // Exact names, names found by prefix, and names the encoder does not know.
    const caso casos[] = {
        {"gpt-3.5-turbo", "cl100k_base"},
        {"gpt-4o", "o200k_base"},
        {"davinci", "r50k_base"},
        {"gpt-oss-20b", "o200k_harmony"},
        {"gpt-4o-2099-01-01", "o200k_base"},
        {"gpt-4-preview", "cl100k_base"},
        {"modelo-inventado", "cl100k_base"},
        {"", "cl100k_base"},
        {"GPT-4O", "cl100k_base"},
    };
    for (const caso& c : casos)
        EXPECT_EQ(codificacao_do_modelo(c.modelo), c.codificacao) << c.modelo;
}

// The name given is the one the count really uses, for every model in the list.
TEST(CodificacaoDoModelo, ConcordaComAContagem) {
    const std::string texto =
        "Olá!  Código:\n\tfor (int i = 0; i < 10; ++i) {}\n¿Qué tal? 日本語 😀";
    for (const std::string& modelo : listar_modelos_tiktoken()) {
        const codificacao& c = obter_codificacao(codificacao_do_modelo(modelo));
        EXPECT_EQ(c.nome(), codificacao_do_modelo(modelo)) << modelo;
        EXPECT_EQ(contar_tokens(texto, modelo), c.contar(texto)) << modelo;
    }
}

}  // namespace
}  // namespace vindrel
