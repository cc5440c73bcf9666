#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "textfile/arquivo_texto.h"

namespace fs = std::filesystem;
using vindrel::arquivo_invalido;
using vindrel::decodificar_texto;
using vindrel::erro_leitura;
using vindrel::ler_arquivo_texto;

namespace {

// A fresh folder per test, removed at the end.
class pasta_temporaria : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string nome = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : nome)
            if (c == '/') c = '_';
        pasta = fs::temp_directory_path() /
                ("vindrel_textfile_" + std::to_string(::getpid()) + "_" + nome);
        fs::remove_all(pasta);
        fs::create_directories(pasta);
    }
    void TearDown() override {
        std::error_code erro;
        fs::permissions(pasta, fs::perms::owner_all, fs::perm_options::add, erro);
        fs::remove_all(pasta, erro);
    }

    fs::path escrever(const std::string& nome, const std::string& bytes) {
        fs::path caminho = pasta / nome;
        std::ofstream(caminho, std::ios::binary) << bytes;
        return caminho;
    }

    fs::path pasta;
};

struct caso_decodificacao {
    const char* nome;
    std::string bytes;
    std::string esperado;  // UTF-8
};

void PrintTo(const caso_decodificacao& caso, std::ostream* saida) {
    *saida << caso.nome;
}

