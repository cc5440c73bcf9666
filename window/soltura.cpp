#include "window/soltura.h"

#include <wx/dataobj.h>
#include <wx/textctrl.h>

#include "window/janela.h"

alvo_soltura::alvo_soltura(TokenCounterApp& janela_, wxTextCtrl* caixa_)
    : janela(janela_),
      caixa(caixa_),
      formatos(new wxDataObjectComposite),
      arquivos(new wxFileDataObject),
      texto(caixa_ ? new wxTextDataObject : nullptr) {
    // Files first: a file manager also offers the file's name as text.
    formatos->Add(arquivos, true);
    if (texto) formatos->Add(texto);
    SetDataObject(formatos);
}

// Nothing is taken while a count or one of its messages holds the window. Files are only read,
// never moved: a drop of files is always a copy for the program they came from.
wxDragResult alvo_soltura::OnDragOver(wxCoord, wxCoord, wxDragResult sugerido) {
    if (janela.contando() || !janela.IsEnabled()) return wxDragNone;
    return GetMatchingPair() == wxDataFormat(wxDF_FILENAME) ? wxDragCopy : sugerido;
}

wxDragResult alvo_soltura::OnData(wxCoord x, wxCoord y, wxDragResult sugerido) {
    if (janela.contando() || !janela.IsEnabled() || !GetData()) return wxDragNone;
    if (formatos->GetReceivedFormat() == wxDataFormat(wxDF_FILENAME)) {
        receber_arquivos(arquivos->GetFilenames());
        return wxDragCopy;
    }
    if (!texto) return wxDragNone;
    receber_texto(x, y, texto->GetText());
    return sugerido;
}

void alvo_soltura::receber_arquivos(const wxArrayString& caminhos) {
    janela.CallAfter([alvo = &janela, caminhos] { alvo->contar_arquivos(caminhos); });
}

void alvo_soltura::receber_texto(wxCoord x, wxCoord y, const wxString& novo) {
    if (!caixa) return;
    long posicao = 0;
    if (caixa->HitTest(wxPoint(x, y), &posicao) != wxTE_HT_UNKNOWN)
        caixa->SetInsertionPoint(posicao);
    caixa->WriteText(novo);
    caixa->SetFocus();
}
