// What the window does with something dropped on it: files are counted (TokenCounterApp::
// contar_arquivos), text dropped on the text box goes into it at the drop point.
#pragma once

#include <wx/dnd.h>
#include <wx/string.h>

class TokenCounterApp;
class wxDataObjectComposite;
class wxFileDataObject;
class wxTextCtrl;
class wxTextDataObject;

class alvo_soltura : public wxDropTarget {
public:
    // caixa: the text box this target sits on, which also takes text; nullptr for the rest of
    // the window, which takes files only.
    alvo_soltura(TokenCounterApp& janela, wxTextCtrl* caixa);

    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult sugerido) override;
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult sugerido) override;

    // What a drop hands over, once taken from the drag (tests, which cannot drag, start here).
    // The files are counted after the drop has ended, so the program they came from is not kept
    // waiting for the result dialogs.
    void receber_arquivos(const wxArrayString& caminhos);
    void receber_texto(wxCoord x, wxCoord y, const wxString& texto);

private:
    TokenCounterApp& janela;
    wxTextCtrl* caixa;
    wxDataObjectComposite* formatos;  // owned by the base class
    wxFileDataObject* arquivos;       // owned by formatos
    wxTextDataObject* texto;          // owned by formatos; nullptr without caixa
};