const caso_decodificacao casos_decodificacao[] = {
    {"vazio", "", ""},
    {"ascii", "Ola, mundo\n", "Ola, mundo\n"},
    {"utf8_dois_bytes", "ma\xC3\xA7\xC3\xA3", "ma\xC3\xA7\xC3\xA3"},
    {"utf8_tres_bytes", "\xE2\x82\xAC 10", "\xE2\x82\xAC 10"},
    {"utf8_quatro_bytes", "\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
    {"utf8_ultimo_ponto", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    // A byte-order mark is a character like any other.
    {"bom_mantido", "\xEF\xBB\xBFtexto", "\xEF\xBB\xBFtexto"},
    {"bom_e_crlf", "\xEF\xBB\xBF\r\n", "\xEF\xBB\xBF\n"},
    // Each kind of invalid sequence sends the whole file to Latin-1, including the valid parts.
    {"latin1_byte_unico", "\xE9", "\xC3\xA9"},
    {"latin1_continuacao_solta", "a\x80z", "a\xC2\x80z"},
    {"latin1_truncado_no_fim", "\xC3\xA7\xC3", "\xC3\x83\xC2\xA7\xC3\x83"},
    {"latin1_truncado_no_meio", "\xE2\x82x", "\xC3\xA2\xC2\x82x"},
    {"latin1_overlong", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
    {"latin1_overlong_tres_bytes", "\xE0\x80\xAF", "\xC3\xA0\xC2\x80\xC2\xAF"},
    {"latin1_surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
    {"latin1_acima_de_10ffff", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
    {"latin1_byte_ff", "\xFF\xFE", "\xC3\xBF\xC3\xBE"},
    {"latin1_bom_quebrado", "\xEF\xBB", "\xC3\xAF\xC2\xBB"},
    {"latin1_com_crlf", "caf\xE9\r\nfim\r", "caf\xC3\xA9\nfim\n"},
    // Line ends.
    {"crlf", "a\r\nb\r\n", "a\nb\n"},
    {"cr_sozinho", "a\rb\r", "a\nb\n"},
    {"cr_cr_lf", "a\r\r\nb", "a\n\nb"},
    {"lf_cr", "a\n\rb", "a\n\nb"},
    {"so_crs", "\r\r\r", "\n\n\n"},
    {"lf_intacto", "a\n\nb", "a\n\nb"},
    {"nul_intacto", std::string("a\0b", 3), std::string("a\0b", 3)},
};

class decodificacao : public pasta_temporaria,
                      public ::testing::WithParamInterface<caso_decodificacao> {};

TEST_P(decodificacao, em_memoria) {
    EXPECT_EQ(decodificar_texto(GetParam().bytes), GetParam().esperado);
}

TEST_P(decodificacao, lendo_o_arquivo) {
    fs::path caminho = escrever("entrada.txt", GetParam().bytes);
    EXPECT_EQ(ler_arquivo_texto(caminho), GetParam().esperado);
}

INSTANTIATE_TEST_SUITE_P(casos, decodificacao, ::testing::ValuesIn(casos_decodificacao),
                         [](const auto& info) { return std::string(info.param.nome); });

using leitura = pasta_temporaria;

// Many high bytes and line ends spread over a file larger than any internal buffer.
TEST_F(leitura, arquivo_grande_em_latin1) {
    std::string bytes, esperado;
    for (int i = 0; i < 200000; ++i) {
        unsigned char c = static_cast<unsigned char>(i * 7);
        if (c == '\r') {
            bytes += "\r\n";
            esperado += '\n';
        } else {
            bytes += static_cast<char>(c);
            if (c < 0x80) {
                esperado += static_cast<char>(c);
            } else {
                esperado += static_cast<char>(0xC0 | (c >> 6));
                esperado += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
    }
    EXPECT_EQ(ler_arquivo_texto(escrever("grande.txt", bytes)), esperado);
}

// Files under /proc announce the size 0: the content is still read to its end.
TEST_F(leitura, arquivo_que_anuncia_tamanho_zero) {
    ASSERT_EQ(fs::file_size("/proc/self/status"), 0u);
    std::string texto = ler_arquivo_texto("/proc/self/status");
    EXPECT_EQ(texto.rfind("Name:", 0), 0u);
    EXPECT_GT(texto.size(), 100u);
}

TEST_F(leitura, link_para_arquivo_e_seguido) {
    fs::path alvo = escrever("alvo.txt", "caf\xE9\r\n");
    fs::create_symlink(alvo, pasta / "link.txt");
    EXPECT_EQ(ler_arquivo_texto(pasta / "link.txt"), "caf\xC3\xA9\n");
}

TEST_F(leitura, caminho_que_nao_e_arquivo_comum) {
    fs::create_directory(pasta / "pasta");
    ASSERT_EQ(::mkfifo((pasta / "fifo").c_str(), 0600), 0);
    fs::create_symlink(pasta / "nada", pasta / "link_quebrado");
    fs::create_symlink(pasta / "ciclo_b", pasta / "ciclo_a");
    fs::create_symlink(pasta / "ciclo_a", pasta / "ciclo_b");
    fs::create_symlink(pasta / "pasta", pasta / "link_para_pasta");
    escrever("arquivo.txt", "x");

    const fs::path caminhos[] = {
        pasta / "pasta",   pasta / "fifo",          pasta / "link_quebrado",
        pasta / "ciclo_a", pasta / "nao_existe",    pasta / "link_para_pasta",
        "/dev/null",       pasta / "arquivo.txt/x", pasta / "nao_existe/x",
    };
    for (const fs::path& caminho : caminhos) {
        SCOPED_TRACE(caminho.string());
        try {
            ler_arquivo_texto(caminho);
            ADD_FAILURE() << "nenhuma exceção";
        } catch (const arquivo_invalido& e) {
            EXPECT_STREQ(e.what(), "Arquivo inválido.");
        }
    }
}

// Reading /proc/self/mem from its start fails with EIO (address 0 is never mapped), even for
// root: an ordinary file that opens but cannot be read.
TEST_F(leitura, erro_de_leitura_e_descrito) {
    ASSERT_TRUE(fs::is_regular_file("/proc/self/mem"));
    try {
        ler_arquivo_texto("/proc/self/mem");
        ADD_FAILURE() << "nenhuma exceção";
    } catch (const erro_leitura& e) {
        EXPECT_STREQ(e.what(), "Não foi possível ler o arquivo: erro de entrada/saída.");
    }
}

TEST_F(leitura, arquivo_sem_permissao) {
    if (::geteuid() == 0) GTEST_SKIP() << "root lê arquivos sem permissão";
    fs::path caminho = escrever("fechado.txt", "segredo");
    fs::permissions(caminho, fs::perms::none);
    try {
        ler_arquivo_texto(caminho);
        ADD_FAILURE() << "nenhuma exceção";
    } catch (const erro_leitura& e) {
        EXPECT_STREQ(e.what(), "Não foi possível abrir o arquivo: permissão negada.");
    }
}

// A folder on the way that may not be searched: the system cannot say what the path is, which is
// a failure to read, not a path that names no file.
TEST_F(leitura, pasta_sem_permissao_no_caminho) {
    if (::geteuid() == 0) GTEST_SKIP() << "root atravessa pastas sem permissão";
    fs::create_directory(pasta / "fechada");
    escrever("fechada/texto.txt", "x");
    fs::permissions(pasta / "fechada", fs::perms::none);
    try {
        ler_arquivo_texto(pasta / "fechada" / "texto.txt");
        ADD_FAILURE() << "nenhuma exceção";
    } catch (const erro_leitura& e) {
        EXPECT_STREQ(e.what(), "Não foi possível abrir o arquivo: permissão negada.");
    }
}

}  // namespace
