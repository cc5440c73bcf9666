// The program: one window; the process ends when it closes.
#include <wx/app.h>
#include <wx/iconbndl.h>

#include "window/icone.h"
#include "window/janela.h"

class aplicacao : public wxApp {
public:
    // The base class would read the command line; the program takes no arguments.
    bool OnInit() override {
        auto* janela = new TokenCounterApp(nullptr, L"Vindrel");
#ifdef __WXMSW__
        // The icon of the executable (packaging/windows/vindrel.rc) in all its sizes, for the
        // title bar and the task bar.
        janela->SetIcons(wxIconBundle(L"vindrel", nullptr));
#else
        janela->SetIcons(vindrel::desenhar_icones());
#endif
        return true;
    }
};

wxIMPLEMENT_APP(aplicacao);
