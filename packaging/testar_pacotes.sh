#!/usr/bin/env bash
# Makes the release files (packaging/release.sh) and checks each the way its users use it:
# - dist/: the four files, their sums, one version everywhere (file names, vindrel-contar
#   --versao, the Windows version resources, the package metadata);
# - the .deb: its contents, computed dependencies, the same files as `cmake --install`, desktop
#   entry, AppStream metadata, man page and icons valid; installed on this machine with apt-get,
#   the installed counter counts, the installed window opens and closes with status 0; removed
#   with apt-get purge, nothing of it is left;
# - the installer, under Wine: silent install, the files, the Start-menu shortcut and the entry of
#   "Programas e Recursos"; the installed counter counts, the installed window opens and closes
#   with 0; the silent uninstaller removes all it installed and nothing else;
# - the zip: exactly its three files, the counter counts under Wine.
# Installs and then purges the package "vindrel" on this machine (meant for a throwaway machine,
# as root or with sudo); refuses to run when it is already installed. Run by scripts/testar.sh at
# its end. Every wait is bounded.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
dist=$raiz/dist
export VINDREL_BUILD_PACOTES=${VINDREL_BUILD_PACOTES:-$raiz/build-pacotes}
export VINDREL_BUILD_WINDOWS=${VINDREL_BUILD_WINDOWS:-$raiz/build-windows}
inicio=$(date +%s)

source "$raiz/scripts/comum.sh"
sudo_cmd=("${comum_sudo[@]}")
"$raiz/scripts/dependencias.sh" testar-pacotes
if dpkg-query -W -f='${Status}' vindrel 2>/dev/null | grep -q "installed"; then
    echo "O pacote vindrel já está instalado nesta máquina; este teste o instala e o remove." >&2
    echo "Remova-o antes: apt-get purge vindrel" >&2
    exit 1
fi

"$raiz/packaging/release.sh"
versao=$(cat "$VINDREL_BUILD_PACOTES/versao.txt")
deb=$dist/vindrel_${versao}_amd64.deb
setup=$dist/vindrel-$versao-setup-x64.exe
zip=$dist/vindrel-$versao-windows-x64.zip

tmp=$(mktemp -d /tmp/vindrel-pacotes.XXXXXX)
export WINEPREFIX=$tmp/wine
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
instalado=0 wm_pid= app_pid=
encerrar() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    if [ -d "$WINEPREFIX" ]; then timeout 20 wineserver -k 2>/dev/null; fi
    if [ "$instalado" = 1 ]; then
        DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get purge -y -qq vindrel >/dev/null 2>&1
    fi
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
    parar_xvfb
    rm -rf "$tmp"
    return 0
}
trap encerrar EXIT
# Interrupted, it still cleans up (the package is purged).
trap 'exit 130' INT TERM
trap 'echo "testar_pacotes.sh: erro na linha $LINENO" >&2' ERR

falhas=()
falhar() {
    echo "  FALHOU: $*" >&2
    falhas+=("$*")
}
# conferir DESCRIÇÃO OBTIDO ESPERADO
conferir() {
    if [ "$2" = "$3" ]; then
        echo "  ok: $1"
    else
        falhar "$1: obtido '$2', esperado '$3'"
    fi
}
# conferir_que DESCRIÇÃO COMANDO...: the command must succeed (its output is shown if it fails).
conferir_que() {
    local descricao=$1 saida
    shift
    if saida=$("$@" 2>&1); then
        echo "  ok: $descricao"
    else
        falhar "$descricao"
        printf '%s\n' "$saida" | sed 's/^/    /' >&2
    fi
}

# A display for the windows: the one in DISPLAY, or an Xvfb of our own; a window manager for the
# close request when none runs.
iniciar_xvfb
if ! timeout 5 wmctrl -m >/dev/null 2>&1; then
    openbox --sm-disable >/dev/null 2>&1 &
    wm_pid=$!
    for _ in $(seq 100); do timeout 5 wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
fi

