/*
 * Checks how a model name leads to an encoding, and that the list of encodings and the objects
 * behind it agree. The model tests go from name to encoding name to encoding object, first with
 * fixed examples and then over the whole table. The encoding tests compare addresses as well as
 * values, since encodings and their rank tables are meant to be shared rather than built again for
 * each lookup.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

#include "encoder/codificacao.h"
#include "encoder/modelos.h"

namespace vindrel {
namespace {

TEST(Modelos, NomeExatoOuPrefixoDaACodificacao) {
    struct caso {
        const char* modelo;
        const char* codificacao;
    };
    const caso casos[] = {
        {"gpt-3.5-turbo", "cl100k_base"},
        {"gpt-4", "cl100k_base"},
        {"gpt-4o", "o200k_base"},
        {"gpt-5.1", "o200k_base"},
        {"o1", "o200k_base"},
        {"chatgpt-4o-latest", "o200k_base"},
        {"gpt-oss-120b", "o200k_harmony"},
        {"text-davinci-003", "p50k_base"},
        {"code-davinci-edit-001", "p50k_edit"},
        {"davinci", "r50k_base"},
        {"gpt-2", "gpt2"},
        // Prefix rules, in their order.
        {"gpt-4o-2024-05-13", "o200k_base"},
        {"gpt-4-0613", "cl100k_base"},
        {"gpt-4.1-mini-2025-04-14", "o200k_base"},
        {"gpt-4.5-preview", "o200k_base"},
        {"gpt-5-codex", "o200k_base"},
        {"o4-mini-high", "o200k_base"},
        {"gpt-3.5-turbo-16k", "cl100k_base"},
        {"gpt-35-turbo-16k", "cl100k_base"},
        {"gpt-oss-7b", "o200k_harmony"},
        {"ft:gpt-4o-mini:empresa::abc", "o200k_base"},  // before "ft:gpt-4"
        {"ft:gpt-4:empresa", "cl100k_base"},
        {"ft:davinci-002:x", "cl100k_base"},
    };
    // Both lookups run on each row, so the one returning a name and the one returning an encoding
    // cannot drift apart.
    for (const caso& k : casos) {
        EXPECT_EQ(nome_codificacao_para_modelo(k.modelo), k.codificacao) << k.modelo;
        EXPECT_EQ(codificacao_para_modelo(k.modelo).nome(), k.codificacao) << k.modelo;
    }
}

TEST(Modelos, NomeDesconhecidoTemFalhaPropria) {
    // Near misses: matching respects case, does not trim the trailing space of "gpt-4o ", and does
    // not accept "gpt-3" merely because "gpt-3.5-turbo" begins with it.
    for (const char* nome : {"", "GPT-4", "gpt-4o ", "claude", "gpt-3", "o2", "ft:gpt-5"}) {
        EXPECT_THROW(nome_codificacao_para_modelo(nome), modelo_desconhecido) << nome;
    }
    EXPECT_THROW(obter_codificacao("cl200k_base"), codificacao_desconhecida);
}

TEST(Modelos, TabelaTemCadaNomeUmaVezEComCodificacaoExistente) {
    std::set<std::string_view> vistos;
    const auto nomes = nomes_codificacoes();
    for (const entrada_modelo& e : tabela_de_modelos()) {
        // insert().second is false for a name already in the set, so a duplicate row fails here.
        EXPECT_TRUE(vistos.insert(e.modelo).second) << e.modelo;
        EXPECT_NE(std::find(nomes.begin(), nomes.end(), e.codificacao), nomes.end())
            << e.modelo << ": " << e.codificacao;
        EXPECT_EQ(obter_codificacao(e.codificacao).nome(), e.codificacao);
        // A listed name must give its own row's encoding, so this fails if a prefix rule with
        // another encoding wins over the exact name.
        EXPECT_EQ(nome_codificacao_para_modelo(e.modelo), e.codificacao);
    }
    // Without a minimum, an empty table would pass, as the loop would check nothing.
    EXPECT_GE(vistos.size(), 50u);
}

TEST(Modelos, MesmaCodificacaoEmCadaChamada) {
    EXPECT_EQ(&obter_codificacao("o200k_base"), &obter_codificacao("o200k_base"));
    EXPECT_EQ(&obter_codificacao("o200k_base").ranks(),
              &obter_codificacao("o200k_harmony").ranks());
}

TEST(Codificacoes, ListaTemCadaNomeUmaVezECadaUmDaSuaCodificacao) {
    const auto nomes = nomes_codificacoes();
    // The set drops repeats, so the sizes match only if no name occurs twice.
    EXPECT_EQ(std::set<std::string_view>(nomes.begin(), nomes.end()).size(), nomes.size());
    // contar_tokens falls back to cl100k_base.
    EXPECT_NE(std::find(nomes.begin(), nomes.end(), "cl100k_base"), nomes.end());
    for (std::string_view nome : nomes) {
        const codificacao& c = obter_codificacao(nome);
        EXPECT_EQ(c.nome(), nome);
        EXPECT_EQ(&obter_codificacao(nome), &c) << nome;
    }
}

// The variants read their base's rank file with its split pattern; the bases each have their own.
TEST(Codificacoes, VariantesUsamATabelaEOPadraoDaBase) {
    struct caso {
        const char* variante;
        const char* base;
        padrao_pedacos padrao;
    };
    const caso casos[] = {
        {"r50k_base", "r50k_base", padrao_pedacos::r50k},
        {"gpt2", "r50k_base", padrao_pedacos::r50k},
        {"p50k_base", "p50k_base", padrao_pedacos::r50k},
        {"p50k_edit", "p50k_base", padrao_pedacos::r50k},
        {"cl100k_base", "cl100k_base", padrao_pedacos::cl100k},
        {"o200k_base", "o200k_base", padrao_pedacos::o200k},
        {"o200k_harmony", "o200k_base", padrao_pedacos::o200k},
    };
    std::set<const tabela_ranks*> tabelas;
    for (const caso& k : casos) {
        const codificacao& c = obter_codificacao(k.variante);
        // Compares addresses: a second copy of the same ranks would fail.
        EXPECT_EQ(&c.ranks(), &obter_codificacao(k.base).ranks()) << k.variante;
        EXPECT_EQ(c.padrao(), k.padrao) << k.variante;
        // The string_view makes this compare characters, not the two pointers. Only rows naming
        // themselves as base add a table: r50k_base, p50k_base, cl100k_base and o200k_base, hence
        // 4 distinct addresses.
        if (k.variante == std::string_view(k.base)) tabelas.insert(&c.ranks());
    }
    EXPECT_EQ(tabelas.size(), 4u);  // one table per base
}

}  // namespace
}  // namespace vindrel
