#!/usr/bin/env bash
# Builds everything and runs every test: once in a release build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer; then every fuzz target for a short while (scripts/fuzz.sh), the
# Windows programs under Wine and the release files (packaging/testar_pacotes.sh). Window tests
# need a display: without one, Xvfb is started.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
source "$raiz/scripts/comum.sh"
"$raiz/scripts/dependencias.sh" testar

trap parar_xvfb EXIT
iniciar_xvfb

echo "== Formatação (clang-format)"
(cd "$raiz" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror)

compilar_e_testar() {
    local pasta=$1; shift
    cmake -S "$raiz" -B "$pasta" -G Ninja "$@" >/dev/null
    cmake --build "$pasta"
    ctest --test-dir "$pasta" --output-on-failure -j2
}

echo "== Compilação normal"
compilar_e_testar "$raiz/build" -DCMAKE_BUILD_TYPE=Release -DVINDREL_TESTES=ON
echo "== Compilação com sanitizers"
compilar_e_testar "$raiz/build-san" -DCMAKE_BUILD_TYPE=Debug -DVINDREL_SANITIZERS=ON -DVINDREL_BENCH=OFF
echo "== Fuzzing (30 s por alvo)"
"$raiz/scripts/fuzz.sh" 30
echo "== Programa para Windows, conferido sob Wine"
"$raiz/packaging/windows/testar_wine.sh"
echo "== Arquivos de instalação, conferidos como o usuário os usa"
"$raiz/packaging/testar_pacotes.sh"
