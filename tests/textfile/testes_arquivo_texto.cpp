#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "textfile/arquivo_texto.h"
#include "unicode/utf8.h"

namespace fs = std::filesystem;
using vindrel::arquivo_invalido;
using vindrel::decodificar_texto;
using vindrel::erro_leitura;
using vindrel::ler_arquivo_texto;
using vindrel::ler_arquivo_texto_em_blocos;

namespace {

// Bytes from a literal that may hold NULs.
template <std::size_t N>
std::string b(const char (&literal)[N]) {
    return std::string(literal, N - 1);
}

// Reads the file with the block reader and joins the blocks, checking each one on the way: never
// empty, valid UTF-8 on its own, not much larger than asked, and none after one said to be the
// last. A restart (at most one) drops what came before it.
std::string ler_em_blocos(const fs::path& caminho, std::size_t tamanho) {
    std::string texto;
    int recomecos = 0;
    bool depois_do_ultimo = false;
    ler_arquivo_texto_em_blocos(
        caminho,
        [&](std::string_view bloco, bool ultimo) {
            EXPECT_FALSE(depois_do_ultimo) << "bloco depois do último";
            depois_do_ultimo = ultimo;
            EXPECT_FALSE(bloco.empty());
            EXPECT_TRUE(vindrel::utf8_valido(bloco)) << "depois de " << texto.size() << " bytes";
            EXPECT_LE(bloco.size(), 2 * tamanho + 9);
            texto += bloco;
        },
        [&] {
            EXPECT_EQ(++recomecos, 1);
            texto.clear();
        },
        tamanho);
    return texto;
}

// Block sizes that cut every kind of character and line end at every offset, and a large one.
const std::size_t tamanhos_de_bloco[] = {1, 2, 3, 4, 5, 7, 8, 64, std::size_t{4} << 20};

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
    {"latin1_byte_ff", "\xFF\xFD", "\xC3\xBF\xC3\xBD"},
    {"latin1_bom_quebrado", "\xEF\xBB", "\xC3\xAF\xC2\xBB"},
    {"latin1_com_crlf", "caf\xE9\r\nfim\r", "caf\xC3\xA9\nfim\n"},
    // UTF-16 with its mark, which is kept; a bad unit or an odd last byte is U+FFFD.
    {"utf16le_so_a_marca", "\xFF\xFE", "\xEF\xBB\xBF"},
    {"utf16be_so_a_marca", "\xFE\xFF", "\xEF\xBB\xBF"},
    {"utf16le_com_crlf", b("\xFF\xFEO\0l\0\xE1\0\r\0\n\0\xAC\x20\r\0\r\0"),
     "\xEF\xBB\xBFOl\xC3\xA1\n\xE2\x82\xAC\n\n"},
    {"utf16be_com_crlf", b("\xFE\xFF\0O\0l\0\xE1\0\r\0\n\x20\xAC\0\r\0\r"),
     "\xEF\xBB\xBFOl\xC3\xA1\n\xE2\x82\xAC\n\n"},
    {"utf16le_nul", b("\xFF\xFE\0\0"), b("\xEF\xBB\xBF\0")},
    {"utf16le_par_de_surrogates", b("\xFF\xFE\x3D\xD8\x00\xDE"), "\xEF\xBB\xBF\xF0\x9F\x98\x80"},
    {"utf16be_par_de_surrogates", b("\xFE\xFF\xD8\x3D\xDE\x00"), "\xEF\xBB\xBF\xF0\x9F\x98\x80"},
    {"utf16le_byte_impar_no_fim",
     b("\xFF\xFE"
       "a\0b"),
     "\xEF\xBB\xBF"
     "a\xEF\xBF\xBD"},
    {"utf16be_byte_impar_no_fim", b("\xFE\xFF\0ab"),
     "\xEF\xBB\xBF"
     "a\xEF\xBF\xBD"},
    {"utf16le_alto_sozinho",
     b("\xFF\xFE\x3D\xD8"
       "a\0"),
     "\xEF\xBB\xBF\xEF\xBF\xBD"
     "a"},
    {"utf16le_alto_no_fim",
     b("\xFF\xFE"
       "a\0\x3D\xD8"),
     "\xEF\xBB\xBF"
     "a\xEF\xBF\xBD"},
    {"utf16le_baixo_sozinho",
     b("\xFF\xFE\x00\xDE"
       "a\0"),
     "\xEF\xBB\xBF\xEF\xBF\xBD"
     "a"},
    {"utf16be_dois_altos_e_um_baixo", b("\xFE\xFF\xD8\x3D\xD8\x3D\xDE\x00"),
     "\xEF\xBB\xBF\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    {"utf16le_alto_e_byte_impar",
     "\xFF\xFE\x3D\xD8"
     "a",
     "\xEF\xBB\xBF\xEF\xBF\xBD\xEF\xBF\xBD"},
    // The mark counts only at the very start; FF alone is no mark.
    {"marca_utf16_fora_do_inicio", "a\xFF\xFE", "a\xC3\xBF\xC3\xBE"},
    {"marca_utf16_pela_metade", "\xFF", "\xC3\xBF"},
    {"bom_utf8_nao_e_utf16", "\xEF\xBB\xBF\xFF\xFE", "\xC3\xAF\xC2\xBB\xC2\xBF\xC3\xBF\xC3\xBE"},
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

TEST_P(decodificacao, em_blocos) {
    fs::path caminho = escrever("entrada.txt", GetParam().bytes);
    for (std::size_t tamanho : tamanhos_de_bloco) {
        SCOPED_TRACE("bloco de " + std::to_string(tamanho));
        EXPECT_EQ(ler_em_blocos(caminho, tamanho), GetParam().esperado);
    }
}

INSTANTIATE_TEST_SUITE_P(casos, decodificacao, ::testing::ValuesIn(casos_decodificacao),
                         [](const auto& caso) { return std::string(caso.param.nome); });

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
        EXPECT_STREQ(e.what(), "Erro de entrada/saída: /proc/self/mem");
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
        EXPECT_EQ(e.what(), "Permissão negada: " + caminho.string());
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
        EXPECT_EQ(e.what(), "Permissão negada: " + (pasta / "fechada" / "texto.txt").string());
    }
}

}  // namespace

