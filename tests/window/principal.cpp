// Test entry for the window tests: a real toolkit application around GoogleTest. Assertions of
// the toolkit fail the running test; a dialog shown outside a wxTEST_DIALOG is a failure too,
// answered with Cancel so that no test waits for a user.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/modalhook.h>

#include <cstdio>

namespace {

void falhar_na_assercao(const wxString& arquivo, int linha, const wxString& funcao,
                        const wxString& condicao, const wxString& mensagem) {
    ADD_FAILURE_AT(arquivo.utf8_str().data(), linha)
        << "asserção do wxWidgets em " << funcao.utf8_string() << ": " << condicao.utf8_string()
        << " " << mensagem.utf8_string();
}

class dialogo_inesperado : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialogo) override {
        ADD_FAILURE() << "diálogo inesperado: " << dialogo->GetTitle().utf8_string();
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

class aplicacao_de_teste : public wxApp {
public:
    bool OnInit() override {
        // Tests destroy their windows one after another; the application outlives them all.
        SetExitOnFrameDelete(false);
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (done at build time) needs no display.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

    wxApp::SetInstance(new aplicacao_de_teste);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "Não foi possível iniciar o wxWidgets (sem tela? use xvfb-run).\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    wxSetAssertHandler(falhar_na_assercao);
    int resultado;
    {
        dialogo_inesperado guarda;
        guarda.Register();
        resultado = RUN_ALL_TESTS();
        guarda.Unregister();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return resultado;
}