# abrir_e_fechar_janela DESCRIÇÃO COMANDO...: starts the program, waits for its window "Vindrel",
# asks it to close as the close box does (through the window manager) and wants status 0.
abrir_e_fechar_janela() {
    local descricao=$1 janela= status=0
    shift
    "$@" >/dev/null 2>&1 &
    app_pid=$!
    janela=$(esperar_janela "$app_pid")
    if [ -z "$janela" ]; then
        falhar "$descricao: a janela \"Vindrel\" não apareceu em 60 s"
        kill "$app_pid" 2>/dev/null || true
        app_pid=
        return 0
    fi
    sleep 1
    wmctrl -i -c "$(printf '0x%x' "$janela")"
    if ! esperar_fim "$app_pid"; then
        falhar "$descricao: não terminou 30 s depois do pedido de fechar"
        kill "$app_pid" 2>/dev/null || true
        app_pid=
        return 0
    fi
    wait "$app_pid" || status=$?
    app_pid=
    conferir "$descricao: a janela abriu e o programa fechou com status" "$status" 0
}

# Output of a Windows program under Wine, without the CRs. Run once more when it ended with
# nothing said at all (a Wine failure to start, seen rarely on a loaded machine).
wine_saida() {
    local status=0
    timeout 120 wine "$@" >"$tmp/saida" 2>"$tmp/erros" </dev/null || status=$?
    if [ "$status" -ne 0 ] && [ ! -s "$tmp/saida" ] && [ ! -s "$tmp/erros" ]; then
        status=0
        timeout 120 wine "$@" >"$tmp/saida" 2>"$tmp/erros" </dev/null || status=$?
    fi
    tr -d '\r' <"$tmp/saida"
    return "$status"
}

# conferir_contador DESCRIÇÃO EXECUTOR...: what the user types at a prompt, and what comes back.
conferir_contador() {
    local descricao=$1
    shift
    conferir "$descricao: -t \"hello world\"" "$("$@" -t "hello world" || echo "status $?")" 2
    conferir "$descricao: -m gpt-4o -t \"Olá, mundo!\"" \
        "$("$@" -m gpt-4o -t "Olá, mundo!" || echo "status $?")" \
        "$("$VINDREL_BUILD_PACOTES/cli/vindrel-contar" -m gpt-4o -t "Olá, mundo!")"
    conferir "$descricao: --versao" "$("$@" --versao || echo "status $?")" \
        "vindrel-contar $versao"
}

# TEXTO as an extended regular expression that matches only itself.
re() { sed 's/[][\\.+*?^$(){}|]/\\&/g' <<<"$1"; }

# The version as UTF-16 after the name of a version-resource string (FileVersion,
# ProductVersion), as Windows' file properties show it.
recurso_versao() {
    python3 - "$1" "$2" "$3" <<'EOF'
import re, sys
dados = open(sys.argv[1], "rb").read()
nome, valor = (s.encode("utf-16-le") for s in sys.argv[2:4])
padrao = re.escape(nome + b"\0\0") + b"(?:\0\0)?" + re.escape(valor + b"\0\0")
sys.exit(0 if re.search(padrao, dados) else 1)
EOF
}

echo "== dist/"
conferir "arquivos" "$(cd "$dist" && ls | tr '\n' ' ')" \
    "SHA256SUMS vindrel-$versao-setup-x64.exe vindrel-$versao-windows-x64.zip vindrel_${versao}_amd64.deb "
conferir_que "SHA256SUMS confere" bash -c "cd '$dist' && sha256sum --strict -c SHA256SUMS"

echo "== Versão $versao"
versao_projeto=$(sed -n 's/^project(vindrel VERSION \([0-9.]*\).*/\1/p' "$raiz/CMakeLists.txt")
esperada=$versao_projeto
if git -C "$raiz" rev-parse HEAD >/dev/null 2>&1 &&
    [ -z "$(git -C "$raiz" tag --points-at HEAD --list "v$versao_projeto")" ]; then
    esperada=$versao_projeto+g$(git -C "$raiz" rev-parse --short=7 HEAD)
fi
conferir "versão do projeto e do commit" "$versao" "$esperada"
conferir "versão do pacote Debian" "$(dpkg-deb -f "$deb" Version)" "$versao"
conferir "vindrel-contar --versao" "$("$VINDREL_BUILD_PACOTES/cli/vindrel-contar" --versao)" \
    "vindrel-contar $versao"