namespace {

// UTF-16 bytes of a text given as code units, with the mark of that byte order first.
std::string em_utf16(const std::u16string& unidades, bool little_endian) {
    std::string bytes = little_endian ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t u : unidades) {
        const char alto = static_cast<char>(u >> 8), baixo = static_cast<char>(u & 0xFF);
        bytes += little_endian ? baixo : alto;
        bytes += little_endian ? alto : baixo;
    }
    return bytes;
}

template <typename texto_t>
texto_t repetir(const texto_t& trecho, int vezes) {
    texto_t texto;
    for (int i = 0; i < vezes; ++i) texto += trecho;
    return texto;
}

struct caso_blocos {
    const char* nome;
    std::string bytes;
};

void PrintTo(const caso_blocos& caso, std::ostream* saida) {
    *saida << caso.nome;
}

// Files longer than a block, so that every character, CR LF and surrogate pair falls across a
// boundary for some block size.
const std::u16string texto_utf16 = u"Ol\u00E1, \u20AC 5\r\n\U0001F600\r\rfim\n\xD83D!";
const caso_blocos casos_blocos[] = {
    {"utf8_misturado",
     repetir<std::string>("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\r\nb\r\r\n", 300)},
    {"so_crlf", repetir<std::string>("\r\n", 500)},
    // The first pass reads almost to the end before it finds the byte that is not UTF-8.
    {"latin1_com_byte_invalido_no_fim",
     repetir<std::string>("a\xC3\xA7\xC3\xA3o\r\n", 1000) + "\xE9"},
    {"latin1_com_byte_invalido_no_inicio",
     "\xE9" + repetir<std::string>("a\xC3\xA7\xC3\xA3o\r\n", 1000)},
    {"utf16le_tamanho_impar", em_utf16(repetir(texto_utf16, 100), true) + "x"},
    {"utf16be_tamanho_impar", em_utf16(repetir(texto_utf16, 100), false) + "x"},
    {"vazio", ""},
};

class blocos : public pasta_temporaria, public ::testing::WithParamInterface<caso_blocos> {};

TEST_P(blocos, juntos_sao_o_arquivo_inteiro) {
    const fs::path caminho = escrever("entrada.txt", GetParam().bytes);
    const std::string inteiro = ler_arquivo_texto(caminho);
    EXPECT_EQ(inteiro, decodificar_texto(GetParam().bytes));
    for (std::size_t tamanho : tamanhos_de_bloco) {
        SCOPED_TRACE("bloco de " + std::to_string(tamanho));
        EXPECT_EQ(ler_em_blocos(caminho, tamanho), inteiro);
    }
}

// The whole-file reader decodes UTF-16 in the buffer that holds the bytes; on a long text the
// output must never overtake the input still to be read.
TEST(utf16_longo, decodificado_no_lugar) {
    const std::string trecho_utf8 =
        "Ol\xC3\xA1, \xE2\x82\xAC 5\n\xF0\x9F\x98\x80\n\nfim\n\xEF\xBF\xBD!";
    for (bool little_endian : {true, false}) {
        EXPECT_EQ(decodificar_texto(em_utf16(repetir(texto_utf16, 1000), little_endian) + "x"),
                  "\xEF\xBB\xBF" + repetir(trecho_utf8, 1000) + "\xEF\xBF\xBD");
    }
}

INSTANTIATE_TEST_SUITE_P(casos, blocos, ::testing::ValuesIn(casos_blocos),
                         [](const auto& caso) { return std::string(caso.param.nome); });

using leitura_em_blocos = pasta_temporaria;

TEST_F(leitura_em_blocos, caminho_que_nao_e_arquivo_comum) {
    fs::create_directory(pasta / "pasta");
    fs::create_symlink(pasta / "nada", pasta / "link_quebrado");
    for (const fs::path& caminho :
         {pasta / "pasta", pasta / "link_quebrado", pasta / "nao_existe", fs::path("/dev/null")}) {
        SCOPED_TRACE(caminho.string());
        EXPECT_THROW(ler_em_blocos(caminho, 16), arquivo_invalido);
    }
}

