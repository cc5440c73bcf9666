// The real window, its real commands and their dialogs. Each command runs inside wxTEST_DIALOG
// with the dialogs it must show (see dialogos_esperados.h).
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>
#include <wx/weakref.h>

#include <dlfcn.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "counting/contagem.h"
#include "encoder/codificacao.h"
#include "encoder/modelos.h"
#include "tests/apoio/fixtures.h"
#include "tests/window/dialogos_esperados.h"
#include "window/icone.h"
#include "window/janela.h"
#include "window/soltura.h"

namespace fs = std::filesystem;

namespace {

// The window with its test-only door open: its own model list and counter, and its members in
// view.
class janela_de_teste : public TokenCounterApp {
public:
    janela_de_teste() : TokenCounterApp(nullptr, L"Vindrel") {}
    explicit janela_de_teste(origem_contagem contador)
        : TokenCounterApp(nullptr, L"Vindrel", std::move(contador)) {}

    using TokenCounterApp::combo;
    using TokenCounterApp::modelos;
    using TokenCounterApp::origem_contagem;
    using TokenCounterApp::text_ctrl;

    using TokenCounterApp::contar_arquivos;

    wxWindow* painel() { return GetChildren().front(); }
    wxButton* botao(const wxString& rotulo) {
        for (wxWindow* filho : GetChildren().front()->GetChildren())
            if (auto* b = dynamic_cast<wxButton*>(filho); b && b->GetLabel() == rotulo) return b;
        return nullptr;
    }
};

wxString wx(std::string_view utf8) {
    return wxString::FromUTF8(utf8.data(), utf8.size());
}

// Destroys whatever the toolkit left for later (closed windows, destroyed dialogs).
void processar_pendencias() {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

struct chamada {
    std::string texto;
    std::string modelo;
};

class janela : public ::testing::Test {
protected:
    void TearDown() override {
        if (j) j->Destroy();
        processar_pendencias();
    }

    // A window whose counter records each call and answers with the text's size in bytes.
    janela_de_teste* abrir() {
        janela_de_teste::origem_contagem origem{
            [this] { return lista; },
            [this](std::string_view texto, std::string_view modelo) -> std::size_t {
                chamadas.push_back({std::string(texto), std::string(modelo)});
                return resposta(texto, modelo);
            }};
        j = new janela_de_teste(std::move(origem));
        return j;
    }
    // The window as the program builds it, with the real counting core.
    janela_de_teste* abrir_real() { return j = new janela_de_teste(); }

    wxString texto() const { return j->text_ctrl->GetValue(); }
    wxString modelo() const { return j->combo->GetValue(); }

    void contar(const mensagem_esperada& esperada) {
        wxCommandEvent evento(wxEVT_BUTTON);
        wxTEST_DIALOG(j->on_contar(evento), esperada);
        conferir_dialogos_destruidos();
    }
    void contar_arquivo(const fs::path& caminho, const mensagem_esperada& esperada) {
        wxCommandEvent evento(wxEVT_BUTTON);
        wxTEST_DIALOG(j->on_arquivo(evento), arquivo_esperado(wx(caminho.string()), wxID_OK, j),
                      esperada);
        conferir_dialogos_destruidos();
    }
    // The dialogs of a command are gone once the toolkit has done its pending work.
    static void conferir_dialogos_destruidos() {
        processar_pendencias();
        for (const wxWeakRef<wxDialog>& dialogo : dialogos_respondidos())
            EXPECT_FALSE(dialogo) << "diálogo não destruído: " << utf8(dialogo->GetTitle());
        dialogos_respondidos().clear();
    }

    mensagem_esperada resultado(std::string_view m, std::size_t n) const {
        return mensagem_esperada(
            "Quantidade de tokens (" + std::string(m) + "): " + std::to_string(n), "Resultado",
            wxICON_INFORMATION, j);
    }
    mensagem_esperada resultado_arquivo(std::string_view m, std::size_t n) const {
        return mensagem_esperada(
            "Quantidade de tokens no arquivo (" + std::string(m) + "): " + std::to_string(n),
            "Resultado", wxICON_INFORMATION, j);
    }
    mensagem_esperada erro(std::string mensagem) const {
        return mensagem_esperada(std::move(mensagem), "Erro", wxICON_ERROR, j);
    }

    std::vector<std::string> lista{"gpt-3.5-turbo", "gpt-4o", "modelo-sem-codificacao"};
    std::function<std::size_t(std::string_view, std::string_view)> resposta =
        [](std::string_view texto, std::string_view) { return texto.size(); };
    std::vector<chamada> chamadas;
    janela_de_teste* j = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Start-up

TEST_F(janela, arranque_com_a_lista_do_programa) {
    abrir_real();
    const std::vector<std::string> nomes = vindrel::listar_modelos_tiktoken();
    ASSERT_FALSE(nomes.empty());
    ASSERT_EQ(j->combo->GetCount(), nomes.size());
    for (unsigned i = 0; i < nomes.size(); ++i) EXPECT_EQ(utf8(j->combo->GetString(i)), nomes[i]);
    EXPECT_TRUE(std::is_sorted(nomes.begin(), nomes.end()));
    EXPECT_EQ(j->combo->GetSelection(), 0);
    EXPECT_EQ(utf8(modelo()), nomes.front());
    EXPECT_TRUE(texto().empty());
    EXPECT_TRUE(j->IsShown());
    EXPECT_EQ(utf8(j->GetTitle()), "Vindrel");
    EXPECT_EQ(j->GetSize(), wxSize(500, 350));
}

TEST_F(janela, widgets_rotulos_e_estilos) {
    abrir();
    EXPECT_TRUE(j->combo->HasFlag(wxCB_READONLY));
    EXPECT_TRUE(j->text_ctrl->IsMultiLine());
    EXPECT_TRUE(j->HasFlag(wxRESIZE_BORDER));
    EXPECT_TRUE(j->HasFlag(wxCLOSE_BOX));

    // One panel, holding the labels, the model list, the text box and the buttons, in order.
    ASSERT_EQ(j->GetChildren().size(), 1u);
    auto* painel = dynamic_cast<wxPanel*>(j->GetChildren().front());
    ASSERT_NE(painel, nullptr);
    // Top to bottom as the sizer lays them out; the buttons share the last row.
    std::vector<std::string> rotulos;
    wxSizer* vertical = painel->GetSizer();
    ASSERT_NE(vertical, nullptr);
    for (wxSizerItem* item : vertical->GetChildren()) {
        if (item->IsSizer()) {
            for (wxSizerItem* botao : item->GetSizer()->GetChildren())
                rotulos.push_back(utf8(botao->GetWindow()->GetLabel()));
        } else if (dynamic_cast<wxStaticText*>(item->GetWindow())) {
            rotulos.push_back(utf8(item->GetWindow()->GetLabel()));
        }
    }
    const std::vector<std::string> esperados{
        "Escolha o modelo:", "Cole seu texto abaixo:", "Contar Tokens",
        "Obter tokens de arquivo...", "Fechar"};
    EXPECT_EQ(rotulos, esperados);
}

TEST_F(janela, lista_vazia_vira_gpt_3_5_turbo) {
    lista.clear();
    abrir();
    ASSERT_EQ(j->combo->GetCount(), 1u);
    EXPECT_EQ(utf8(j->combo->GetString(0)), "gpt-3.5-turbo");
    EXPECT_EQ(utf8(modelo()), "gpt-3.5-turbo");
    EXPECT_EQ(j->modelos.size(), 1u);
}

// The first name in the list's order is selected, whatever it is; the window does not re-sort.
TEST_F(janela, primeiro_da_lista_selecionado) {
    lista = {"o-ultimo", "a-primeira"};
    abrir();
    EXPECT_EQ(utf8(modelo()), "o-ultimo");
    EXPECT_EQ(utf8(j->combo->GetString(1)), "a-primeira");
}

// ---------------------------------------------------------------------------------------------
// Typed text

struct caso_texto {
    const char* nome;
    std::wstring texto;
};

void PrintTo(const caso_texto& caso, std::ostream* saida) {
    *saida << caso.nome;
}

class texto_em_branco : public janela, public ::testing::WithParamInterface<caso_texto> {};

TEST_P(texto_em_branco, avisa_sem_contar) {
    abrir();
    j->text_ctrl->SetValue(GetParam().texto);
    ASSERT_EQ(j->text_ctrl->GetValue(), GetParam().texto);
    contar(mensagem_esperada("Por favor, insira um texto.", "Aviso", wxICON_WARNING, j));
    EXPECT_TRUE(chamadas.empty());
    EXPECT_EQ(texto(), GetParam().texto);
}

INSTANTIATE_TEST_SUITE_P(
    casos, texto_em_branco,
    ::testing::Values(caso_texto{"vazio", L""}, caso_texto{"espacos", L"   "},
                      caso_texto{"tabs_e_quebras", L" \t\n\t \n\n "},
                      caso_texto{"controles_de_espaco", L"\v\f\x1C\x1D\x1E\x1F"},
                      caso_texto{"latin1", L"\u0085\u00A0"},
                      caso_texto{"ogham_e_espacos_largos",
                                 L"\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008"
                                 L"\u2009\u200A"},
                      caso_texto{"separadores", L"\u2028\u2029\u202F\u205F\u3000"}),
    [](const auto& p) { return std::string(p.param.nome); });

class texto_contado : public janela, public ::testing::WithParamInterface<caso_texto> {};

// Not blank: the text goes to the counter exactly as typed, spaces and all.
TEST_P(texto_contado, vai_inteiro_para_o_contador) {
    abrir();
    j->text_ctrl->SetValue(GetParam().texto);
    const std::string utf8_esperado = utf8(GetParam().texto);
    contar(resultado("gpt-3.5-turbo", utf8_esperado.size()));
    ASSERT_EQ(chamadas.size(), 1u);
    EXPECT_EQ(chamadas[0].texto, utf8_esperado);
    EXPECT_EQ(chamadas[0].modelo, "gpt-3.5-turbo");
    EXPECT_EQ(texto(), GetParam().texto);
    EXPECT_EQ(utf8(modelo()), "gpt-3.5-turbo");
}

INSTANTIATE_TEST_SUITE_P(casos, texto_contado,
                         ::testing::Values(caso_texto{"espaco_de_largura_zero", L"\u200B"},
                                           caso_texto{"bom", L"\uFEFF"},
                                           caso_texto{"uma_letra", L"a"},
                                           caso_texto{"espacos_em_volta", L"  palavra \n"},
                                           caso_texto{"quebras_em_volta", L"\n\nOl\u00E1\n\n"},
                                           caso_texto{"fora_do_bmp", L"\U0001F600 \u00E7"}),
                         [](const auto& p) { return std::string(p.param.nome); });

TEST_F(janela, modelo_escolhido_vai_para_o_contador_e_para_a_mensagem) {
    abrir();
    j->combo->SetSelection(2);
    j->text_ctrl->SetValue(L"texto");
    contar(resultado("modelo-sem-codificacao", 5));
    ASSERT_EQ(chamadas.size(), 1u);
    EXPECT_EQ(chamadas[0].modelo, "modelo-sem-codificacao");
    EXPECT_EQ(utf8(modelo()), "modelo-sem-codificacao");
}

TEST_F(janela, contagem_grande_sem_separador_de_milhar) {
    resposta = [](std::string_view, std::string_view) { return std::size_t{1234567}; };
    abrir();
    j->text_ctrl->SetValue(L"x");
    contar(mensagem_esperada("Quantidade de tokens (gpt-3.5-turbo): 1234567", "Resultado",
                             wxICON_INFORMATION, j));
}

// A failing count: the failure's text after a line feed; the window stays as it was and counts
// again at the next press.
TEST_F(janela, falha_na_contagem) {
    int falhas = 2;
    resposta = [&falhas](std::string_view t, std::string_view) -> std::size_t {
        if (falhas == 2) {
            --falhas;
            throw std::runtime_error("codifica\xC3\xA7\xC3\xA3o indispon\xC3\xADvel");
        }
        if (falhas == 1) {
            --falhas;
            throw 42;
        }
        return t.size();
    };
    abrir();
    j->combo->SetSelection(1);
    j->text_ctrl->SetValue(L"algum texto");
    contar(erro("Erro ao contar tokens:\ncodifica\xC3\xA7\xC3\xA3o indispon\xC3\xADvel"));
    contar(erro("Erro ao contar tokens:\nfalha desconhecida"));
    EXPECT_EQ(texto(), L"algum texto");
    EXPECT_EQ(utf8(modelo()), "gpt-4o");
    contar(resultado("gpt-4o", 11));
    EXPECT_EQ(chamadas.size(), 3u);
}

// With the real counting core: a known count, to the character.
TEST_F(janela, contagem_real) {
    abrir_real();
    ASSERT_EQ(utf8(modelo()), vindrel::listar_modelos_tiktoken().front());
    j->combo->SetValue(L"gpt-3.5-turbo");
    j->text_ctrl->SetValue(L"hello world");
    contar(mensagem_esperada("Quantidade de tokens (gpt-3.5-turbo): 2", "Resultado",
                             wxICON_INFORMATION, j));
}

// A name the encoder does not know is counted with cl100k_base, without a message.
TEST_F(janela, modelo_desconhecido_conta_com_cl100k) {
    const std::string texto_teste = "Ol\xC3\xA1, mundo! Contagem de tokens em portugu\xC3\xAAs.";
    const std::size_t cl100k = vindrel::obter_codificacao("cl100k_base").contar(texto_teste);
    ASSERT_NE(cl100k, vindrel::obter_codificacao("o200k_base").contar(texto_teste));
    lista = {"modelo-desconhecido"};
    abrir();
    j->text_ctrl->SetValue(wx(texto_teste));
    resposta = [](std::string_view t, std::string_view m) { return vindrel::contar_tokens(t, m); };
    contar(resultado("modelo-desconhecido", cl100k));
}

// ---------------------------------------------------------------------------------------------
// Files

class arquivo : public janela {
protected:
    void SetUp() override {
        pasta = fs::temp_directory_path() / ("vindrel_janela_" + std::to_string(::getpid()));
        fs::remove_all(pasta);
        fs::create_directories(pasta);
    }
    void TearDown() override {
        janela::TearDown();
        fs::remove_all(pasta);
    }
    fs::path escrever(const std::string& nome, const std::string& bytes) {
        fs::path caminho = pasta / nome;
        std::ofstream(caminho, std::ios::binary) << bytes;
        return caminho;
    }
    // The window's state before a command, to be found unchanged after it.
    void preparar_estado() {
        j->combo->SetSelection(1);
        j->text_ctrl->SetValue(L"texto da caixa");
    }
    void conferir_estado() {
        EXPECT_EQ(texto(), L"texto da caixa");
        EXPECT_EQ(utf8(modelo()), "gpt-4o");
    }
    fs::path pasta;
};

TEST_F(arquivo, cancelado_nao_faz_nada) {
    abrir();
    preparar_estado();
    wxCommandEvent evento(wxEVT_BUTTON);
    wxTEST_DIALOG(j->on_arquivo(evento), arquivo_esperado(wxString(), wxID_CANCEL, j));
    conferir_dialogos_destruidos();
    EXPECT_TRUE(chamadas.empty());
    conferir_estado();
}

struct caso_arquivo {
    const char* nome;
    std::string bytes;
    std::string texto;  // what the counter must get
};

void PrintTo(const caso_arquivo& caso, std::ostream* saida) {
    *saida << caso.nome;
}

class arquivo_lido : public arquivo, public ::testing::WithParamInterface<caso_arquivo> {};

// The decoded content goes to the counter whole, with no blank test.
TEST_P(arquivo_lido, conteudo_decodificado_vai_para_o_contador) {
    abrir();
    preparar_estado();
    const fs::path caminho = escrever("entrada.txt", GetParam().bytes);
    contar_arquivo(caminho, resultado_arquivo("gpt-4o", GetParam().texto.size()));
    ASSERT_EQ(chamadas.size(), 1u);
    EXPECT_EQ(chamadas[0].texto, GetParam().texto);
    EXPECT_EQ(chamadas[0].modelo, "gpt-4o");
    conferir_estado();
}

INSTANTIATE_TEST_SUITE_P(
    casos, arquivo_lido,
    ::testing::Values(caso_arquivo{"vazio", "", ""},
                      caso_arquivo{"so_espacos_e_quebras", "  \r\n\n \t", "  \n\n \t"},
                      caso_arquivo{"latin1_um_byte", "\xE9", "\xC3\xA9"},
                      caso_arquivo{"bom_mantido", "\xEF\xBB\xBFoi", "\xEF\xBB\xBFoi"},
                      caso_arquivo{"crlf_vira_lf", "a\r\nb\rc\n", "a\nb\nc\n"},
                      caso_arquivo{"nome_com_acento_no_conteudo", "S\xC3\xA3o Paulo",
                                   "S\xC3\xA3o Paulo"}),
    [](const auto& p) { return std::string(p.param.nome); });

TEST_F(arquivo, nome_de_arquivo_com_acentos) {
    abrir();
    const fs::path caminho = escrever("ma\xC3\xA7\xC3\xA3 verde.txt", "fruta");
    contar_arquivo(caminho, resultado_arquivo("gpt-3.5-turbo", 5));
    ASSERT_EQ(chamadas.size(), 1u);
    EXPECT_EQ(chamadas[0].texto, "fruta");
}

TEST_F(arquivo, caminho_que_nao_e_arquivo_comum) {
    abrir();
    preparar_estado();
    fs::create_directory(pasta / "pasta");
    fs::create_symlink(pasta / "nada.txt", pasta / "quebrado.txt");
    for (const fs::path& caminho : {pasta / "pasta", pasta / "quebrado.txt"}) {
        SCOPED_TRACE(caminho.string());
        contar_arquivo(caminho, erro("Arquivo inv\xC3\xA1lido."));
    }
    EXPECT_TRUE(chamadas.empty());
    conferir_estado();
}

// /proc/self/mem opens but cannot be read from its start, even by root.
TEST_F(arquivo, arquivo_que_nao_pode_ser_lido) {
    abrir();
    preparar_estado();
    contar_arquivo("/proc/self/mem", erro("Erro ao ler arquivo:\nErro de entrada/sa\xC3\xAD"
                                          "da: /proc/self/mem"));
    EXPECT_TRUE(chamadas.empty());
    conferir_estado();
}

TEST_F(arquivo, falha_na_contagem) {
    resposta = [](std::string_view, std::string_view) -> std::size_t { throw std::bad_alloc(); };
    abrir();
    preparar_estado();
    contar_arquivo(escrever("a.txt", "abc"), erro("Erro ao contar tokens:\nstd::bad_alloc"));
    conferir_estado();
}

// The committed sample files, read and counted by the real program: the counts of the reference
// encoder for the text as read (UTF-8 or Latin-1, CR LF as LF, BOM counted).
TEST_F(arquivo, amostras_com_contagem_de_referencia) {
    namespace fx = vindrel::fixtures;
    const fs::path textos = fs::path(VINDREL_FIXTURES) / "textos";
    abrir_real();
    j->combo->SetValue(L"gpt-3.5-turbo");
    int conferidos = 0;
    for (const fx::contagem_arquivo& c : fx::ler_contagens_arquivos(textos / "contagens.tsv")) {
        if (c.codificacao != "cl100k_base") continue;
        SCOPED_TRACE(c.arquivo);
        contar_arquivo(textos / c.arquivo, resultado_arquivo("gpt-3.5-turbo", c.contagem));
        ++conferidos;
    }
    EXPECT_GE(conferidos, 5);
}

// ---------------------------------------------------------------------------------------------
// Buttons, layout, closing

// Each button runs its own command.
TEST_F(janela, botoes_ligados_aos_comandos) {
    abrir();
    auto apertar = [](wxButton* botao) {
        wxCommandEvent evento(wxEVT_BUTTON, botao->GetId());
        evento.SetEventObject(botao);
        botao->ProcessWindowEvent(evento);
    };
    wxTEST_DIALOG(apertar(j->botao(L"Contar Tokens")),
                  mensagem_esperada("Por favor, insira um texto.", "Aviso", wxICON_WARNING, j));
    wxTEST_DIALOG(apertar(j->botao(L"Obter tokens de arquivo...")),
                  arquivo_esperado(wxString(), wxID_CANCEL, j));

    wxWeakRef<wxFrame> referencia(j);
    apertar(j->botao(L"Fechar"));
    j = nullptr;
    processar_pendencias();
    EXPECT_FALSE(referencia);
}

// "Fechar" closes at once, with no question, even with text in the box.
TEST_F(janela, fechar_com_texto_na_caixa) {
    abrir();
    j->text_ctrl->SetValue(L"texto n\u00E3o salvo");
    wxWeakRef<wxFrame> referencia(j);
    wxCommandEvent evento(wxEVT_BUTTON);
    j->on_fechar(evento);
    // Closed without a question: already handed to the toolkit for destruction.
    EXPECT_TRUE(wxPendingDelete.Member(j));
    j = nullptr;
    processar_pendencias();
    EXPECT_FALSE(referencia);
}

// Extra height all goes to the text box; the list and the box follow the width; the buttons stay
// centred.
TEST_F(janela, redimensionar) {
    abrir();
    auto medir = [this] {
        j->SendSizeEvent();
        j->GetChildren().front()->Layout();
        return std::pair(j->combo->GetRect(), j->text_ctrl->GetRect());
    };
    const auto [combo_antes, texto_antes] = medir();
    j->SetSize(800, 600);
    for (int i = 0; i < 20 && j->GetSize() != wxSize(800, 600); ++i) wxTheApp->Yield();
    ASSERT_EQ(j->GetSize(), wxSize(800, 600));
    const auto [combo_depois, texto_depois] = medir();

    EXPECT_EQ(texto_depois.height - texto_antes.height, 250);
    EXPECT_EQ(texto_depois.width - texto_antes.width, 300);
    EXPECT_EQ(combo_depois.width - combo_antes.width, 300);
    EXPECT_EQ(combo_depois.height, combo_antes.height);
    EXPECT_EQ(texto_depois.y, texto_antes.y);

    const wxSize painel = j->GetChildren().front()->GetClientSize();
    const wxRect primeiro = j->botao(L"Contar Tokens")->GetRect();
    const wxRect ultimo = j->botao(L"Fechar")->GetRect();
    const int esquerda = primeiro.x;
    const int direita = painel.x - (ultimo.x + ultimo.width);
    EXPECT_LE(std::abs(esquerda - direita), 1);
    EXPECT_EQ(primeiro.y, texto_depois.GetBottom() + 1 + 5 + 5);
}

// ---------------------------------------------------------------------------------------------
// Dropped files

// Where a file can be dropped: anywhere on the window, the text box and the model list included.
enum class lugar { painel, caixa, lista };

class soltar : public arquivo {
protected:
    alvo_soltura* alvo(lugar onde) {
        wxWindow* janela_alvo = onde == lugar::painel  ? j->painel()
                                : onde == lugar::caixa ? static_cast<wxWindow*>(j->text_ctrl)
                                                       : j->combo;
        auto* a = dynamic_cast<alvo_soltura*>(janela_alvo->GetDropTarget());
        EXPECT_NE(a, nullptr);
        return a;
    }
    // The drop hands the files over; they are counted once the toolkit runs what was left for
    // later, as it does right after a real drop.
    template <typename... Esperados>
    void soltar_arquivos(lugar onde, const std::vector<fs::path>& caminhos,
                         const Esperados&... esperados) {
        wxArrayString nomes;
        for (const fs::path& c : caminhos) nomes.Add(wx(c.string()));
        alvo_soltura* a = alvo(onde);
        ASSERT_NE(a, nullptr);
        a->receber_arquivos(nomes);
        EXPECT_TRUE(chamadas.empty()) << "contado durante a soltura";
        {
            gancho_de_teste gancho(__FILE__, __LINE__, "soltar_arquivos");
            (gancho.AddExpectation(esperados), ...);
            processar_pendencias();
            gancho.CheckUnmetExpectations();
        }
        conferir_dialogos_destruidos();
    }
};

class soltar_um : public soltar, public ::testing::WithParamInterface<lugar> {};

TEST_P(soltar_um, conta_como_o_arquivo_escolhido) {
    abrir();
    preparar_estado();
    const fs::path caminho = escrever("notas.TXT", "Ol\xC3\xA1\r\nmundo");
    soltar_arquivos(GetParam(), {caminho}, resultado_arquivo("gpt-4o", 10));
    ASSERT_EQ(chamadas.size(), 1u);
    EXPECT_EQ(chamadas[0].texto, "Ol\xC3\xA1\nmundo");
    EXPECT_EQ(chamadas[0].modelo, "gpt-4o");
    conferir_estado();
}

std::string nome_do_lugar(const ::testing::TestParamInfo<lugar>& info) {
    const char* nomes[] = {"painel", "caixa", "lista"};
    return nomes[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(lugares, soltar_um,
                         ::testing::Values(lugar::painel, lugar::caixa, lugar::lista),
                         nome_do_lugar);

// Several files: each in turn, in the order given, one message each; a path that is not a
// regular file, or that cannot be read, gives the file command's own message and the others are
// still counted.
TEST_F(soltar, varios_arquivos_em_ordem) {
    abrir();
    preparar_estado();
    const fs::path b = escrever("b.txt", "bbbb");
    const fs::path a = escrever("a.txt", "a");
    fs::create_directory(pasta / "pasta");
    soltar_arquivos(lugar::caixa, {b, pasta / "pasta", a, "/proc/self/mem", pasta / "sumiu.txt"},
                    resultado_arquivo("gpt-4o", 4), erro("Arquivo inv\xC3\xA1lido."),
                    resultado_arquivo("gpt-4o", 1),
                    erro("Erro ao ler arquivo:\nErro de entrada/sa\xC3\xAD"
                         "da: /proc/self/mem"),
                    erro("Arquivo inv\xC3\xA1lido."));
    ASSERT_EQ(chamadas.size(), 2u);
    EXPECT_EQ(chamadas[0].texto, "bbbb");
    EXPECT_EQ(chamadas[1].texto, "a");
    conferir_estado();
}

// A failing count of one dropped file does not stop the next.
TEST_F(soltar, falha_na_contagem_de_um_nao_para_os_outros) {
    resposta = [](std::string_view texto, std::string_view) -> std::size_t {
        if (texto == "ruim") throw std::runtime_error("falhou");
        return texto.size();
    };
    abrir();
    soltar_arquivos(lugar::painel, {escrever("1.txt", "ruim"), escrever("2.txt", "bom")},
                    erro("Erro ao contar tokens:\nfalhou"), resultado_arquivo("gpt-3.5-turbo", 3));
}

// The real window counts a dropped sample file exactly as the reference encoder does.
TEST_F(soltar, contagem_real) {
    namespace fx = vindrel::fixtures;
    const fs::path textos = fs::path(VINDREL_FIXTURES) / "textos";
    abrir_real();
    j->combo->SetValue(L"gpt-4o");
    for (const fx::contagem_arquivo& c : fx::ler_contagens_arquivos(textos / "contagens.tsv")) {
        if (c.codificacao != "o200k_base") continue;
        soltar_arquivos(lugar::caixa, {textos / c.arquivo},
                        resultado_arquivo("gpt-4o", c.contagem));
        break;
    }
}

// Text dragged from another program goes into the text box where it is dropped; the rest of the
// window takes files only.
TEST_F(soltar, texto_vai_para_a_caixa) {
    abrir();
    j->text_ctrl->SetValue(L"in\u00EDcio");
    EXPECT_TRUE(alvo(lugar::caixa)->GetDataObject()->IsSupported(wxDF_UNICODETEXT));
    EXPECT_TRUE(alvo(lugar::caixa)->GetDataObject()->IsSupported(wxDF_FILENAME));
    for (lugar onde : {lugar::painel, lugar::lista}) {
        EXPECT_FALSE(alvo(onde)->GetDataObject()->IsSupported(wxDF_UNICODETEXT));
        EXPECT_TRUE(alvo(onde)->GetDataObject()->IsSupported(wxDF_FILENAME));
    }
    // Dropped below the last line: at the end.
    const wxSize caixa = j->text_ctrl->GetClientSize();
    alvo(lugar::caixa)->receber_texto(caixa.x - 2, caixa.y - 2, L" e fim");
    processar_pendencias();
    EXPECT_EQ(texto(), L"in\u00EDcio e fim");
    EXPECT_TRUE(chamadas.empty());
}

// While a count or its message holds the window, a drop is refused.
TEST_F(soltar, recusada_durante_uma_contagem) {
    std::vector<wxDragResult> durante;
    resposta = [&](std::string_view texto, std::string_view) {
        durante.push_back(alvo(lugar::caixa)->OnDragOver(1, 1, wxDragCopy));
        return texto.size();
    };
    abrir();
    j->text_ctrl->SetValue(L"abc");
    contar(resultado("gpt-3.5-turbo", 3));
    EXPECT_EQ(durante, std::vector<wxDragResult>{wxDragNone});
    EXPECT_NE(alvo(lugar::caixa)->OnDragOver(1, 1, wxDragCopy), wxDragNone);
}

// ---------------------------------------------------------------------------------------------
// Keyboard

// A key as the toolkit delivers it to a control; true when a handler used it up.
bool teclar(wxWindow* controle, wxEventType tipo, int tecla, int modificadores, long quando = 0) {
    wxKeyEvent evento(tipo);
    evento.m_keyCode = tecla;
    evento.m_uniChar = tecla < WXK_START ? tecla : WXK_NONE;
    evento.m_controlDown = (modificadores & wxMOD_CONTROL) != 0;
    evento.m_shiftDown = (modificadores & wxMOD_SHIFT) != 0;
    evento.m_altDown = (modificadores & wxMOD_ALT) != 0;
    evento.SetTimestamp(quando);
    evento.SetEventObject(controle);
    evento.SetId(controle->GetId());
    return controle->GetEventHandler()->ProcessEvent(evento) && !evento.GetSkipped();
}

TEST_F(janela, ctrl_enter_conta) {
    abrir();
    j->combo->SetSelection(1);
    j->text_ctrl->SetValue(L"linha\n");
    wxTEST_DIALOG(EXPECT_TRUE(teclar(j->text_ctrl, wxEVT_CHAR_HOOK, WXK_RETURN, wxMOD_CONTROL)),
                  resultado("gpt-4o", 6));
    wxTEST_DIALOG(
        EXPECT_TRUE(teclar(j->text_ctrl, wxEVT_CHAR_HOOK, WXK_NUMPAD_ENTER, wxMOD_CONTROL)),
        resultado("gpt-4o", 6));
    conferir_dialogos_destruidos();
    ASSERT_EQ(chamadas.size(), 2u);
    EXPECT_EQ(texto(), L"linha\n");

    // Blank text: the same warning as the button.
    j->text_ctrl->SetValue(L"  ");
    wxTEST_DIALOG(teclar(j->text_ctrl, wxEVT_CHAR_HOOK, WXK_RETURN, wxMOD_CONTROL),
                  mensagem_esperada("Por favor, insira um texto.", "Aviso", wxICON_WARNING, j));
    EXPECT_EQ(chamadas.size(), 2u);
}

// Enter alone, or with another modifier, is left to the text box (a line break); any dialog here
// would fail the test.
TEST_F(janela, enter_sem_ctrl_nao_conta) {
    abrir();
    j->text_ctrl->SetValue(L"texto");
    for (int modificadores :
         {int{wxMOD_NONE}, int{wxMOD_SHIFT}, wxMOD_CONTROL | wxMOD_SHIFT, int{wxMOD_ALT}})
        EXPECT_FALSE(teclar(j->text_ctrl, wxEVT_CHAR_HOOK, WXK_RETURN, modificadores))
            << modificadores;
    EXPECT_FALSE(teclar(j->text_ctrl, wxEVT_CHAR_HOOK, 'A', wxMOD_CONTROL));
    EXPECT_TRUE(chamadas.empty());
}

class busca_na_lista : public janela {
protected:
    // Keys typed into the model list, 100 ms apart, starting at `inicio`; letters come upper case,
    // as the toolkit gives key presses.
    void digitar(std::string_view teclas, long inicio) {
        for (char c : teclas) {
            const int tecla = c == '\b' ? WXK_BACK : std::toupper(static_cast<unsigned char>(c));
            EXPECT_TRUE(teclar(j->combo, wxEVT_KEY_DOWN, tecla, wxMOD_NONE, inicio)) << c;
            inicio += 100;
        }
    }
    std::string dica() const { return utf8(j->combo->GetToolTipText()); }
};

TEST_F(busca_na_lista, digitar_gpt_4o_chega_ao_modelo) {
    abrir_real();
    ASSERT_EQ(j->combo->GetSelection(), 0);
    digitar("gpt-4o", 10'000);
    EXPECT_EQ(utf8(modelo()), "gpt-4o");
    EXPECT_EQ(dica(), "Codifica\xC3\xA7\xC3\xA3o: o200k_base");
    // Counts with the model found.
    j->text_ctrl->SetValue(L"hello world");
    contar(resultado("gpt-4o", 2));
}

TEST_F(busca_na_lista, pausa_apagar_e_sem_resultado) {
    abrir_real();
    struct caso {
        const char* teclas;
        long inicio;
        const char* modelo;
    };
    // Each row types on after the row before; a start more than a second after the last key
    // begins a new search.
    const caso casos[] = {
        {"gpt-4", 10'000, "gpt-4"},
        {".", 10'500, "gpt-4.1"},
        {"1-n", 10'700, "gpt-4.1-nano"},
        {"\b\b\b", 11'000, "gpt-4.1"},  // Backspace takes the search back to "gpt-4."
        {"\b\b\b", 11'300, "gpt-2"},    // "gpt": the first name that starts so
        {"x", 11'600, "gpt-2"},         // no name starts with "gptx": the choice stays
        {"o3", 13'000, "o3"},           // after a pause, a new search
        {"t", 13'500, "o3"},            // "o3t": none
        {"TEXT-E", 20'000, "text-embedding-3-large"},
    };
    for (const caso& c : casos) {
        SCOPED_TRACE(c.teclas);
        digitar(c.teclas, c.inicio);
        EXPECT_EQ(utf8(modelo()), c.modelo);
    }
}

// Keys that do not type are left to the list: arrows, Tab, Enter, shortcuts.
TEST_F(busca_na_lista, outras_teclas_seguem_para_a_lista) {
    abrir_real();
    for (int tecla : {WXK_DOWN, WXK_TAB, WXK_RETURN, WXK_ESCAPE, WXK_SPACE, WXK_DELETE})
        EXPECT_FALSE(teclar(j->combo, wxEVT_KEY_DOWN, tecla, wxMOD_NONE, 1000)) << tecla;
    EXPECT_FALSE(teclar(j->combo, wxEVT_KEY_DOWN, 'G', wxMOD_CONTROL, 1000));
    EXPECT_EQ(j->combo->GetSelection(), 0);
}

// The list's tooltip names the encoding the chosen model counts with, also after the user's
// choice; an unknown name counts, and is shown, with cl100k_base.
TEST_F(busca_na_lista, dica_segue_a_escolha) {
    lista = {"davinci", "gpt-4o", "modelo-sem-codificacao"};
    abrir();
    EXPECT_EQ(dica(), "Codifica\xC3\xA7\xC3\xA3o: r50k_base");
    const char* esperadas[] = {"r50k_base", "o200k_base", "cl100k_base"};
    for (int i : {1, 2, 0}) {
        j->combo->SetSelection(i);
        wxCommandEvent escolha(wxEVT_COMBOBOX, j->combo->GetId());
        escolha.SetEventObject(j->combo);
        escolha.SetInt(i);
        j->combo->GetEventHandler()->ProcessEvent(escolha);
        EXPECT_EQ(dica(), std::string("Codifica\xC3\xA7\xC3\xA3o: ") + esperadas[i]);
    }
}

// ---------------------------------------------------------------------------------------------
// Waiting for a count

// The busy cursor is on while the count runs, and off again before its message shows.
TEST_F(arquivo, cursor_ocupado_durante_a_contagem) {
    std::vector<bool> ocupado;
    resposta = [&ocupado](std::string_view t, std::string_view) {
        ocupado.push_back(wxIsBusy());
        return t.size();
    };
    abrir();
    j->text_ctrl->SetValue(L"abc");
    wxCommandEvent evento(wxEVT_BUTTON);
    wxTEST_DIALOG(j->on_contar(evento), resultado("gpt-3.5-turbo", 3));
    EXPECT_FALSE(wxIsBusy());
    contar_arquivo(escrever("a.txt", "abcd"), resultado_arquivo("gpt-3.5-turbo", 4));
    EXPECT_FALSE(wxIsBusy());
    contar_arquivo(pasta, erro("Arquivo inv\xC3\xA1lido."));
    EXPECT_FALSE(wxIsBusy());
    EXPECT_EQ(ocupado, (std::vector<bool>{true, true}));
}

// A close request taken while a count held the window closes it; the result is not shown (any
// dialog would fail the test).
TEST_F(janela, fechar_durante_a_contagem) {
    abrir();
    resposta = [this](std::string_view t, std::string_view) {
        j->Close();
        return t.size();
    };
    wxWeakRef<wxFrame> referencia(j);
    j->text_ctrl->SetValue(L"abc");
    wxCommandEvent evento(wxEVT_BUTTON);
    j->on_contar(evento);
    EXPECT_TRUE(wxPendingDelete.Member(j));
    j = nullptr;
    processar_pendencias();
    EXPECT_FALSE(referencia);
}

// ---------------------------------------------------------------------------------------------
// The file dialog's filter, as GTK applies it

#ifdef __WXGTK__
// GTK's own matcher, found in the toolkit the process already runs (no GTK headers needed).
struct info_filtro_gtk {
    int contem;  // GtkFileFilterFlags
    const char* arquivo;
    const char* uri;
    const char* nome;
    const char* tipo;
};
constexpr int gtk_filtro_nome = 1 << 2;  // GTK_FILE_FILTER_DISPLAY_NAME

class filtro_conferido : public wxExpectModalBase<wxFileDialog, filtro_conferido> {
protected:
    int OnInvoked(wxFileDialog* dialogo) const override {
        using obter_filtro_t = void* (*)(void*);
        using filtrar_t = int (*)(void*, const info_filtro_gtk*);
        auto obter_filtro =
            reinterpret_cast<obter_filtro_t>(dlsym(RTLD_DEFAULT, "gtk_file_chooser_get_filter"));
        auto filtrar = reinterpret_cast<filtrar_t>(dlsym(RTLD_DEFAULT, "gtk_file_filter_filter"));
        EXPECT_TRUE(obter_filtro && filtrar);
        if (!obter_filtro || !filtrar) return wxID_CANCEL;
        void* filtro = obter_filtro(dialogo->GetHandle());
        EXPECT_NE(filtro, nullptr);
        if (!filtro) return wxID_CANCEL;
        auto mostra = [&](const char* nome) {
            const info_filtro_gtk info{gtk_filtro_nome, nullptr, nullptr, nome, nullptr};
            return filtrar(filtro, &info) != 0;
        };
        for (const char* nome : {"notas.txt", "NOTAS.TXT", "Notas.Txt", "a.tXT", ".txt"})
            EXPECT_TRUE(mostra(nome)) << nome;
        for (const char* nome : {"notas.md", "notas.txt.bak", "notas_txt", "NOTAS.TX"})
            EXPECT_FALSE(mostra(nome)) << nome;
        return wxID_CANCEL;
    }
};

TEST_F(janela, filtro_do_dialogo_aceita_txt_em_qualquer_caixa) {
    abrir();
    wxCommandEvent evento(wxEVT_BUTTON);
    wxTEST_DIALOG(j->on_arquivo(evento), filtro_conferido());
    EXPECT_TRUE(chamadas.empty());
}
#endif

// ---------------------------------------------------------------------------------------------
// Smallest window, icon

// Shrunk as far as it goes, the window still shows every control whole: the list, the labels,
// a text box of three lines, and the three buttons side by side.
TEST_F(janela, tamanho_minimo) {
    abrir();
    j->SetSize(50, 50);
    for (int i = 0; i < 20; ++i) wxTheApp->Yield();
    const wxSize minimo = j->GetMinSize();
    EXPECT_GE(j->GetSize().x, minimo.x);
    EXPECT_GE(j->GetSize().y, minimo.y);
    EXPECT_LT(minimo.x, 500);
    EXPECT_LT(minimo.y, 350);

    j->SendSizeEvent();
    j->painel()->Layout();
    const wxRect area(j->painel()->GetClientSize());
    const int linha = j->text_ctrl->GetTextExtent(L"\u00C1gj").y;
    EXPECT_GE(j->text_ctrl->GetSize().y, 3 * linha);
    EXPECT_GE(j->combo->GetSize().y, j->combo->GetBestSize().y);
    for (wxWindow* filho : j->painel()->GetChildren()) {
        SCOPED_TRACE(utf8(filho->GetLabel()));
        EXPECT_TRUE(area.Contains(filho->GetRect()));
        if (dynamic_cast<wxButton*>(filho)) {
            EXPECT_GE(filho->GetSize().x, filho->GetBestSize().x);
        }
    }
    // The buttons share one row, apart from each other.
    const wxRect contar_r = j->botao(L"Contar Tokens")->GetRect();
    const wxRect arquivo_r = j->botao(L"Obter tokens de arquivo...")->GetRect();
    const wxRect fechar_r = j->botao(L"Fechar")->GetRect();
    EXPECT_EQ(contar_r.y, fechar_r.y);
    EXPECT_LT(contar_r.GetRight(), arquivo_r.x);
    EXPECT_LT(arquivo_r.GetRight(), fechar_r.x);
    EXPECT_LT(j->text_ctrl->GetRect().GetBottom(), contar_r.y);
}

// The icon in the sizes a desktop asks for: a rounded blue square, lighter at the top, with a
// white V; the corners are transparent.
TEST(icone, tamanhos_e_desenho) {
    const wxIconBundle icones = vindrel::desenhar_icones();
    ASSERT_EQ(icones.GetIconCount(), std::size(vindrel::tamanhos_icone));
    for (int lado : vindrel::tamanhos_icone) {
        const wxIcon icone = icones.GetIcon(lado, wxIconBundle::FALLBACK_NONE);
        ASSERT_TRUE(icone.IsOk()) << lado;
        EXPECT_EQ(icone.GetWidth(), lado);
        EXPECT_EQ(icone.GetHeight(), lado);
    }
    wxBitmap bitmap;
    bitmap.CopyFromIcon(icones.GetIcon(256, wxIconBundle::FALLBACK_NONE));
    const wxImage imagem = bitmap.ConvertToImage();
    ASSERT_TRUE(imagem.HasAlpha());
    EXPECT_EQ(imagem.GetAlpha(0, 0), 0);
    EXPECT_EQ(imagem.GetAlpha(255, 255), 0);
    // The V's bottom point and the square above and below it.
    EXPECT_EQ(imagem.GetAlpha(128, 180), 255);
    EXPECT_GT(imagem.GetRed(128, 180), 240);
    EXPECT_GT(imagem.GetBlue(128, 180), 240);
    const auto azul = [&](int x, int y) {
        EXPECT_EQ(imagem.GetAlpha(x, y), 255) << x << "," << y;
        EXPECT_GT(imagem.GetBlue(x, y), imagem.GetRed(x, y) + 80) << x << "," << y;
    };
    azul(128, 30);
    azul(128, 230);
    EXPECT_GT(imagem.GetBlue(128, 30), imagem.GetBlue(128, 230));  // gradient, lighter on top
}

}  // namespace
