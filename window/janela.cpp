#include "window/janela.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "counting/contagem.h"
#include "textfile/arquivo_texto.h"
#include "window/caminho_wx.h"
#include "window/texto_largo.h"

namespace {

// Text the toolkit keeps as wchar_t units, read in place where the build allows.
std::string utf8_de(const wxString& texto) {
#if wxUSE_UNICODE_WCHAR
    return vindrel::utf8_de_wchar(std::wstring_view(texto.wx_str(), texto.length()));
#else
    return vindrel::utf8_de_wchar(texto.ToStdWstring());
#endif
}

bool em_branco(const wxString& texto) {
#if wxUSE_UNICODE_WCHAR
    return vindrel::texto_em_branco(std::wstring_view(texto.wx_str(), texto.length()));
#else
    return vindrel::texto_em_branco(texto.ToStdWstring());
#endif
}

// Failure texts come as UTF-8; a byte that is not valid UTF-8 shows as U+FFFD instead of
// emptying the whole message.
wxString texto_de(std::string_view utf8) {
    return wxString(vindrel::wchar_de_utf8(utf8));
}

wxString numero(std::size_t n) {
    return wxString::FromAscii(std::to_string(n).c_str());
}

// Dialogs end with Destroy, whichever way the command ends.
struct destruir_janela {
    void operator()(wxWindow* janela) const { janela->Destroy(); }
};
template <typename Janela>
using dialogo_unico = std::unique_ptr<Janela, destruir_janela>;

}  // namespace

TokenCounterApp::TokenCounterApp(wxWindow* pai, const wxString& titulo)
    : TokenCounterApp(pai, titulo,
                      origem_contagem{
                          [] { return vindrel::listar_modelos_tiktoken(); },
                          [](std::string_view texto, std::string_view modelo) {
                              return vindrel::contar_tokens(texto, modelo);
                          },
                      }) {}

TokenCounterApp::TokenCounterApp(wxWindow* pai, const wxString& titulo, origem_contagem fontes)
    : wxFrame(pai, wxID_ANY, titulo, wxDefaultPosition, wxSize(500, 350)),
      origem(std::move(fontes)) {
    auto* painel = new wxPanel(this);
    auto* vertical = new wxBoxSizer(wxVERTICAL);

    for (const std::string& nome : origem.listar_modelos()) modelos.Add(texto_de(nome));
    if (modelos.IsEmpty()) modelos.Add(L"gpt-3.5-turbo");

    combo = new wxComboBox(painel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                           modelos, wxCB_READONLY);
    combo->SetSelection(0);

    text_ctrl = new wxTextCtrl(painel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(-1, 150),
                               wxTE_MULTILINE);

    auto* btn_contar = new wxButton(painel, wxID_ANY, L"Contar Tokens");
    auto* btn_arquivo = new wxButton(painel, wxID_ANY, L"Obter tokens de arquivo...");
    auto* btn_fechar = new wxButton(painel, wxID_ANY, L"Fechar");

    vertical->Add(new wxStaticText(painel, wxID_ANY, L"Escolha o modelo:"), 0, wxALL, 5);
    vertical->Add(combo, 0, wxEXPAND | wxALL, 5);
    vertical->Add(new wxStaticText(painel, wxID_ANY, L"Cole seu texto abaixo:"), 0, wxALL, 5);
    vertical->Add(text_ctrl, 1, wxEXPAND | wxALL, 5);

    auto* botoes = new wxBoxSizer(wxHORIZONTAL);
    botoes->Add(btn_contar, 0, wxALL, 5);
    botoes->Add(btn_arquivo, 0, wxALL, 5);
    botoes->Add(btn_fechar, 0, wxALL, 5);
    vertical->Add(botoes, 0, wxALIGN_CENTER, 0);

    painel->SetSizer(vertical);

    btn_contar->Bind(wxEVT_BUTTON, &TokenCounterApp::on_contar, this);
    btn_arquivo->Bind(wxEVT_BUTTON, &TokenCounterApp::on_arquivo, this);
    btn_fechar->Bind(wxEVT_BUTTON, &TokenCounterApp::on_fechar, this);

    Centre();
    Show();
}

void TokenCounterApp::on_contar(wxCommandEvent&) {
    try {
        const wxString texto = text_ctrl->GetValue();
        const wxString modelo = combo->GetValue();
        if (em_branco(texto)) {
            mostrar_dialogo(L"Por favor, insira um texto.", L"Aviso", wxICON_WARNING);
            return;
        }
        const std::size_t tokens = origem.contar(utf8_de(texto), utf8_de(modelo));
        mostrar_dialogo(L"Quantidade de tokens (" + modelo + L"): " + numero(tokens), L"Resultado",
                        wxICON_INFORMATION);
    } catch (const std::exception& e) {
        mostrar_falha_contagem(texto_de(e.what()));
    } catch (...) {
        mostrar_falha_contagem(L"falha desconhecida");
    }
}

void TokenCounterApp::on_arquivo(wxCommandEvent&) {
    try {
        dialogo_unico<wxFileDialog> dialogo(
            new wxFileDialog(this, L"Escolha um arquivo TXT", wxEmptyString, wxEmptyString,
                             L"Arquivos de texto (*.txt)|*.txt", wxFD_OPEN | wxFD_FILE_MUST_EXIST));
        if (dialogo->ShowModal() == wxID_CANCEL) return;

        std::string conteudo;
        try {
            conteudo = vindrel::ler_arquivo_texto(vindrel::caminho_de(dialogo->GetPath()));
        } catch (const vindrel::arquivo_invalido&) {
            mostrar_dialogo(L"Arquivo inv\u00e1lido.", L"Erro", wxICON_ERROR);
            return;
        } catch (const std::exception& e) {
            mostrar_dialogo(L"Erro ao ler arquivo:\n" + texto_de(e.what()), L"Erro", wxICON_ERROR);
            return;
        }

        const wxString modelo = combo->GetValue();
        const std::size_t tokens = origem.contar(conteudo, utf8_de(modelo));
        // The content is no longer needed while the result is on screen.
        std::string().swap(conteudo);
        mostrar_dialogo(L"Quantidade de tokens no arquivo (" + modelo + L"): " + numero(tokens),
                        L"Resultado", wxICON_INFORMATION);
    } catch (const std::exception& e) {
        mostrar_falha_contagem(texto_de(e.what()));
    } catch (...) {
        mostrar_falha_contagem(L"falha desconhecida");
    }
}

void TokenCounterApp::on_fechar(wxCommandEvent&) {
    Close();
}

void TokenCounterApp::mostrar_dialogo(const wxString& mensagem, const wxString& titulo,
                                      long icone) {
    dialogo_unico<wxMessageDialog> dialogo(
        new wxMessageDialog(this, mensagem, titulo, wxOK | icone));
    dialogo->CenterOnParent();
    dialogo->ShowModal();
}

// The last word of a command: if even this message cannot be shown, there is nothing left to
// tell the user, and the window stays as it was.
void TokenCounterApp::mostrar_falha_contagem(const wxString& causa) {
    try {
        mostrar_dialogo(L"Erro ao contar tokens:\n" + causa, L"Erro", wxICON_ERROR);
    } catch (...) {
    }
}