TEST_F(leitura_em_blocos, erro_de_leitura_e_descrito) {
    try {
        ler_em_blocos("/proc/self/mem", 16);
        ADD_FAILURE() << "nenhuma exceção";
    } catch (const erro_leitura& e) {
        EXPECT_STREQ(e.what(), "Erro de entrada/saída: /proc/self/mem");
    }
}

// Also with blocks large enough to be read ahead: the read under way is waited for before the
// buffers go.
TEST_F(leitura_em_blocos, excecao_de_quem_recebe_passa_adiante) {
    const fs::path caminho = escrever("a.txt", repetir<std::string>("abc ", 50000));
    for (const std::size_t tamanho : {std::size_t{16}, std::size_t{64} << 10}) {
        int blocos_recebidos = 0;
        EXPECT_THROW(ler_arquivo_texto_em_blocos(
                         caminho,
                         [&](std::string_view, bool) {
                             ++blocos_recebidos;
                             throw std::domain_error("parar");
                         },
                         [] {}, tamanho),
                     std::domain_error);
        EXPECT_EQ(blocos_recebidos, 1) << tamanho;
    }
}

// A file that fits in one block comes in one block said to be the last; a longer one, in several,
// the last said to be so when the file ends inside it.
TEST_F(leitura_em_blocos, ultimo_bloco_e_dito) {
    struct caso {
        std::size_t bytes, bloco;
        std::vector<bool> ultimos;
    };
    const caso casos[] = {{3, 4096, {true}}, {10, 4, {false, false, true}}, {8, 4, {false, false}}};
    for (const caso& k : casos) {
        const fs::path caminho = escrever("u.txt", std::string(k.bytes, 'a'));
        std::vector<bool> ultimos;
        ler_arquivo_texto_em_blocos(
            caminho, [&](std::string_view, bool ultimo) { ultimos.push_back(ultimo); }, [] {},
            k.bloco);
        EXPECT_EQ(ultimos, k.ultimos) << k.bytes << " bytes em blocos de " << k.bloco;
    }
}

// A block of 64 KiB or more is handed on while the next is read: that one must go elsewhere. Each
// block is kept, and compared again once the next read has had time to end.
TEST_F(leitura_em_blocos, bloco_entregue_nao_muda_enquanto_o_seguinte_e_lido) {
    const std::pair<const char*, std::string> casos[] = {
        {"utf8", repetir<std::string>("a\xC3\xA9\xE2\x82\xAC\r\n", 40000)},
        {"latin1", repetir<std::string>("a\xE9\r\n", 60000) + "\xFF"},
        {"utf16", em_utf16(repetir(texto_utf16, 5000), true)},
    };
    for (const auto& [nome, bytes] : casos) {
        const fs::path caminho = escrever(std::string(nome) + ".txt", bytes);
        std::string juntos;
        ler_arquivo_texto_em_blocos(
            caminho,
            [&](std::string_view bloco, bool) {
                const std::string copia(bloco);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                EXPECT_EQ(bloco, copia) << nome << ", depois de " << juntos.size() << " bytes";
                juntos += copia;
            },
            [&] { juntos.clear(); }, std::size_t{64} << 10);
        EXPECT_EQ(juntos, ler_arquivo_texto(caminho)) << nome;
    }
}

// A file is read as UTF-8 until a byte shows otherwise: the blocks handed on until then were the
// UTF-8 reading of its start; after the one restart, the blocks are the whole file in Latin-1.
// Likewise when the file stops being UTF-8 while it is read.
TEST_F(leitura_em_blocos, recomeca_em_latin1_quando_deixa_de_ser_utf8) {
    const std::string comeco = repetir<std::string>("\xC3\xA9", 100000);
    for (const bool muda_durante : {false, true}) {
        const fs::path caminho = escrever("muda.txt", muda_durante ? comeco : comeco + "fim \xFF");
        std::string antes, depois;
        int recomecos = 0;
        ler_arquivo_texto_em_blocos(
            caminho,
            [&](std::string_view bloco, bool) {
                EXPECT_TRUE(vindrel::utf8_valido(bloco));
                (recomecos ? depois : antes) += bloco;
                if (muda_durante && antes.size() == 4096 - 4096 % 2 && !recomecos) {
                    std::fstream arquivo(caminho, std::ios::in | std::ios::out | std::ios::binary);
                    arquivo.seekp(150001);
                    arquivo.put('\xFF');
                }
            },
            [&] { ++recomecos; }, 4096);
        EXPECT_EQ(recomecos, 1) << muda_durante;
        EXPECT_FALSE(antes.empty());
        EXPECT_EQ(antes, comeco.substr(0, antes.size())) << muda_durante;
        EXPECT_EQ(depois, vindrel::ler_arquivo_texto(caminho)) << muda_durante;
        EXPECT_NE(depois.find("\xC3\x83\xC2\xA9"), std::string::npos);  // é read as Latin-1
    }
}

}  // namespace
