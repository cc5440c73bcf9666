// The window's checks for the Windows build, run under Wine by packaging/windows/testar_wine.sh
// (it also builds and runs on Linux, target vindrel-conferir-janela):
// the real window with the real counting core, driven by the events the toolkit would deliver
// (a drop on the drop target, Ctrl+Enter, keys typed into the model list), every dialog caught
// and checked instead of shown. Prints one line per check and ends with status 0 only if all
// passed.
#define wxTEST_DIALOG_HOOK_CLASS gancho_conferencia
#include <wx/app.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/init.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "window/janela.h"
#include "window/soltura.h"

namespace fs = std::filesystem;

namespace {

int falhas = 0;

void conferir(bool certo, const std::string& o_que) {
    std::printf("%s %s\n", certo ? "ok   " : "FALHA", o_que.c_str());
    std::fflush(stdout);
    if (!certo) ++falhas;
}

class gancho_conferencia : public wxTestingModalHook {
public:
    using wxTestingModalHook::wxTestingModalHook;

protected:
    // A dialog nobody expected is answered instead of being shown, which would hang the run.
    int Enter(wxDialog* dialogo) override {
        const int resposta = wxTestingModalHook::Enter(dialogo);
        return resposta == wxID_NONE ? wxID_CANCEL : resposta;
    }
    void ReportFailure(const wxString& mensagem) override {
        conferir(false, mensagem.utf8_string());
    }
};

class mensagem : public wxExpectModalBase<wxMessageDialog, mensagem> {
public:
    mensagem(std::string esperado, std::string titulo_esperado)
        : texto(std::move(esperado)), titulo(std::move(titulo_esperado)) {
        m_description = wxString::FromUTF8("a mensagem \"" + this->texto + "\"");
    }

protected:
    int OnInvoked(wxMessageDialog* dialogo) const override {
        const std::string visto = dialogo->GetMessage().utf8_string();
        conferir(visto == texto && dialogo->GetCaption().utf8_string() == titulo,
                 "mensagem \"" + texto + "\" (vista: \"" + visto + "\")");
        return wxID_OK;
    }

private:
    std::string texto;
    std::string titulo;
};

class dialogo_de_arquivo : public wxExpectModalBase<wxFileDialog, dialogo_de_arquivo> {
protected:
    int OnInvoked(wxFileDialog* dialogo) const override {
#ifdef __WXMSW__
        const char* esperado = "Arquivos de texto (*.txt)|*.txt";
#else
        const char* esperado = "Arquivos de texto (*.txt)|*.[tT][xX][tT]";
#endif
        conferir(dialogo->GetWildcard().utf8_string() == esperado,
                 "filtro do diálogo de arquivo: " + dialogo->GetWildcard().utf8_string());
        return wxID_CANCEL;
    }
};

class janela_conferida : public TokenCounterApp {
public:
    janela_conferida() : TokenCounterApp(nullptr, L"Vindrel") {}
    using TokenCounterApp::combo;
    using TokenCounterApp::text_ctrl;
    wxWindow* painel() { return GetChildren().front(); }
};

void processar_pendencias() {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

wxArrayString lista(std::initializer_list<fs::path> caminhos) {
    wxArrayString nomes;
    for (const fs::path& c : caminhos) nomes.Add(wxString(c.wstring()));
    return nomes;
}

void teclar(wxWindow* controle, wxEventType tipo, int tecla, bool ctrl, long quando) {
    wxKeyEvent evento(tipo);
    evento.m_keyCode = tecla;
    evento.m_uniChar = tecla < WXK_START ? tecla : WXK_NONE;
    evento.m_controlDown = ctrl;
    evento.SetTimestamp(quando);
    evento.SetEventObject(controle);
    controle->GetEventHandler()->ProcessEvent(evento);
}

const std::string arquivo_resultado = "Quantidade de tokens no arquivo (gpt-3.5-turbo): ";

void conferir_tudo(janela_conferida& j, const fs::path& pasta) {
    const fs::path a = pasta / "a.txt";
    const fs::path b = pasta / "NOTAS.TXT";
    std::ofstream(a, std::ios::binary) << "hello world";
    std::ofstream(b, std::ios::binary) << "hello\r\nworld\xE9";  // Latin-1, CR LF
    fs::create_directory(pasta / "pasta");
    j.combo->SetValue(L"gpt-3.5-turbo");
    j.text_ctrl->SetValue(L"texto da caixa");

    auto* na_caixa = dynamic_cast<alvo_soltura*>(j.text_ctrl->GetDropTarget());
    auto* no_painel = dynamic_cast<alvo_soltura*>(j.painel()->GetDropTarget());
    auto* na_lista = dynamic_cast<alvo_soltura*>(j.combo->GetDropTarget());
    conferir(na_caixa && no_painel && na_lista, "alvos de soltura na caixa, no painel e na lista");
    if (!na_caixa || !no_painel || !na_lista) return;

    // One file, then several with a folder among them.
    na_caixa->receber_arquivos(lista({a}));
    wxTEST_DIALOG(processar_pendencias(), mensagem(arquivo_resultado + "2", "Resultado"));
    no_painel->receber_arquivos(lista({b, pasta / "pasta", a}));
    wxTEST_DIALOG(processar_pendencias(), mensagem(arquivo_resultado + "4", "Resultado"),
                  mensagem("Arquivo inv\xC3\xA1lido.", "Erro"),
                  mensagem(arquivo_resultado + "2", "Resultado"));
    conferir(j.text_ctrl->GetValue() == L"texto da caixa", "caixa de texto intacta");

    // Text dropped on the box goes into it.
    na_caixa->receber_texto(0, 0, L">");
    conferir(j.text_ctrl->GetValue().Contains(L">"), "texto solto entra na caixa");
    j.text_ctrl->SetValue(L"hello world");

    // Ctrl+Enter counts; Enter alone does not.
    wxTEST_DIALOG(teclar(j.text_ctrl, wxEVT_CHAR_HOOK, WXK_RETURN, true, 0),
                  mensagem("Quantidade de tokens (gpt-3.5-turbo): 2", "Resultado"));
    teclar(j.text_ctrl, wxEVT_CHAR_HOOK, WXK_RETURN, false, 0);  // any dialog fails

    // Type-ahead and the encoding tooltip.
    j.combo->SetSelection(0);
    long quando = 5000;
    for (char c : std::string("GPT-4O")) teclar(j.combo, wxEVT_KEY_DOWN, c, false, quando += 100);
    conferir(j.combo->GetValue() == L"gpt-4o",
             "busca na lista: " + j.combo->GetValue().utf8_string());
    conferir(j.combo->GetToolTipText() == L"Codifica\u00e7\u00e3o: o200k_base",
             "dica da lista: " + j.combo->GetToolTipText().utf8_string());

    // The file dialog's filter (Windows matches it in any case).
    wxCommandEvent botao(wxEVT_BUTTON);
    wxTEST_DIALOG(j.on_arquivo(botao), dialogo_de_arquivo());

    // Smallest window.
    j.SetSize(50, 50);
    wxTheApp->Yield();
    j.painel()->Layout();
    const wxRect area(j.painel()->GetClientSize());
    bool inteiros = true;
    for (wxWindow* filho : j.painel()->GetChildren()) inteiros &= area.Contains(filho->GetRect());
    conferir(j.GetSize().x >= j.GetMinSize().x && j.GetSize().y >= j.GetMinSize().y && inteiros &&
                 j.GetMinSize().x > 50 && j.GetMinSize().y > 50,
             "tamanho mínimo mantém todos os controles");
}

}  // namespace

int main(int argc, char** argv) {
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) {
        std::printf("FALHA ao iniciar o wxWidgets\n");
        return 1;
    }
    const fs::path pasta = fs::temp_directory_path() / "vindrel_conferir_janela";
    fs::remove_all(pasta);
    fs::create_directories(pasta);
    {
        auto* janela = new janela_conferida;
        wxTheApp->Yield();
        conferir_tudo(*janela, pasta);
        janela->Destroy();
        processar_pendencias();
    }
    fs::remove_all(pasta);
    wxEntryCleanup();
    std::printf("%s\n", falhas ? "janela: FALHOU" : "janela: tudo certo");
    return falhas ? 1 : 0;
}
