// Catching the window's modal dialogs in tests: each command runs inside wxTEST_DIALOG with the
// dialogs it must show, in order; a dialog is checked and answered instead of being shown.
#pragma once

#include <gtest/gtest.h>

// The hook that wxTEST_DIALOG installs reports through GoogleTest (see gancho_de_teste below).
#define wxTEST_DIALOG_HOOK_CLASS gancho_de_teste
#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/utils.h>

#include <string>
#include <vector>

#include <wx/weakref.h>

// Failures become test failures, and a dialog nobody expected is answered with Cancel instead of
// being shown, which would hang the test.
class gancho_de_teste : public wxTestingModalHook {
public:
    gancho_de_teste(const char* arquivo_, int linha_, const char* funcao)
        : wxTestingModalHook(arquivo_, linha_, funcao), arquivo(arquivo_), linha(linha_) {}

protected:
    int Enter(wxDialog* dialogo) override {
        int resposta = wxTestingModalHook::Enter(dialogo);
        return resposta == wxID_NONE ? wxID_CANCEL : resposta;
    }
    void ReportFailure(const wxString& mensagem) override {
        ADD_FAILURE_AT(arquivo, linha) << mensagem.utf8_string();
    }

private:
    const char* arquivo;
    int linha;
};

inline std::string utf8(const wxString& texto) {
    return texto.utf8_string();
}

// Every dialog answered so far; each command must destroy the dialogs it made.
inline std::vector<wxWeakRef<wxDialog>>& dialogos_respondidos() {
    static std::vector<wxWeakRef<wxDialog>> dialogos;
    return dialogos;
}

// A message box with exactly this message, title and icon, one OK button, over this parent.
class mensagem_esperada : public wxExpectModalBase<wxMessageDialog, mensagem_esperada> {
public:
    mensagem_esperada(std::string mensagem_, std::string titulo_, long icone_, wxWindow* pai_)
        : mensagem(std::move(mensagem_)), titulo(std::move(titulo_)), icone(icone_), pai(pai_) {
        m_description = wxString::FromUTF8("a mensagem \"" + this->mensagem + "\"");
    }

protected:
    int OnInvoked(wxMessageDialog* dialogo) const override {
        dialogos_respondidos().emplace_back(dialogo);
        EXPECT_EQ(utf8(dialogo->GetMessage()), mensagem);
        EXPECT_EQ(utf8(dialogo->GetCaption()), titulo);
        EXPECT_EQ(dialogo->GetMessageDialogStyle(), wxOK | icone) << "estilo";
        EXPECT_EQ(dialogo->GetParent(), pai);
        return wxID_OK;
    }

private:
    std::string mensagem;
    std::string titulo;
    long icone;
    wxWindow* pai;
};

// The file filter of the window's file dialog: Windows matches patterns in any case; GTK tells
// case apart, so there the pattern spells out both.
inline std::string padrao_esperado() {
#ifdef __WXGTK__
    return "Arquivos de texto (*.txt)|*.[tT][xX][tT]";
#else
    return "Arquivos de texto (*.txt)|*.txt";
#endif
}

// The file-open dialog of the window, answered with a path or with Cancel.
class arquivo_esperado : public wxExpectModalBase<wxFileDialog, arquivo_esperado> {
public:
    arquivo_esperado(wxString caminho_, int resposta_, wxWindow* pai_)
        : caminho(std::move(caminho_)), resposta(resposta_), pai(pai_) {}

protected:
    int OnInvoked(wxFileDialog* dialogo) const override {
        dialogos_respondidos().emplace_back(dialogo);
        EXPECT_EQ(utf8(dialogo->GetMessage()), "Escolha um arquivo TXT");
        // One filter with its label; its pattern takes .txt in any case (the window tests check
        // what GTK makes of it).
        EXPECT_EQ(utf8(dialogo->GetWildcard()), padrao_esperado());
        EXPECT_EQ(dialogo->GetWindowStyle() &
                      (wxFD_OPEN | wxFD_SAVE | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE),
                  wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        EXPECT_EQ(dialogo->GetDirectory(), wxString());
        EXPECT_EQ(dialogo->GetFilename(), wxString());
        EXPECT_EQ(dialogo->GetParent(), pai);
        if (resposta != wxID_CANCEL) {
            // GTK's chooser takes the path in after it has loaded the folder, which happens in
            // the event loop.
            dialogo->SetPath(caminho);
            for (int i = 0; i < 500 && dialogo->GetPath() != caminho; ++i) {
                wxTheApp->Yield(true);
                wxMilliSleep(10);
            }
            EXPECT_EQ(utf8(dialogo->GetPath()), utf8(caminho)) << "o diálogo não aceitou o caminho";
        }
        return resposta;
    }

private:
    wxString caminho;
    int resposta;
    wxWindow* pai;
};
