// The program as the user starts it: it shows its window, and closing the window through the
// window system (the close box) ends the process with status 0.
#include <gtest/gtest.h>

// After GoogleTest: Xlib defines macros (None, Bool) that clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::string nome_da_janela(Display* tela, Window janela) {
    XTextProperty propriedade;
    std::string nome;
    if (XGetWMName(tela, janela, &propriedade) && propriedade.value) {
        nome.assign(reinterpret_cast<const char*>(propriedade.value), propriedade.nitems);
        XFree(propriedade.value);
    }
    return nome;
}

// The process that owns a window, as the toolkit announces it (_NET_WM_PID); 0 when unknown.
long processo_da_janela(Display* tela, Window janela) {
    Atom tipo;
    int formato;
    unsigned long n, resto;
    unsigned char* dados = nullptr;
    long pid = 0;
    if (XGetWindowProperty(tela, janela, XInternAtom(tela, "_NET_WM_PID", False), 0, 1, False,
                           XA_CARDINAL, &tipo, &formato, &n, &resto, &dados) == Success &&
        dados && n == 1 && formato == 32)
        pid = *reinterpret_cast<long*>(dados);
    if (dados) XFree(dados);
    return pid;
}

// Windows of other tests on the same display can vanish while the tree is walked. A request on
// such a window then fails, and the lookup takes that as "not this window"; Xlib's default
// handler would instead end the test process and leave the program running.
int ignorar_erro_x(Display*, XErrorEvent*) {
    return 0;
}

// The mapped window with this title that belongs to this process. Other tests may show windows
// with the same title on the same display at the same time.
std::optional<Window> procurar_janela(Display* tela, Window raiz, const std::string& titulo,
                                      pid_t processo) {
    Window r, pai, *filhos = nullptr;
    unsigned n = 0;
    if (!XQueryTree(tela, raiz, &r, &pai, &filhos, &n)) return std::nullopt;
    std::optional<Window> achada;
    for (unsigned i = 0; i < n && !achada; ++i) {
        XWindowAttributes atributos;
        if (XGetWindowAttributes(tela, filhos[i], &atributos) &&
            atributos.map_state == IsViewable && nome_da_janela(tela, filhos[i]) == titulo &&
            processo_da_janela(tela, filhos[i]) == processo)
            achada = filhos[i];
        else
            achada = procurar_janela(tela, filhos[i], titulo, processo);
    }
    if (filhos) XFree(filhos);
    return achada;
}

// What the close box does: the window manager asks the window to delete itself.
void pedir_fechamento(Display* tela, Window janela) {
    XEvent evento{};
    evento.xclient.type = ClientMessage;
    evento.xclient.window = janela;
    evento.xclient.message_type = XInternAtom(tela, "WM_PROTOCOLS", False);
    evento.xclient.format = 32;
    evento.xclient.data.l[0] = static_cast<long>(XInternAtom(tela, "WM_DELETE_WINDOW", False));
    evento.xclient.data.l[1] = CurrentTime;
    XSendEvent(tela, janela, False, NoEventMask, &evento);
    XFlush(tela);
}

std::optional<int> esperar_fim(pid_t processo, std::chrono::seconds limite) {
    const auto fim = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fim) {
        int estado = 0;
        if (::waitpid(processo, &estado, WNOHANG) == processo) return estado;
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

TEST(programa, fechar_a_janela_termina_com_status_zero) {
    Display* tela = XOpenDisplay(nullptr);
    ASSERT_NE(tela, nullptr) << "sem tela (DISPLAY)";
    XSetErrorHandler(ignorar_erro_x);

    const pid_t processo = ::fork();
    ASSERT_GE(processo, 0);
    if (processo == 0) {
        ::execl(VINDREL_PROGRAMA, VINDREL_PROGRAMA, static_cast<char*>(nullptr));
        std::_Exit(127);
    }

    std::optional<Window> janela;
    for (int i = 0; i < 1500 && !janela; ++i) {  // the first start may load fonts for a while
        janela = procurar_janela(tela, DefaultRootWindow(tela), "Vindrel", processo);
        if (!janela) std::this_thread::sleep_for(20ms);
    }
    if (!janela) {
        ::kill(processo, SIGKILL);
        ::waitpid(processo, nullptr, 0);
        XCloseDisplay(tela);
        FAIL() << "a janela \"Vindrel\" não apareceu";
    }

    pedir_fechamento(tela, *janela);
    std::optional<int> estado = esperar_fim(processo, 30s);
    if (!estado) {
        ::kill(processo, SIGKILL);
        ::waitpid(processo, nullptr, 0);
    }
    XCloseDisplay(tela);
    ASSERT_TRUE(estado) << "o programa não terminou depois de fechada a janela";
    ASSERT_TRUE(WIFEXITED(*estado)) << "terminado por sinal " << WTERMSIG(*estado);
    EXPECT_EQ(WEXITSTATUS(*estado), 0);
}

}  // namespace
