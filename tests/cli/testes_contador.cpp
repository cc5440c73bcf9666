#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/contador.h"
#include "counting/contagem.h"
#include "encoder/modelos.h"
#include "textfile/arquivo_texto.h"

namespace vindrel {
namespace {

namespace fs = std::filesystem;

struct resultado {
    int status;
    std::string saida, erros;
};

resultado executar(std::vector<std::string> args, const std::string& entrada = "") {
    std::istringstream in(entrada);
    std::ostringstream out, err;
    const int status = executar_contador(args, in, out, err);
    return {status, out.str(), err.str()};
}

class ContadorCli : public ::testing::Test {
protected:
    void SetUp() override {
        pasta_ =
            fs::temp_directory_path() /
            ("vindrel-cli-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(pasta_);
    }
    void TearDown() override { fs::remove_all(pasta_); }

    std::string criar(const std::string& nome, const std::string& bytes) {
        const fs::path p = pasta_ / nome;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }

    fs::path pasta_;
};

TEST_F(ContadorCli, TextoDadoComTMostraSoONumero) {
    const std::string texto = "Olá, mundo!\r\n";
    EXPECT_EQ(executar({"-t", texto}).saida, std::to_string(contar_tokens(texto)) + "\n");
    const resultado r = executar({"-m", "gpt-4o", "-t", texto});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.saida, std::to_string(contar_tokens(texto, "gpt-4o")) + "\n");
    EXPECT_TRUE(r.erros.empty());
    // Empty text is a valid input.
    EXPECT_EQ(executar({"-t", ""}).saida, "0\n");
}

TEST_F(ContadorCli, ModeloDesconhecidoUsaCl100k) {
    EXPECT_EQ(executar({"-m", "inventado", "-t", "texto qualquer"}).saida,
              std::to_string(contar_tokens("texto qualquer", "gpt-4")) + "\n");
}

TEST_F(ContadorCli, EntradaPadraoSegueARegraDeArquivo) {
    // Latin-1 bytes and CR LF arrive as the file rule reads them.
    const std::string esperado = std::to_string(contar_tokens("caf\xc3\xa9\nx\n")) + "\n";
    EXPECT_EQ(executar({}, "caf\xe9\r\nx\r").saida, esperado);
    EXPECT_EQ(executar({"-"}, "caf\xe9\r\nx\r").saida, esperado);
}

// Files are read in blocks of up to 4 MiB. Past a block, the count must still be that of the
// whole file read whole: CR LF across a block's end, and a file that turns out to be Latin-1 only
// after its first block (the count then starts over), against one that does at once.
TEST_F(ContadorCli, ArquivoMaiorQueUmBlocoContaComoInteiro) {
    const std::size_t bloco = std::size_t{4} << 20;
    std::string frases;
    while (frases.size() < bloco + 1000) frases += "Ol\xc3\xa1, configura\xc3\xa7\xc3\xa3o 42.\r\n";
    std::string cr_na_borda(bloco - 1, 'a');
    cr_na_borda += "\r\nb";
    struct caso {
        const char* nome;
        std::string bytes;
    };
    const caso casos[] = {
        {"utf8_varios_blocos", frases},
        {"cr_lf_na_borda", cr_na_borda},
        {"latin1_depois_do_primeiro_bloco", frases + "caf\xe9"},
        {"latin1_logo", "caf\xe9 " + frases},
    };
    for (const caso& c : casos) {
        const std::string caminho = criar(std::string(c.nome) + ".txt", c.bytes);
        const std::size_t esperado = contar_tokens(ler_arquivo_texto(caminho), "gpt-4o");
        EXPECT_EQ(executar({"-m", "gpt-4o", caminho}).saida, std::to_string(esperado) + "\n")
            << c.nome;
    }
}

TEST_F(ContadorCli, VariosArquivosListamCadaUmETotal) {
    const std::string a = criar("a.txt", "linha um\r\nlinha dois\r\n");
    const std::string b = criar("b.txt",
                                "\xef\xbb\xbf"
                                "com BOM");
    const std::size_t na = contar_tokens("linha um\nlinha dois\n", "o200k_base");
    const std::size_t nb = contar_tokens(
        "\xef\xbb\xbf"
        "com BOM",
        "o200k_base");
    const resultado r = executar({"-m", "o200k_base", a, b});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.saida, std::to_string(na) + "\t" + a + "\n" + std::to_string(nb) + "\t" + b + "\n" +
                           std::to_string(na + nb) + "\ttotal\n");
}

// The files of one run share the reader's buffers and the counter with its threads and memories,
// and a caller may keep them across runs: every count must still be that of its file alone, after
// a small file (memories sized for it), a file that was not UTF-8 (buffers for decoding), a file
// that could not be read (a count cut short), and with another model.
TEST_F(ContadorCli, ArquivosSeguidosContamComoSozinhos) {
    std::string grande;  // counted on several threads, with long pieces kept by pointer
    while (grande.size() < (std::size_t{3} << 19))
        grande +=
            "Configura\xc3\xa7\xc3\xb5"
            "esinternacionaliza\xc3\xa7\xc3\xa3o 42, ol\xc3\xa1!\r\n";
    const std::string arquivos[] = {
        criar("pequeno.txt", "um dois tr\xc3\xaas"),
        criar("grande.txt", grande),
        criar("latin1.txt",
              "caf\xe9 com p\xe3"
              "o\r\n"),
        criar("utf16.txt", std::string("\xff\xfe"
                                       "o\0i\0\r\0\n\0",
                                       10)),
        criar("grande_latin1.txt", grande + "\xe9"),
        criar("grande_de_novo.txt", "x" + grande),
    };
    std::vector<std::string> nomes(std::begin(arquivos), std::end(arquivos));
#ifdef __linux__
    nomes.insert(nomes.begin() + 2, "/proc/self/mem");  // opens, then fails to read
#endif
    recursos_contador recursos;
    for (const char* modelo : {"gpt-4", "gpt-4o"}) {
        std::vector<std::string> args{"-m", modelo};
        args.insert(args.end(), nomes.begin(), nomes.end());
        std::istringstream in;
        std::ostringstream out, err;
        executar_contador(args, in, out, err, &recursos);
        std::string esperado;
        std::size_t total = 0;
        for (const std::string& nome : nomes) {
            if (nome == "/proc/self/mem") continue;
            const std::size_t n = contar_tokens(ler_arquivo_texto(nome), modelo);
            esperado += std::to_string(n) + "\t" + nome + "\n";
            total += n;
        }
        EXPECT_EQ(out.str(), esperado + std::to_string(total) + "\ttotal\n") << modelo;
    }
}

TEST_F(ContadorCli, ArquivoIlegivelNaoImpedeOsOutros) {
    const std::string a = criar("a.txt", "um dois tres");
    const std::string faltando = (pasta_ / "nao-existe.txt").string();
    const resultado r = executar({a, faltando, pasta_.string()});
    EXPECT_EQ(r.status, 1);
    const std::string n = std::to_string(contar_tokens("um dois tres"));
    EXPECT_EQ(r.saida, n + "\t" + a + "\n" + n + "\ttotal\n");
    EXPECT_EQ(r.erros, "vindrel-contar: " + faltando + ": Arquivo inválido.\n" +
                           "vindrel-contar: " + pasta_.string() + ": Arquivo inválido.\n");
}

#ifdef __linux__
// A file that opens but cannot be read: the reader's message names cause and file, and the
// name is not repeated in front of it.
TEST_F(ContadorCli, ErroDeLeituraNomeiaOArquivoUmaVez) {
    const resultado r = executar({"/proc/self/mem"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.saida.empty());
    EXPECT_EQ(r.erros, "vindrel-contar: Erro de entrada/saída: /proc/self/mem\n");
}
#endif

TEST_F(ContadorCli, UsoErradoSaiComDois) {
    const std::vector<std::vector<std::string>> casos{{"-m"},
                                                      {"-t"},
                                                      {"--inexistente"},
                                                      {"-t", "a", "arquivo.txt"},
                                                      {"-t", "a", "-t", "b"},
                                                      {"--modelos", "-t", "x"}};
    for (const auto& args : casos) {
        const resultado r = executar(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_TRUE(r.saida.empty());
        EXPECT_EQ(r.erros.rfind("vindrel-contar: ", 0), 0u) << r.erros;
    }
}

TEST_F(ContadorCli, ListaModelosComCodificacaoNaOrdemDaLista) {
    const resultado r = executar({"--modelos"});
    EXPECT_EQ(r.status, 0);
    std::string esperado;
    for (const std::string& m : listar_modelos_tiktoken())
        esperado += m + "\t" + std::string(nome_codificacao_para_modelo(m)) + "\n";
    EXPECT_EQ(r.saida, esperado);
    EXPECT_NE(r.saida.find("gpt-4o\to200k_base\n"), std::string::npos);
}

TEST_F(ContadorCli, FalhaAoContarEInformada) {
    const resultado r = executar({"-t", "abc\xff"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.saida.empty());
    EXPECT_EQ(r.erros.rfind("vindrel-contar: erro ao contar tokens: ", 0), 0u) << r.erros;
}

TEST_F(ContadorCli, AjudaEVersao) {
    for (const char* op : {"-h", "--ajuda"}) {
        const resultado r = executar({op});
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.saida.find("Uso:"), std::string::npos);
    }
    EXPECT_EQ(executar({"--versao"}).saida.rfind("vindrel-contar ", 0), 0u);
}

}  // namespace
}  // namespace vindrel
