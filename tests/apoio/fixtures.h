// Reading the committed count fixtures (tests/fixtures/, written by tools/gerar_fixtures.mjs) and
// rebuilding the long inputs they describe. Shared by the fixture tests and the bench program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// VINDREL_FIXTURES, defined for every target that links this library, is the path of
// tests/fixtures/.

namespace vindrel::fixtures {

// One short case: its text and its count in each encoding, in the order of
// vindrel::nomes_codificacoes() (which is the column order of contagens.tsv).
struct caso_contagem {
    std::string nome;
    std::string texto;
    std::vector<std::size_t> contagens;
};

// One short case with its token ids in one encoding.
struct caso_ids {
    std::string nome;
    std::string codificacao;
    std::string texto;
    std::vector<std::uint32_t> ids;
};

// One long input in one encoding: how to rebuild it, and its count.
struct entrada_longa {
    std::string nome;
    std::string codificacao;
    std::size_t contagem = 0;
    std::size_t bytes = 0;
    std::uint64_t fnv1a64 = 0;
    std::string gerador;
    std::vector<std::string> parametros;
};

// One sample file of textos/ with its count in one encoding.
struct contagem_arquivo {
    std::string arquivo;
    std::string codificacao;
    std::size_t contagem = 0;
};

// The readers throw std::runtime_error naming the file and line when a file is missing or
// malformed.
std::vector<caso_contagem> ler_contagens(const std::filesystem::path& arquivo);
std::vector<caso_ids> ler_ids(const std::filesystem::path& arquivo);
std::vector<entrada_longa> ler_entradas_longas(const std::filesystem::path& arquivo);
std::vector<contagem_arquivo> ler_contagens_arquivos(const std::filesystem::path& arquivo);

// Rebuilds the bytes of a long input from its generator and parameters (see the comments at the
// top of longos.tsv). Throws std::invalid_argument for an unknown generator or bad parameters.
std::string gerar_entrada_longa(std::string_view gerador,
                                const std::vector<std::string>& parametros);

std::uint64_t calcular_fnv1a64(std::string_view bytes) noexcept;

// A short, printable rendering of a text for failure messages: control characters, invisible and
// space-like code points escaped (\u{85}), cut after about `limite` bytes.
std::string mostrar_texto(std::string_view texto, std::size_t limite = 160);

}  // namespace vindrel::fixtures
