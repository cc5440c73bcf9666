#include "window/janela.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/scopeguard.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/time.h>
#include <wx/utils.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "counting/contagem.h"
#include "textfile/arquivo_texto.h"
#include "unicode/texto_largo.h"
#include "window/caminho_wx.h"
#include "window/soltura.h"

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

// One filter, text files. GTK matches its patterns telling upper from lower case, Windows does
// not: on GTK the pattern spells out both cases, so NOTAS.TXT shows too.
#ifdef __WXGTK__
constexpr const wchar_t* filtro_txt = L"Arquivos de texto (*.txt)|*.[tT][xX][tT]";
#else
constexpr const wchar_t* filtro_txt = L"Arquivos de texto (*.txt)|*.txt";
#endif

// Keys typed into the model list further apart than this start a new search.
constexpr std::uint32_t intervalo_busca_ms = 1000;

// The text box keeps at least this many lines when the window is made small.
constexpr int linhas_minimas = 3;
// Room around the lines of the text box: its frame and inner margins, generously.
constexpr int margem_caixa = 12;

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

    // Smallest window: every control whole, the text box a few lines high, the buttons side by
    // side. The text box only asks for its full initial height while the window is built.
    const int linha = text_ctrl->GetTextExtent(L"\u00c1gj").y;
    text_ctrl->SetMinSize(wxSize(-1, linha * linhas_minimas + margem_caixa));
    minimo_cliente = vertical->GetMinSize();
    SetMinClientSize(minimo_cliente);
    // The toolkit takes a minimum for the whole window, frame included; on GTK the frame's size
    // is known only once the window manager has framed the window, so the minimum follows it.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& evento) {
        evento.Skip();
        const wxSize minimo = ClientToWindowSize(minimo_cliente);
        if (GetMinSize() != minimo) SetMinSize(minimo);
    });

    btn_contar->Bind(wxEVT_BUTTON, &TokenCounterApp::on_contar, this);
    btn_arquivo->Bind(wxEVT_BUTTON, &TokenCounterApp::on_arquivo, this);
    btn_fechar->Bind(wxEVT_BUTTON, &TokenCounterApp::on_fechar, this);

    text_ctrl->Bind(wxEVT_CHAR_HOOK, &TokenCounterApp::on_tecla_texto, this);
    // Key presses, not characters: GTK gives no characters to a list that cannot be edited.
    combo->Bind(wxEVT_KEY_DOWN, &TokenCounterApp::on_tecla_modelo, this);
    combo->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& evento) {
        atualizar_dica_modelo();
        evento.Skip();
    });
    atualizar_dica_modelo();

    // Files dropped anywhere on the window are counted; the text box also takes dropped text.
    painel->SetDropTarget(new alvo_soltura(*this, nullptr));
    combo->SetDropTarget(new alvo_soltura(*this, nullptr));
    text_ctrl->SetDropTarget(new alvo_soltura(*this, text_ctrl));

    Centre();
    Show();
}

void TokenCounterApp::on_contar(wxCommandEvent&) {
    executar_contagem([this] {
        const wxString texto = text_ctrl->GetValue();
        const wxString modelo = combo->GetValue();
        if (em_branco(texto)) {
            mostrar_dialogo(L"Por favor, insira um texto.", L"Aviso", wxICON_WARNING);
            return;
        }
        std::size_t tokens;
        {
            wxBusyCursor ocupado;
            tokens = origem.contar(utf8_de(texto), utf8_de(modelo));
        }
        if (!atualizar_tela()) return;
        mostrar_dialogo(L"Quantidade de tokens (" + modelo + L"): " + numero(tokens), L"Resultado",
                        wxICON_INFORMATION);
    });
}

void TokenCounterApp::on_arquivo(wxCommandEvent&) {
    executar_contagem([this] {
        dialogo_unico<wxFileDialog> dialogo(
            new wxFileDialog(this, L"Escolha um arquivo TXT", wxEmptyString, wxEmptyString,
                             filtro_txt, wxFD_OPEN | wxFD_FILE_MUST_EXIST));
        if (dialogo->ShowModal() == wxID_CANCEL) return;
        contar_arquivo(dialogo->GetPath());
    });
}

void TokenCounterApp::contar_arquivos(const wxArrayString& caminhos) {
    for (const wxString& caminho : caminhos) {
        if (fechando()) return;
        executar_contagem([this, &caminho] { contar_arquivo(caminho); });
    }
}

