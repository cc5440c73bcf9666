#!/usr/bin/env bash
# Draws the program's icon with ImageMagick and writes it as a Windows .ico with the sizes Windows
# asks for (16 to 256 pixels): a white "V" on a rounded blue square.
# Usage: gerar_icone.sh SAIDA.ico
set -euo pipefail
saida=$1
# Debian's ImageMagick, by full path: another "convert" may come first in PATH.
convert=/usr/bin/convert
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$convert" -size 256x256 gradient:'#3d7bf0-#1a3f9e' \
    \( -size 256x256 xc:none -fill white -draw 'roundrectangle 8,8 247,247 56,56' \) \
    -alpha set -compose DstIn -composite \
    \( -size 256x256 xc:none -fill none -stroke white -strokewidth 34 \
    -draw 'stroke-linecap round stroke-linejoin round polyline 72,68 128,184 184,68' \) \
    -compose Over -composite -depth 8 "$tmp/icone.png"
# Windows reads the 256-pixel image only as 8-bit RGBA PNG; no dates, so a rebuild is identical.
"$convert" "$tmp/icone.png" -depth 8 -define png:exclude-chunks=date,time \
    -define icon:auto-resize=256,64,48,32,24,16 "$tmp/icone.ico"
mv "$tmp/icone.ico" "$saida"
