#!/usr/bin/env bash
# Makes the picture of the window shown in the README (docs/janela.png): builds the program,
# starts it in a private Xvfb, picks a model by typing its name, types a sample text, captures the
# window and closes it.
# Usage: tools/capturar_janela.sh [output.png [build folder]]
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
saida=${1:-"$raiz/docs/janela.png"}
pasta=${2:-"$raiz/build"}

source "$raiz/scripts/comum.sh"
"$raiz/scripts/dependencias.sh" testar  # Xvfb, xdotool and ImageMagick (import)

cmake -S "$raiz" -B "$pasta" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$pasta" --target vindrel

programa_pid=
encerrar() {
    [ -n "$programa_pid" ] && kill "$programa_pid" 2>/dev/null || true
    parar_xvfb
}
trap encerrar EXIT

# Always a screen of our own, of a fixed size, so the picture does not depend on the desktop.
unset DISPLAY
iniciar_xvfb 140 800x600x24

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
