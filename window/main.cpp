// The program: one window; the process ends when it closes.
#include <wx/app.h>

#include "window/janela.h"

class aplicacao : public wxApp {
public:
    // The base class would read the command line; the program takes no arguments.
    bool OnInit() override {
        new TokenCounterApp(nullptr, L"Vindrel");
        return true;
    }
};

wxIMPLEMENT_APP(aplicacao);
