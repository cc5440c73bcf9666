// Exact counts and ids against the committed fixtures made by the reference encoder
// (tools/gerar_fixtures.mjs). Each test walks a whole table and reports every mismatch by case
// name.
#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "encoder/codificacao.h"
#include "encoder/modelos.h"
#include "tests/apoio/fixtures.h"
#include "textfile/arquivo_texto.h"

namespace {

namespace fx = vindrel::fixtures;

const std::filesystem::path pasta_fixtures{VINDREL_FIXTURES};

const std::vector<fx::caso_contagem>& casos_contagem() {
    static const auto casos = fx::ler_contagens(pasta_fixtures / "contagens.tsv");
    return casos;
}

std::size_t coluna_de(std::string_view codificacao) {
    const auto nomes = vindrel::nomes_codificacoes();
    for (std::size_t i = 0; i < nomes.size(); ++i)
        if (nomes[i] == codificacao) return i;
    throw std::logic_error("codificação fora da tabela: " + std::string(codificacao));
}

class por_codificacao : public ::testing::TestWithParam<std::string_view> {};

TEST_P(por_codificacao, contagens_iguais_as_da_referencia) {
    const auto& cod = vindrel::obter_codificacao(GetParam());
    const std::size_t coluna = coluna_de(GetParam());
    ASSERT_GT(casos_contagem().size(), 200u);
    for (const auto& caso : casos_contagem()) {
        const std::size_t esperado = caso.contagens[coluna];
        try {
            EXPECT_EQ(cod.contar(caso.texto), esperado)
                << "caso " << caso.nome << ": " << fx::mostrar_texto(caso.texto);
            // contar() keeps no ids and may take its own path: both must agree.
            EXPECT_EQ(cod.codificar(caso.texto).size(), esperado)
                << "codificar(), caso " << caso.nome << ": " << fx::mostrar_texto(caso.texto);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "caso " << caso.nome << " lançou: " << e.what();
        }
    }
}

TEST_P(por_codificacao, ids_iguais_aos_da_referencia) {
    const auto& cod = vindrel::obter_codificacao(GetParam());
    static const auto casos = fx::ler_ids(pasta_fixtures / "ids.tsv");
    std::size_t conferidos = 0;
    for (const auto& caso : casos) {
        if (caso.codificacao != GetParam()) continue;
        ++conferidos;
        try {
            EXPECT_EQ(cod.codificar(caso.texto), caso.ids)
                << "caso " << caso.nome << ": " << fx::mostrar_texto(caso.texto);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "caso " << caso.nome << " lançou: " << e.what();
        }
    }
    EXPECT_GE(conferidos, 10u);
}

// The sample files read by the program's file rule (UTF-8 or Latin-1, line breaks made LF, BOM
// kept) must count what the reference counted for the same decoded text.
TEST_P(por_codificacao, arquivos_de_exemplo_lidos_pela_regra) {
    const auto& cod = vindrel::obter_codificacao(GetParam());
    static const auto contagens =
        fx::ler_contagens_arquivos(pasta_fixtures / "textos" / "contagens.tsv");
    std::size_t conferidos = 0;
    for (const auto& c : contagens) {
        if (c.codificacao != GetParam()) continue;
        ++conferidos;
        try {
            const std::string texto =
                vindrel::ler_arquivo_texto(pasta_fixtures / "textos" / c.arquivo);
            EXPECT_EQ(cod.contar(texto), c.contagem)
                << "arquivo " << c.arquivo << ", lido como " << fx::mostrar_texto(texto);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "arquivo " << c.arquivo << " lançou: " << e.what();
        }
    }
    EXPECT_GE(conferidos, 10u);
}

INSTANTIATE_TEST_SUITE_P(todas, por_codificacao, ::testing::ValuesIn(vindrel::nomes_codificacoes()),
                         [](const auto& p) { return std::string(p.param); });

// Long inputs: one giant piece of letters, whitespace, ideographs, punctuation, and a base64 blob.
// The bytes are rebuilt here from the generator the fixture names.
class entrada_longa : public ::testing::TestWithParam<std::string> {};

TEST_P(entrada_longa, contagem_igual_a_da_referencia_em_cada_codificacao) {
    static const auto entradas = fx::ler_entradas_longas(pasta_fixtures / "longos.tsv");
    std::vector<const fx::entrada_longa*> desta;
    for (const auto& e : entradas)
        if (e.nome == GetParam()) desta.push_back(&e);
    ASSERT_EQ(desta.size(), vindrel::nomes_codificacoes().size()) << "linhas de " << GetParam();

    const std::string texto = fx::gerar_entrada_longa(desta[0]->gerador, desta[0]->parametros);
    ASSERT_EQ(texto.size(), desta[0]->bytes) << "o gerador não reproduz a entrada";
    ASSERT_EQ(fx::calcular_fnv1a64(texto), desta[0]->fnv1a64) << "o gerador não reproduz a entrada";

    for (const auto* e : desta) {
        try {
            EXPECT_EQ(vindrel::obter_codificacao(e->codificacao).contar(texto), e->contagem)
                << e->codificacao;
        } catch (const std::exception& ex) {
            ADD_FAILURE() << e->codificacao << " lançou: " << ex.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(todas, entrada_longa,
                         ::testing::Values("letra_a_1m", "letras_1m", "espacos_1m", "cjk_300k",
                                           "exclamacoes_500k", "base64_1m"),
                         [](const auto& p) { return p.param; });

}  // namespace
