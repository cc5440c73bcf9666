#!/usr/bin/env bash
# Builds the program and starts the window.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
"$raiz/scripts/dependencias.sh" executar
cmake -S "$raiz" -B "$raiz/build-executar" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVINDREL_TESTES=OFF >/dev/null
cmake --build "$raiz/build-executar" --target vindrel vindrel-contar
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Vindrel precisa de uma tela gráfica (DISPLAY não definido)." >&2
    echo "O contador de linha de comando está em: $raiz/build-executar/cli/vindrel-contar" >&2
    exit 1
fi
exec "$raiz/build-executar/window/vindrel"
