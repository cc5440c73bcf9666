# Helpers shared by the project's shell scripts; sourced, never run:
#   source "$raiz/scripts/comum.sh"
# Installing Debian packages, a private Xvfb, waiting for the program's window, and the cached
# Windows toolchain.

comum_sudo=()
[ "$(id -u)" -ne 0 ] && comum_sudo=(sudo)

# Installs those of the given Debian packages that are missing, and only them.
instalar_pacotes() {
    local faltando=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
            faltando+=("$p")
    done
    [ ${#faltando[@]} -eq 0 ] && return 0
    echo "Instalando pacotes: ${faltando[*]}"
    "${comum_sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${comum_sudo[@]}" apt-get install -y -qq \
        --no-install-recommends "${faltando[@]}"
}

# Starts an Xvfb of our own on the first free display from PRIMEIRO (default 90) and exports
# DISPLAY; does nothing when DISPLAY is already set. Exits the script when no display could be
# started: tests that need one must not run without it. The caller stops it with parar_xvfb
# (from its EXIT trap). -noreset: without it the server resets whenever its last client leaves,
# and a program that connects at that moment finds no display.
xvfb_pid=
iniciar_xvfb() {
    [ -n "${DISPLAY:-}" ] && return 0
    local primeiro=${1:-90} tela=${2:-1280x1024x24} n
    for n in $(seq "$primeiro" $((primeiro + 30))); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 "$tela" -nolisten tcp -noreset >/dev/null 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
        if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
            export DISPLAY=":$n"
            return 0
        fi
        kill "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=
    done
    echo "Não foi possível iniciar o Xvfb (nenhuma tela de :$primeiro a :$((primeiro + 30)))." >&2
    exit 1
}

parar_xvfb() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    xvfb_pid=
    return 0
}

# esperar_janela PID: prints the id of the visible window named "Vindrel" once it appears, or
# nothing when process PID ends first or 60 s go by.
esperar_janela() {
    local pid=$1 janela=
    for _ in $(seq 600); do
        janela=$(xdotool search --onlyvisible --name '^Vindrel$' 2>/dev/null | head -1) || true
        [ -n "$janela" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "$janela"
}

# esperar_fim PID: waits up to 30 s for process PID to end; fails when it is still running.
esperar_fim() {
    local pid=$1
    for _ in $(seq 300); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    ! kill -0 "$pid" 2>/dev/null
}
