#!/usr/bin/env bash
# Draws the program's icon with ImageMagick: a white "V" on a rounded blue square (the same design
# as packaging/linux/vindrel.svg).
# Usage: gerar_icone.sh SAIDA.ico          a Windows .ico with the sizes Windows asks for (16 to 256)
#        gerar_icone.sh --hicolor PASTA    PNGs for the hicolor theme: PASTA/NxN/apps/vindrel.png
set -euo pipefail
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
# 8-bit RGBA PNG (Windows reads the 256-pixel image of an .ico only so); no dates, so a rebuild
# is identical.
png=(-depth 8 -define png:exclude-chunks=date,time)

if [ "${1:-}" = --hicolor ]; then
    pasta=$2
    for n in 16 22 24 32 48 64 128 256; do
        mkdir -p "$tmp/hicolor/${n}x$n/apps"
        "$convert" "$tmp/icone.png" -filter Lanczos -resize "${n}x$n" "${png[@]}" \
            "PNG32:$tmp/hicolor/${n}x$n/apps/vindrel.png"
    done
    mkdir -p "$pasta"
    cp -r "$tmp/hicolor/." "$pasta/"
else
    saida=$1
    "$convert" "$tmp/icone.png" "${png[@]}" \
        -define icon:auto-resize=256,64,48,32,24,16 "$tmp/icone.ico"
    mv "$tmp/icone.ico" "$saida"
fi
