#!/usr/bin/env bash
# Builds the Windows x86-64 program on Debian 12: build-windows/vindrel.exe (the window) and
# build-windows/vindrel-contar.exe (the command-line counter). Each is one self-contained file:
# wxWidgets, libstdc++, libgcc and winpthread are linked in, so it runs on any 64-bit Windows
# from a plain copy.
#
# The static wxMSW is built once per machine from Debian's wxWidgets 3.2 source and kept outside
# the clone, in $VINDREL_CACHE (default /var/cache/vindrel), under a name that carries the wx
# version and a digest of the compiler and options: a later run reuses it.
#
# Usage: packaging/windows/build.sh [wx]   (as root, or as a user with sudo; "wx" stops once
#        the static wxMSW is ready)
set -euo pipefail
raiz=$(cd "$(dirname "$0")/../.." && pwd)
pasta_build=${VINDREL_BUILD_WINDOWS:-$raiz/build-windows}
cache=${VINDREL_CACHE:-/var/cache/vindrel}
host=x86_64-w64-mingw32
cc_host=$host-gcc-posix
cxx_host=$host-g++-posix

source "$raiz/scripts/comum.sh"
sudo_cmd=("${comum_sudo[@]}")

# apt-get source needs deb-src entries. When the machine has none, ours repeats the binary
# entries (same URIs, suites and components) as deb-src, in a file of our own.
garantir_fontes_debian() {
    apt-cache showsrc wxwidgets3.2 2>/dev/null | grep -q '^Version:' && return 0
    local destino=/etc/apt/sources.list.d/vindrel-fontes
    echo "O apt não tem fontes (deb-src): acrescentando $destino.* para baixar o código do wxWidgets"
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
            "${sudo_cmd[@]}" tee "$destino.sources" >/dev/null
    elif [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb[[:space:]]/deb-src /p' /etc/apt/sources.list |
            "${sudo_cmd[@]}" tee "$destino.list" >/dev/null
    else
        echo "Nenhuma fonte do apt encontrada para acrescentar deb-src." >&2
        exit 1
    fi
    "${sudo_cmd[@]}" apt-get update -qq
    apt-cache showsrc wxwidgets3.2 2>/dev/null | grep -q '^Version:' || {
        echo "O código-fonte de wxwidgets3.2 não está disponível no apt." >&2
        exit 1
    }
}

# Only what the program uses: base and core (frame, panel, sizers, static text, combo box, text
# control, buttons, message and file dialogs). Debian's source has no zlib, libpng, libjpeg,
# libtiff or expat, so those, and everything that needs them, are off.
opcoes_wx=(
    --host=$host --build=x86_64-pc-linux-gnu
    --with-msw --disable-shared --enable-unicode --disable-precomp-headers
    --disable-dependency-tracking --without-subdirs --disable-tests
    --disable-sys-libs --without-zlib --without-libpng --without-libjpeg --without-libtiff
    --without-expat --without-regex --without-liblzma --without-libcurl --without-libmspack
    --without-nanosvg --without-opengl
    --disable-svg --disable-html --disable-htmlhelp --disable-help --disable-mshtmlhelp
    --disable-xrc --disable-aui --disable-stc --disable-richtext --disable-propgrid
    --disable-ribbon --disable-webview --disable-mediactrl --disable-sound
    --disable-sockets --disable-ipv6 --disable-protocols --disable-url --disable-fs_inet
    --disable-webrequest --disable-secretstore --disable-dialupman
    --disable-zipstream --disable-fs_zip --disable-fs_archive --disable-arcstream
)
flags_wx="-O2 -ffunction-sections -fdata-sections"
# Bump when the way wx is built changes in a way the options above do not show.
receita_wx=1

pasta_wx=
compilar_wx() {
    local versao chave
    versao=$(apt-cache showsrc wxwidgets3.2 | sed -n 's/^Version: //p' | sort -V | tail -1)
    chave=$(printf '%s\n' "$receita_wx" "$versao" "$($cxx_host --version | head -1)" \
        "$flags_wx" "${opcoes_wx[@]}" | sha256sum | cut -c1-12)
    pasta_wx="$cache/wxmsw-$versao-$chave"
    if [ -x "$pasta_wx/bin/wx-config" ]; then
        echo "wxMSW $versao já compilado: $pasta_wx"
        return 0
    fi

    if [ ! -w "$cache" ]; then
        "${sudo_cmd[@]}" mkdir -p "$cache"
        "${sudo_cmd[@]}" chown "$(id -u):$(id -g)" "$cache"
    fi
    # One build at a time per machine; a second run waits and then finds the result.
    exec 9>"$cache/.trava"
    flock 9
    if [ -x "$pasta_wx/bin/wx-config" ]; then
        flock -u 9
        return 0
    fi
    # Leftovers of an interrupted build are thrown away: the result only appears, by rename,
    # once complete.
    rm -rf "$cache"/tmp-wxmsw-*

    echo "Compilando wxMSW $versao (só na primeira vez nesta máquina; leva de 10 a 30 minutos)"
    local tmp inicio
    inicio=$(date +%s)
    tmp=$(mktemp -d "$cache/tmp-wxmsw-XXXXXX")
    (cd "$tmp" && apt-get source -qq --only-source "wxwidgets3.2=$versao" >/dev/null 2>&1) || {
        echo "apt-get source wxwidgets3.2=$versao falhou." >&2
        exit 1
    }
    local fonte
    fonte=$(find "$tmp" -mindepth 1 -maxdepth 1 -type d -name 'wxwidgets3.2-*' | head -1)
    mkdir "$tmp/build"
    (
        cd "$tmp/build"
        "$fonte/configure" "${opcoes_wx[@]}" --prefix="$pasta_wx" \
            CC=$cc_host CXX=$cxx_host CFLAGS="$flags_wx" CXXFLAGS="$flags_wx" \
            >"$tmp/configure.log" 2>&1 || { tail -40 "$tmp/configure.log" >&2; exit 1; }
        nice -n 10 make -j2 >"$tmp/make.log" 2>&1 || { tail -40 "$tmp/make.log" >&2; exit 1; }
        make install DESTDIR="$tmp/destino" >"$tmp/install.log" 2>&1 ||
            { tail -40 "$tmp/install.log" >&2; exit 1; }
    )
    mv "$tmp/destino$pasta_wx" "$pasta_wx"
    rm -rf "$tmp"
    flock -u 9
    echo "wxMSW pronto em $pasta_wx ($(($(date +%s) - inicio)) s)"
}

# Only DLLs that come with every 64-bit Windows may be imported.
conferir_dlls() {
    local exe=$1 dll ruins=()
    while read -r dll; do
        case "${dll^^}" in
            KERNEL32.DLL | USER32.DLL | GDI32.DLL | COMCTL32.DLL | COMDLG32.DLL | SHELL32.DLL | \
                SHLWAPI.DLL | OLE32.DLL | OLEAUT32.DLL | UUID.DLL | ADVAPI32.DLL | WINSPOOL.DRV | \
                WINMM.DLL | VERSION.DLL | UXTHEME.DLL | OLEACC.DLL | RPCRT4.DLL | MSVCRT.DLL | \
                IMM32.DLL | MSIMG32.DLL | WS2_32.DLL | GDIPLUS.DLL | DWMAPI.DLL | \
                API-MS-WIN-*) ;;
            *) ruins+=("$dll") ;;
        esac
    done < <($host-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
    if [ ${#ruins[@]} -ne 0 ]; then
        echo "$(basename "$exe") depende de DLLs que não vêm com o Windows: ${ruins[*]}" >&2
        exit 1
    fi
}

instalar_pacotes g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
    dpkg-dev make cmake ninja-build python3 imagemagick
garantir_fontes_debian
compilar_wx
[ "${1:-}" = wx ] && exit 0

cmake -S "$raiz" -B "$pasta_build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$raiz/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DVINDREL_JANELA=ON -DVINDREL_TESTES=OFF -DVINDREL_BENCH=OFF \
    -DwxWidgets_CONFIG_EXECUTABLE="$pasta_wx/bin/wx-config" >/dev/null
nice -n 10 cmake --build "$pasta_build" -j2 --target vindrel vindrel-contar
for exe in vindrel.exe vindrel-contar.exe; do
    conferir_dlls "$pasta_build/$exe"
done
echo "Programa para Windows: $pasta_build/vindrel.exe e $pasta_build/vindrel-contar.exe"
