// The program's only window: a model list, a text box and three commands. Every outcome of a
// command reaches the user through mostrar_dialogo.
//
// Besides the buttons, the window counts files dropped on it (each as if chosen with "Obter
// tokens de arquivo..."), counts the text box on Ctrl+Enter, finds a model by its first letters
// typed while the list has the focus, and tells in the list's tooltip which encoding the chosen
// model counts with. Everything runs on the GUI thread; a count holds the window until it
// returns, under the busy cursor.
#pragma once

#include <wx/arrstr.h>
#include <wx/frame.h>
#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class wxComboBox;
class wxCommandEvent;
class wxKeyEvent;
class wxTextCtrl;

class TokenCounterApp : public wxFrame {
public:
    // Builds the window and shows it.
    TokenCounterApp(wxWindow* pai, const wxString& titulo);

    // "Contar Tokens" (and Ctrl+Enter in the text box): counts the text of the box for the chosen
    // model.
    void on_contar(wxCommandEvent& evento);
    // "Obter tokens de arquivo...": counts a text file chosen by the user.
    void on_arquivo(wxCommandEvent& evento);
    // "Fechar": closes the window, which ends the program.
    void on_fechar(wxCommandEvent& evento);

    // A modal message with one OK button, centred on the window; returns once it is dismissed.
    void mostrar_dialogo(const wxString& mensagem, const wxString& titulo, long icone);

    // Files dropped on the window: each is counted in turn, in the order given, exactly as a file
    // chosen with "Obter tokens de arquivo..." (one result or message each). The text box and
    // the model choice are left as they are.
    void contar_arquivos(const wxArrayString& caminhos);
    // A count command is running (a drop is refused meanwhile).
    bool contando() const { return em_contagem; }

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
    // Runs one count command; any failure it lets out becomes the count-failure message.
    void executar_contagem(const std::function<void()>& comando);
    void mostrar_falha_contagem(const wxString& causa);
    // Reads the file by the text-file rule and counts it for the chosen model, with the
    // messages of a file count. Failures of the count itself are left to the caller.
    void contar_arquivo(const wxString& caminho);
    // Lets the window repaint (and take a close request) while a command holds it; false when
    // the window is being closed. Takes no user input: no key or click can start anything.
    bool atualizar_tela();
    bool fechando() const;

    void on_tecla_texto(wxKeyEvent& evento);
    void on_tecla_modelo(wxKeyEvent& evento);
    void atualizar_dica_modelo();

    origem_contagem origem;

    // Type-ahead in the model list: what was typed, and when the last key came (in the
    // toolkit's milliseconds).
    wxString busca;
    std::uint32_t ultima_tecla = 0;
    bool em_contagem = false;
    wxSize minimo_cliente;  // smallest client area that keeps every control usable
};
