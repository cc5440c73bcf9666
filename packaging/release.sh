#!/usr/bin/env bash
# Builds every release file into dist/, from a clean clone on Debian 12 (as root, or a user with
# sudo; missing packages are installed):
#   dist/vindrel-<versão>-setup-x64.exe    Windows installer (NSIS, packaging/windows/vindrel.nsi)
#   dist/vindrel-<versão>-windows-x64.zip  Windows, portable: the two .exe and LEIA-ME.txt
#   dist/vindrel_<versão>_amd64.deb        Debian package (CPack, packaging/linux/linux.cmake)
#   dist/SHA256SUMS                        their SHA-256 sums, as sha256sum -c reads them
# The version is the one CMake computes (cmake/versao.cmake). The Linux build is made in
# build-pacotes/ and the Windows one in build-windows/ (packaging/windows/build.sh; its wxMSW is
# kept in /var/cache/vindrel), both reused by a later run.
# Usage: packaging/release.sh
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
dist=$raiz/dist
pasta_linux=${VINDREL_BUILD_PACOTES:-$raiz/build-pacotes}
export VINDREL_BUILD_WINDOWS=${VINDREL_BUILD_WINDOWS:-$raiz/build-windows}
inicio=$(date +%s)

"$raiz/scripts/dependencias.sh" pacotes

echo "== Linux"
cmake -S "$raiz" -B "$pasta_linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVINDREL_JANELA=ON \
    -DVINDREL_TESTES=OFF -DVINDREL_BENCH=OFF -DVINDREL_SANITIZERS=OFF >/dev/null
nice -n 10 cmake --build "$pasta_linux" -j2
versao=$(cat "$pasta_linux/versao.txt")

echo "== Windows"
"$raiz/packaging/windows/build.sh"
versao_windows=$(cat "$VINDREL_BUILD_WINDOWS/versao.txt")
if [ "$versao_windows" != "$versao" ]; then
    echo "Versões diferentes: $versao (Linux) e $versao_windows (Windows)." >&2
    exit 1
fi

rm -rf "$dist"
mkdir -p "$dist"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# File dates inside the packages: the commit's, so that the same commit gives the same zip.
epoca=$(git -C "$raiz" log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH=$epoca

echo "== Pacote Debian"
(cd "$pasta_linux" && cpack -G DEB -B "$tmp/cpack" >/dev/null)
deb="vindrel_${versao}_amd64.deb"
if [ ! -f "$tmp/cpack/$deb" ]; then
    echo "CPack não gerou $deb:" >&2
    ls "$tmp/cpack" >&2
    exit 1
fi
mv "$tmp/cpack/$deb" "$dist/"

echo "== Instalador para Windows"
# The four numbers Windows keeps as the file version: the project version and a 0.
numeros=${versao%%+*}.0
makensis -V2 -WX -INPUTCHARSET UTF8 -DVERSAO="$versao" -DVERSAO_WINDOWS="$numeros" \
    -DPASTA_BUILD="$VINDREL_BUILD_WINDOWS" -DSAIDA="$dist/vindrel-$versao-setup-x64.exe" \
    "$raiz/packaging/windows/vindrel.nsi"

echo "== Zip para Windows"
mkdir "$tmp/zip"
cp "$VINDREL_BUILD_WINDOWS/vindrel.exe" "$VINDREL_BUILD_WINDOWS/vindrel-contar.exe" "$tmp/zip/"
# For Notepad: UTF-8 with its mark, CR LF.
{
    printf '\xef\xbb\xbf'
    sed -e "s/@VERSAO@/$versao/g" -e 's/$/\r/' "$raiz/packaging/windows/LEIA-ME.txt"
} >"$tmp/zip/LEIA-ME.txt"
touch -d "@$epoca" "$tmp/zip"/*
(cd "$tmp/zip" && zip -q -X -9 "$dist/vindrel-$versao-windows-x64.zip" \
    vindrel.exe vindrel-contar.exe LEIA-ME.txt)

(cd "$dist" && sha256sum "$deb" "vindrel-$versao-setup-x64.exe" \
    "vindrel-$versao-windows-x64.zip" >SHA256SUMS)
echo "== Versão $versao em $dist ($(($(date +%s) - inicio)) s):"
(cd "$dist" && ls -l)
