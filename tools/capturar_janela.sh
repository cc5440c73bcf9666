#!/usr/bin/env bash
# Makes the picture of the window shown in the README (docs/janela.png): builds the program,
# starts it in a private Xvfb, picks a model by typing its name, types a sample text, captures the
# window and closes it.
# Usage: tools/capturar_janela.sh [output.png [build folder]]
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
saida=${1:-"$raiz/docs/janela.png"}
pasta=${2:-"$raiz/build"}

"$raiz/scripts/dependencias.sh" testar  # Xvfb and xdotool
if ! command -v import >/dev/null; then
    echo "Instalando o ImageMagick (para a captura)"
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends imagemagick
fi

cmake -S "$raiz" -B "$pasta" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$pasta" --target vindrel

xvfb_pid=
programa_pid=
encerrar() {
    [ -n "$programa_pid" ] && kill "$programa_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap encerrar EXIT

for n in $(seq 140 170); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 800x600x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    export DISPLAY=":$n"
    break
done
[ -n "$xvfb_pid" ] || { echo "Nenhum número de tela livre para o Xvfb." >&2; exit 1; }

"$pasta/window/vindrel" &
programa_pid=$!
janela=$(timeout 60 xdotool search --sync --onlyvisible --pid "$programa_pid" --name '^Vindrel$' | head -n 1)
[ -n "$janela" ] || { echo "A janela não apareceu." >&2; exit 1; }

# A model found by typing its name into the list (a click opens the list's menu; Escape closes
# it and leaves the focus on the list), then a sample text in the box: click into it and type.
sleep 0.5
xdotool mousemove --window "$janela" 250 50 click 1
sleep 0.3
xdotool key Escape
xdotool type --delay 50 "gpt-4o"
xdotool mousemove --window "$janela" 250 170 click 1
xdotool type --delay 15 "Quantos tokens tem este texto? Cole aqui um livro inteiro, se quiser."
sleep 0.5

mkdir -p "$(dirname "$saida")"
import -window "$janela" "$saida"
echo "Captura salva em $saida"