for exe in "$VINDREL_BUILD_WINDOWS/vindrel.exe" "$VINDREL_BUILD_WINDOWS/vindrel-contar.exe" \
    "$setup"; do
    for campo in FileVersion ProductVersion; do
        conferir_que "$campo de $(basename "$exe")" recurso_versao "$exe" "$campo" "$versao"
    done
done

echo "== Pacote Debian: conteúdo"
arquivos_esperados=(
    usr/bin/vindrel
    usr/bin/vindrel-contar
    usr/share/applications/vindrel.desktop
    usr/share/icons/hicolor/{16x16,22x22,24x24,32x32,48x48,64x64,128x128,256x256}/apps/vindrel.png
    usr/share/icons/hicolor/scalable/apps/vindrel.svg
    usr/share/man/man1/vindrel-contar.1.gz
    usr/share/metainfo/io.github.vindrel.Vindrel.metainfo.xml
)
esperados=$(printf '%s\n' "${arquivos_esperados[@]}" | sort)
conferir "arquivos do pacote" \
    "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {sub(/^\.\//, "", $6); print $6}' | sort)" \
    "$esperados"
conferir "donos e permissões dos programas" \
    "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ && $6 ~ /usr\/bin\// {print $1, $2}' | sort -u)" \
    "-rwxr-xr-x root/root"
rm -rf "$tmp/prefixo"
cmake --install "$VINDREL_BUILD_PACOTES" --prefix "$tmp/prefixo/usr" >/dev/null
conferir "cmake --install instala os mesmos arquivos" \
    "$(cd "$tmp/prefixo" && find . -not -type d | sed 's|^\./||' | sort)" "$esperados"
dependencias=$(dpkg-deb -f "$deb" Depends)
echo "  Depends: $dependencias"
for p in libc6 libstdc++6 libwxbase3.2-1 libwxgtk3.2-1; do
    conferir "depende de $p (com versão mínima)" \
        "$(grep -cE "(^|, )$(re "$p") \(>= [^)]+\)" <<<"$dependencias")" 1
done
for p in $(sed -E 's/\([^)]*\)//g; s/[,|]/ /g' <<<"$dependencias"); do
    conferir "$p existe no apt" \
        "$(apt-cache policy "$p" | sed -n 's/^ *Candidate: //p' | grep -vc '(none)')" 1
done

dpkg-deb -x "$deb" "$tmp/deb"
conferir_que "desktop-file-validate" desktop-file-validate "$tmp/deb/usr/share/applications/vindrel.desktop"
conferir "entrada do menu" \
    "$(grep -E '^(Name|Exec|Icon|Categories)=' "$tmp/deb/usr/share/applications/vindrel.desktop")" \
    "$(printf 'Name=Vindrel\nExec=vindrel\nIcon=vindrel\nCategories=Utility;TextTools;')"
metainfo=$tmp/deb/usr/share/metainfo/io.github.vindrel.Vindrel.metainfo.xml
conferir_que "appstreamcli validate" appstreamcli validate --no-net "$metainfo"
conferir "AppStream: programa, versão e captura" \
    "$(grep -oE '<launchable[^>]*>[^<]*|<release version="[^"]*"|<image>[^<]*png' "$metainfo")" \
    "$(printf '%s\n' '<launchable type="desktop-id">vindrel.desktop' \
        '<image>https://raw.githubusercontent.com/vindrel/vindrel/main/docs/janela.png' \
        "<release version=\"$versao\"")"
man_erros=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l \
    "$tmp/deb/usr/share/man/man1/vindrel-contar.1.gz" 2>&1 >"$tmp/man.txt") || true
conferir "página de manual sem avisos" "$man_erros" ""
conferir "página de manual: nome e versão" \
    "$(grep -cE "^NOME|^ +vindrel-contar +- +conta|Vindrel $(re "$versao")" "$tmp/man.txt")" 3
for tamanho in 16 22 24 32 48 64 128 256; do
    conferir "ícone ${tamanho}x$tamanho" \
        "$(identify -format '%wx%h %[channels]' \
            "$tmp/deb/usr/share/icons/hicolor/${tamanho}x$tamanho/apps/vindrel.png")" \
        "${tamanho}x$tamanho srgba"
done
# The SVG is drawn by hand after the PNGs' design: rendered, it must look like them.
rsvg-convert -w 256 -h 256 "$tmp/deb/usr/share/icons/hicolor/scalable/apps/vindrel.svg" \
    -o "$tmp/svg.png"