void TokenCounterApp::contar_arquivo(const wxString& caminho) {
    // What the file dialog covered is painted again before the reading holds the window.
    if (!atualizar_tela()) return;
    const wxString modelo = combo->GetValue();
    wxString falha_leitura;
    std::size_t tokens = 0;
    {
        wxBusyCursor ocupado;
        std::string conteudo;
        try {
            conteudo = vindrel::ler_arquivo_texto(vindrel::caminho_de(caminho));
        } catch (const vindrel::arquivo_invalido&) {
            falha_leitura = L"Arquivo inv\u00e1lido.";
        } catch (const std::exception& e) {
            falha_leitura = L"Erro ao ler arquivo:\n" + texto_de(e.what());
        }
        // The content lives only in this block: it is freed before the result is on screen.
        if (falha_leitura.empty()) tokens = origem.contar(conteudo, utf8_de(modelo));
    }
    if (!falha_leitura.empty()) {
        mostrar_dialogo(falha_leitura, L"Erro", wxICON_ERROR);
        return;
    }
    if (!atualizar_tela()) return;
    mostrar_dialogo(L"Quantidade de tokens no arquivo (" + modelo + L"): " + numero(tokens),
                    L"Resultado", wxICON_INFORMATION);
}

void TokenCounterApp::executar_contagem(const std::function<void()>& comando) {
    wxON_BLOCK_EXIT_SET(em_contagem, em_contagem);
    em_contagem = true;
    try {
        comando();
    } catch (const std::exception& e) {
        mostrar_falha_contagem(texto_de(e.what()));
    } catch (...) {
        mostrar_falha_contagem(L"falha desconhecida");
    }
}

// Only the toolkit's own window events are taken here (repaints, resizes, the window manager's
// close request); keys and clicks wait for the main loop, so nothing else can start meanwhile.
bool TokenCounterApp::atualizar_tela() {
    if (wxEventLoopBase* laco = wxEventLoopBase::GetActive()) {
        laco->YieldFor(wxEVT_CATEGORY_UI);
    } else {
        wxGUIEventLoop temporario;
        temporario.YieldFor(wxEVT_CATEGORY_UI);
    }
    if (fechando()) return false;
    Update();
    return true;
}

// A closed frame is only deleted once the main loop is idle again; until then it is on the
// toolkit's list of windows to delete.
bool TokenCounterApp::fechando() const {
    return IsBeingDeleted() || wxPendingDelete.Member(const_cast<TokenCounterApp*>(this));
}

// Ctrl+Enter counts, as "Contar Tokens" does; Enter alone still breaks the line.
void TokenCounterApp::on_tecla_texto(wxKeyEvent& evento) {
    const int tecla = evento.GetKeyCode();
    if ((tecla == WXK_RETURN || tecla == WXK_NUMPAD_ENTER) &&
        evento.GetModifiers() == wxMOD_CONTROL) {
        wxCommandEvent comando(wxEVT_BUTTON);
        on_contar(comando);
        return;
    }
    evento.Skip();
}

// Type-ahead: the first model whose name starts with what was typed, the keys no more than a
// second apart; Backspace takes back the last letter. Letters match in either case.
void TokenCounterApp::on_tecla_modelo(wxKeyEvent& evento) {
    // The key's character, upper case for letters; none for keys that type nothing.
    const wxChar letra = evento.GetUnicodeKey();
    const bool apagar = letra == WXK_BACK;
    if ((!apagar && (letra <= L' ' || letra == WXK_DELETE)) ||
        (evento.GetModifiers() & (wxMOD_CONTROL | wxMOD_ALT))) {
        evento.Skip();
        return;
    }
    // Key times are milliseconds that wrap around: only their difference counts.
    const auto agora = static_cast<std::uint32_t>(
        evento.GetTimestamp() ? evento.GetTimestamp() : wxGetUTCTimeMillis().GetLo());
    if (agora - ultima_tecla > intervalo_busca_ms) busca.clear();
    ultima_tecla = agora;
    if (apagar) {
        if (!busca.empty()) busca.RemoveLast();
    } else {
        busca += wxString(letra).Lower();
    }
    if (busca.empty()) return;
    for (std::size_t i = 0; i < modelos.size(); ++i) {
        if (modelos[i].Lower().StartsWith(busca)) {
            if (combo->GetSelection() != static_cast<int>(i)) {
                combo->SetSelection(static_cast<int>(i));
                atualizar_dica_modelo();
            }
            return;
        }
    }
}

// The encoding the chosen model counts with; a name the encoder does not know counts with the
// fallback, which is named instead.
void TokenCounterApp::atualizar_dica_modelo() {
    combo->SetToolTip(L"Codifica\u00e7\u00e3o: " +
                      texto_de(vindrel::codificacao_do_modelo(utf8_de(combo->GetValue()))));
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
