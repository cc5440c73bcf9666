#!/usr/bin/env bash
# Builds the Windows program (build.sh) and checks it under Wine:
# - vindrel-contar.exe counts the committed fixtures exactly as the reference
#   (conferir_contagens.py);
# - the window's checks (tests/window/conferir_janela_windows.cpp) pass: dropped files, Ctrl+Enter,
#   type-ahead, the encoding tooltip, the file filter, the minimum size;
# - vindrel.exe starts, its window "Vindrel" appears, a screenshot is saved in
#   build-windows/captura-wine.png, and on the window manager's close request the program ends
#   with status 0.
# Uses the X display in DISPLAY, or starts Xvfb; starts openbox when no window manager runs.
# Every wait is bounded.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/../.." && pwd)
pasta_build=${VINDREL_BUILD_WINDOWS:-$raiz/build-windows}
inicio=$(date +%s)

"$raiz/packaging/windows/build.sh"

source "$raiz/scripts/comum.sh"
sudo_cmd=("${comum_sudo[@]}")
instalar_pacotes wine wine64 xvfb xauth xdotool wmctrl openbox imagemagick python3

# A Wine of our own, thrown away at the end: no first-run dialogs (Mono, Gecko), no debug
# output, arguments passed as UTF-8.
export WINEPREFIX
WINEPREFIX=$(mktemp -d /tmp/vindrel-wine.XXXXXX)
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8

wm_pid= app_pid=
encerrar() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    timeout 20 wineserver -k 2>/dev/null
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
    parar_xvfb
    rm -rf "$WINEPREFIX"
    return 0
}
trap encerrar EXIT

iniciar_xvfb
if ! timeout 5 wmctrl -m >/dev/null 2>&1; then
    openbox --sm-disable >/dev/null 2>&1 &
    wm_pid=$!
    for _ in $(seq 100); do timeout 5 wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
fi

echo "== Wine: preparando o prefixo"
# Kept running until the end, so each program starts at once and the services Wine starts with
# the prefix hold none of our pipes.
timeout 20 wineserver -p
timeout 300 wineboot -i >/dev/null 2>&1

echo "== Wine: vindrel-contar.exe"
linux=()
[ -x "$raiz/build/cli/vindrel-contar" ] && linux=("$raiz/build/cli/vindrel-contar")
timeout 1800 python3 "$raiz/packaging/windows/conferir_contagens.py" \
    "$pasta_build/vindrel-contar.exe" "$raiz/tests/fixtures" "${linux[@]}"

echo "== Wine: a janela, por eventos injetados"
nice -n 10 cmake --build "$pasta_build" -j2 --target vindrel-conferir-janela
conferir_janela() {
    timeout 300 wine "$pasta_build/window/vindrel-conferir-janela.exe" 2>/dev/null | tr -d '\r'
}
saida=$(conferir_janela) || true
# A start that ends with no output at all is Wine failing to start the program: once more.
if [ -z "$saida" ]; then
    echo "(a conferência da janela não começou; de novo)"
    saida=$(conferir_janela) || true
fi
printf '%s\n' "$saida"
if [ "$(printf '%s\n' "$saida" | tail -n 1)" != "janela: tudo certo" ]; then
    echo "A conferência da janela falhou sob Wine." >&2
    exit 1
fi

echo "== Wine: vindrel.exe"
wine "$pasta_build/vindrel.exe" >/dev/null 2>&1 &
app_pid=$!
janela=$(esperar_janela "$app_pid")
if [ -z "$janela" ]; then
    echo "A janela \"Vindrel\" não apareceu em 60 s." >&2
    exit 1
fi
sleep 2  # let it paint
# The window with the window manager's frame; the whole screen if that fails.
/usr/bin/import -window "$janela" -frame "$pasta_build/captura-wine.png" 2>/dev/null ||
    /usr/bin/import -window root "$pasta_build/captura-wine.png"
echo "Captura da janela: $pasta_build/captura-wine.png"

# The close button's request (WM_DELETE_WINDOW, through the window manager).
wmctrl -i -c "$(printf '0x%x' "$janela")"
if ! esperar_fim "$app_pid"; then
    echo "vindrel.exe não terminou 30 s depois do pedido de fechar." >&2
    exit 1
fi
status=0
wait "$app_pid" || status=$?
app_pid=
if [ "$status" -ne 0 ]; then
    echo "vindrel.exe terminou com status $status." >&2
    exit 1
fi
echo "vindrel.exe abriu a janela e fechou com status 0."
echo "== Windows conferido sob Wine em $(($(date +%s) - inicio)) s"