diferenca=$(compare -metric RMSE "$tmp/svg.png" \
    "$tmp/deb/usr/share/icons/hicolor/256x256/apps/vindrel.png" null: 2>&1 |
    sed -n 's/.*(\(.*\)).*/\1/p') || true  # compare's status says the images differ at all
conferir "ícone SVG igual ao PNG (diferença RMS $diferenca < 0.05)" \
    "$(python3 -c "print($diferenca < 0.05)")" True

echo "== Pacote Debian: instalado com apt-get"
instalado=1
if ! DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq \
    -o DPkg::Lock::Timeout=600 "$deb" >"$tmp/apt.log" 2>&1; then
    cat "$tmp/apt.log" >&2
    falhar "apt-get install $deb"
else
    conferir "instalado" "$(dpkg-query -W -f='${Status} ${Version}' vindrel)" \
        "install ok installed $versao"
    conferir "vindrel-contar no PATH" "$(command -v vindrel-contar)" /usr/bin/vindrel-contar
    conferir_contador "/usr/bin/vindrel-contar" /usr/bin/vindrel-contar
    conferir_que "desktop-file-validate (instalado)" \
        desktop-file-validate /usr/share/applications/vindrel.desktop
    # As the application menu starts it: the Exec line of the entry, found in PATH.
    exec_menu=$(sed -n 's/^Exec=//p' /usr/share/applications/vindrel.desktop)
    conferir "Exec do menu é o programa instalado" "$(command -v "$exec_menu")" /usr/bin/vindrel
    abrir_e_fechar_janela "vindrel (instalado)" "$exec_menu"
fi
echo "== Pacote Debian: removido com apt-get purge"
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get purge -y -qq \
    -o DPkg::Lock::Timeout=600 vindrel >"$tmp/apt.log" 2>&1 || {
    cat "$tmp/apt.log" >&2
    falhar "apt-get purge vindrel"
}
instalado=0
conferir "pacote removido" "$(dpkg-query -W -f='${Status}' vindrel 2>/dev/null || true)" ""
restantes=$(for f in "${arquivos_esperados[@]}"; do [ -e "/$f" ] && echo "/$f"; done || true)
conferir "nenhum arquivo do pacote ficou" "$restantes" ""

echo "== Wine: preparando o prefixo"
mkdir "$WINEPREFIX"
timeout 20 wineserver -p
timeout 300 wineboot -i >/dev/null 2>&1
c=$WINEPREFIX/drive_c
pasta_instalada="$c/Program Files/Vindrel"
atalho="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Vindrel.lnk"
chave='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vindrel'
# Everything in the Windows drive but the temporary folders and Wine's precompiled INF files, and
# the registry's uninstall entries. Wine writes a .pnf next to an INF of its own whenever it first
# parses it, sometimes after wineboot has returned (windows/inf/input.pnf appeared between the two
# pictures once, on a busy machine); no installer of ours writes in windows/inf.
estado_windows() {
    (cd "$c" && find . -path ./windows/temp -prune -o -path '*/AppData/Local/Temp' -prune -o \
        -path './users/*/Temp' -prune -o -path './windows/inf/*.pnf' -prune -o -print | sort)
    wine_saida reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' |
        sed '/^$/d' | sort
}
estado_antes=$(estado_windows)

echo "== Instalador sob Wine: /S"
status=0
wine_saida "$setup" /S >/dev/null || status=$?
conferir "instalador terminou com status" "$status" 0
conferir "arquivos em Program Files\\Vindrel" "$(cd "$pasta_instalada" && ls | tr '\n' ' ')" \
    "desinstalar.exe vindrel-contar.exe vindrel.exe "
for exe in vindrel.exe vindrel-contar.exe; do
    conferir_que "$exe instalado é o compilado" cmp "$pasta_instalada/$exe" "$VINDREL_BUILD_WINDOWS/$exe"
