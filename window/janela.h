// The program's only window: a model list, a text box and three commands. Every outcome of a
// command reaches the user through mostrar_dialogo.
#pragma once

#include <wx/arrstr.h>
#include <wx/frame.h>
#include <wx/string.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class wxComboBox;
class wxCommandEvent;
class wxTextCtrl;

class TokenCounterApp : public wxFrame {
public:
    // Builds the window and shows it.
    TokenCounterApp(wxWindow* pai, const wxString& titulo);

    // "Contar Tokens": counts the text of the box for the chosen model.
    void on_contar(wxCommandEvent& evento);
    // "Obter tokens de arquivo...": counts a text file chosen by the user.
    void on_arquivo(wxCommandEvent& evento);
    // "Fechar": closes the window, which ends the program.
    void on_fechar(wxCommandEvent& evento);

    // A modal message with one OK button, centred on the window; returns once it is dismissed.
    void mostrar_dialogo(const wxString& mensagem, const wxString& titulo, long icone);

protected:
    // Where the window gets its model names and its counts. The public constructor uses the
    // program's counting core; tests give their own to reach the empty list and a failing count.
    struct origem_contagem {
        std::function<std::vector<std::string>()> listar_modelos;
        std::function<std::size_t(std::string_view texto, std::string_view modelo)> contar;
    };
    TokenCounterApp(wxWindow* pai, const wxString& titulo, origem_contagem origem);

    wxArrayString modelos;  // never empty
    wxComboBox* combo;
    wxTextCtrl* text_ctrl;

private:
    void mostrar_falha_contagem(const wxString& causa);

    origem_contagem origem;
};
