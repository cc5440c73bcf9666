#!/usr/bin/env bash
# Builds everything and runs every test: once in a release build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer; then every fuzz target for a short while (scripts/fuzz.sh), the
# Windows programs under Wine and the release files (packaging/testar_pacotes.sh). Window tests
# need a display: without one, Xvfb is started.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
"$raiz/scripts/dependencias.sh" testar

xvfb_pid=
encerrar() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap encerrar EXIT
if [ -z "${DISPLAY:-}" ]; then
    for n in $(seq 90 120); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        # -noreset: without it the server resets whenever its last client leaves, and a test that
        # connects at that moment finds no display.
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
        export DISPLAY=":$n"
        break
    done
fi

compilar_e_testar() {
    local pasta=$1; shift
    cmake -S "$raiz" -B "$pasta" -G Ninja "$@" >/dev/null
    cmake --build "$pasta"
    ctest --test-dir "$pasta" --output-on-failure -j2
}

echo "== Compilação normal"
# executar.sh shares build/ and turns the tests off in its cache: turn them on again.
compilar_e_testar "$raiz/build" -DCMAKE_BUILD_TYPE=Release -DVINDREL_TESTES=ON
echo "== Compilação com sanitizers"
compilar_e_testar "$raiz/build-san" -DCMAKE_BUILD_TYPE=Debug -DVINDREL_SANITIZERS=ON -DVINDREL_BENCH=OFF
echo "== Fuzzing (30 s por alvo)"
"$raiz/scripts/fuzz.sh" 30
echo "== Programa para Windows, conferido sob Wine"
"$raiz/packaging/windows/testar_wine.sh"
echo "== Arquivos de instalação, conferidos como o usuário os usa"
"$raiz/packaging/testar_pacotes.sh"