done
conferir "atalho \"Vindrel\" no menu Iniciar" "$([ -f "$atalho" ] && echo sim)" sim
# A shell link keeps its target's path, also as UTF-16.
conferir_que "o atalho aponta para o programa instalado" python3 -c '
import sys
dados = open(sys.argv[1], "rb").read()
alvo = "Program Files\\Vindrel\\vindrel.exe"
sys.exit(0 if alvo.encode() in dados or alvo.encode("utf-16-le") in dados else 1)' "$atalho"
registro=$(wine_saida reg query "$chave")
for valor in "DisplayName REG_SZ Vindrel" "DisplayVersion REG_SZ $versao" \
    "Publisher REG_SZ Vindrel" 'DisplayIcon REG_SZ C:\Program Files\Vindrel\vindrel.exe,0' \
    'UninstallString REG_SZ "C:\Program Files\Vindrel\desinstalar.exe"' \
    'QuietUninstallString REG_SZ "C:\Program Files\Vindrel\desinstalar.exe" /S' \
    'InstallLocation REG_SZ C:\Program Files\Vindrel'; do
    conferir "Programas e Recursos: ${valor%% *}" \
        "$(awk -v n="${valor%% *}" '$1 == n {$1 = $1; print}' <<<"$registro")" "$valor"
done
tamanho=$(awk '$1 == "EstimatedSize" {print $3}' <<<"$registro")
kib=$(du -sk --apparent-size "$pasta_instalada" | cut -f1)
conferir "Programas e Recursos: tamanho ($tamanho) perto de $kib KiB" \
    "$(python3 -c "print(abs(int('${tamanho:-0}', 16) - $kib) <= 8)")" True
conferir_contador 'C:\Program Files\Vindrel\vindrel-contar.exe' \
    wine_saida 'C:\Program Files\Vindrel\vindrel-contar.exe'
abrir_e_fechar_janela 'C:\Program Files\Vindrel\vindrel.exe' \
    wine 'C:\Program Files\Vindrel\vindrel.exe'

echo "== Desinstalador sob Wine: /S"
# A file the user put in the program's folder is not the uninstaller's to remove.
echo "anotações" >"$pasta_instalada/minhas-notas.txt"
wine_saida "$pasta_instalada/desinstalar.exe" /S >/dev/null || true
# The uninstaller goes on from a copy of itself in the temporary folder: wait for its work.
for _ in $(seq 600); do
    [ ! -e "$pasta_instalada/desinstalar.exe" ] && [ ! -e "$atalho" ] &&
        ! wine_saida reg query "$chave" >/dev/null 2>&1 && break
    sleep 0.1
done
conferir "o arquivo do usuário ficou, só ele" "$(cd "$pasta_instalada" && ls | tr '\n' ' ')" \
    "minhas-notas.txt "
rm -r "$pasta_instalada"
conferir "o resto do Windows como antes da instalação" \
    "$(diff <(echo "$estado_antes") <(estado_windows) || true)" ""

echo "== Zip sob Wine"
conferir "arquivos do zip" "$(unzip -Z1 "$zip" | sort | tr '\n' ' ')" \
    "LEIA-ME.txt vindrel-contar.exe vindrel.exe "
mkdir "$tmp/zip"
unzip -q "$zip" -d "$tmp/zip"
for exe in vindrel.exe vindrel-contar.exe; do
    conferir_que "$exe do zip é o compilado" cmp "$tmp/zip/$exe" "$VINDREL_BUILD_WINDOWS/$exe"
done
conferir "LEIA-ME.txt: UTF-8 com BOM e CR LF" \
    "$(head -c3 "$tmp/zip/LEIA-ME.txt" | od -An -tx1 | tr -d ' ') $(grep -vc $'\r$' "$tmp/zip/LEIA-ME.txt")" \
    "efbbbf 0"
conferir "LEIA-ME.txt: versão e os dois programas" \
    "$(grep -cE "Vindrel $(re "$versao")|^vindrel\.exe|^vindrel-contar\.exe" "$tmp/zip/LEIA-ME.txt")" 3
conferir_contador "vindrel-contar.exe do zip" wine_saida "$tmp/zip/vindrel-contar.exe"

echo
if [ ${#falhas[@]} -ne 0 ]; then
    echo "Pacotes: ${#falhas[@]} conferência(s) falharam:" >&2
    printf '  %s\n' "${falhas[@]}" >&2
    exit 1
fi
echo "== Pacotes conferidos em $(($(date +%s) - inicio)) s"
