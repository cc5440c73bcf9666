// Measures what the window adds to a file count: the same file counted by the real window (a
// drop, up to its result message) and by vindrel-contar, alternately, several times each.
// Not a test; needs a display. Prints the best time of each and their ratio.
//
// Usage: medir_janela [-n VEZES] [-m MODELO] [ARQUIVO]
//        without ARQUIVO, a 100 MB text made of the sample texts is written to a temporary folder
//        and removed at the end.
#define wxTEST_DIALOG_HOOK_CLASS gancho_medicao
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/combobox.h>
#include <wx/init.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "window/janela.h"

namespace fs = std::filesystem;
using relogio = std::chrono::steady_clock;

namespace {

class gancho_medicao : public wxTestingModalHook {
public:
    using wxTestingModalHook::wxTestingModalHook;

protected:
    void ReportFailure(const wxString& mensagem) override {
        std::fprintf(stderr, "%s\n", mensagem.utf8_string().c_str());
        std::exit(1);
    }
};

// The moment the result message appears, and the message itself.
relogio::time_point fim_janela;
std::string mensagem_janela;

class resultado_medido : public wxExpectModalBase<wxMessageDialog, resultado_medido> {
protected:
    int OnInvoked(wxMessageDialog* dialogo) const override {
        fim_janela = relogio::now();
        mensagem_janela = dialogo->GetMessage().utf8_string();
        return wxID_OK;
    }
};

class janela_medida : public TokenCounterApp {
public:
    janela_medida() : TokenCounterApp(nullptr, L"Vindrel") {}
    using TokenCounterApp::combo;
};

double segundos(relogio::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::string ler(const fs::path& caminho) {
    std::ifstream entrada(caminho, std::ios::binary);
    return {std::istreambuf_iterator<char>(entrada), {}};
}

// About `tamanho` bytes of the sample texts (prose, code, several languages), each copy
// numbered so that no two lines are alike.
void escrever_amostra(const fs::path& destino, std::size_t tamanho) {
    const fs::path textos = fs::path(VINDREL_FIXTURES) / "textos";
    const std::string base = ler(textos / "prosa_ptbr.txt") + ler(textos / "codigo.txt") +
                             ler(textos / "multilingue.txt");
    std::ofstream saida(destino, std::ios::binary);
    std::size_t escritos = 0;
    for (std::size_t i = 0; escritos < tamanho; ++i) {
        const std::string cabecalho = "\n== " + std::to_string(i) + " ==\n";
        saida << cabecalho << base;
        escritos += cabecalho.size() + base.size();
    }
}

// vindrel-contar on the file, its output thrown away: the wall time of the whole process.
double medir_linha_de_comando(const fs::path& arquivo, const std::string& modelo) {
    const auto inicio = relogio::now();
    const pid_t processo = ::fork();
    if (processo == 0) {
        std::freopen("/dev/null", "w", stdout);
        ::execl(VINDREL_CONTAR, VINDREL_CONTAR, "-m", modelo.c_str(), arquivo.c_str(),
                static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    int estado = 0;
    ::waitpid(processo, &estado, 0);
    if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0) {
        std::fprintf(stderr, "vindrel-contar falhou\n");
        std::exit(1);
    }
    return segundos(relogio::now() - inicio);
}

std::string contar_pela_linha_de_comando(const fs::path& arquivo, const std::string& modelo) {
    const std::string comando =
        std::string(VINDREL_CONTAR) + " -m '" + modelo + "' '" + arquivo.string() + "'";
    std::string saida;
    if (FILE* p = ::popen(comando.c_str(), "r")) {
        char bloco[256];
        while (std::fgets(bloco, sizeof bloco, p)) saida += bloco;
        ::pclose(p);
    }
    while (!saida.empty() && saida.back() == '\n') saida.pop_back();
    return saida;
}

// A drop of the file on the window, up to its result message.
double medir_janela(janela_medida& janela, const fs::path& arquivo) {
    wxArrayString caminhos;
    caminhos.Add(wxString::FromUTF8(arquivo.string()));
    const auto inicio = relogio::now();
    wxTEST_DIALOG(janela.contar_arquivos(caminhos), resultado_medido());
    return segundos(fim_janela - inicio);
}

}  // namespace

int main(int argc, char** argv) {
    int vezes = 5;
    std::string modelo = "gpt-4o";
    fs::path arquivo;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-n" && i + 1 < argc)
            vezes = std::max(1, std::atoi(argv[++i]));
        else if (a == "-m" && i + 1 < argc)
            modelo = argv[++i];
        else
            arquivo = a;
    }
    fs::path temporaria;
    if (arquivo.empty()) {
        temporaria = fs::temp_directory_path() / ("vindrel_medir_" + std::to_string(::getpid()));
        fs::create_directories(temporaria);
        arquivo = temporaria / "amostra.txt";
        escrever_amostra(arquivo, std::size_t{100} << 20);
    }

    const auto tamanho = static_cast<double>(fs::file_size(arquivo));

    int argc_wx = 1;
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc_wx, argv)) {
        std::fprintf(stderr, "Não foi possível iniciar o wxWidgets (sem tela?).\n");
        return 1;
    }
    auto* janela = new janela_medida;
    janela->combo->SetValue(wxString::FromUTF8(modelo));
    wxTheApp->Yield();

    std::vector<double> tempos_janela, tempos_cli;
    for (int i = 0; i < vezes; ++i) {
        tempos_cli.push_back(medir_linha_de_comando(arquivo, modelo));
        tempos_janela.push_back(medir_janela(*janela, arquivo));
    }
    janela->Destroy();
    const std::string contagem_cli = contar_pela_linha_de_comando(arquivo, modelo);
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    wxEntryCleanup();
    if (!temporaria.empty()) fs::remove_all(temporaria);

    const double janela_min = *std::min_element(tempos_janela.begin(), tempos_janela.end());
    const double cli_min = *std::min_element(tempos_cli.begin(), tempos_cli.end());
    std::printf("arquivo: %s (%.1f MB), modelo %s, %d vezes cada\n", arquivo.c_str(),
                tamanho / 1048576.0, modelo.c_str(), vezes);
    std::printf("janela:         %.3f s (melhor)   %s\n", janela_min, mensagem_janela.c_str());
    std::printf("vindrel-contar: %.3f s (melhor)\n", cli_min);
    std::printf("janela / vindrel-contar: %.3f\n", janela_min / cli_min);
    if (!mensagem_janela.ends_with("): " + contagem_cli)) {
        std::printf("CONTAGENS DIFERENTES: vindrel-contar deu %s\n", contagem_cli.c_str());
        return 1;
    }
    return 0;
}
