#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those missing.
# Usage: scripts/dependencias.sh [executar|testar|pacotes|testar-pacotes]
#   executar: to build and run the program; testar: also its tests; pacotes: also what
#   packaging/release.sh needs; testar-pacotes: also what packaging/testar_pacotes.sh needs to
#   check the release files as users use them (Wine, a display, the validators).
set -euo pipefail
source "$(dirname "$0")/comum.sh"

# ImageMagick draws the icons that are installed with the window.
pacotes=(build-essential cmake ninja-build python3 libwxgtk3.2-dev imagemagick)
case "${1:-executar}" in
    testar)
        pacotes+=(libgtest-dev libgmock-dev libpcre2-dev pkg-config libx11-dev xvfb xauth xdotool
            clang-16 libclang-rt-16-dev llvm-16 clang-format git)
        ;;
    testar-pacotes)
        pacotes+=(desktop-file-utils appstream man-db librsvg2-bin unzip xvfb xauth xdotool wmctrl
            openbox wine wine64)
        ;&
    pacotes)
        # The Debian package (dpkg-shlibdeps), the Windows installer and the zip.
        pacotes+=(git dpkg-dev nsis zip)
        ;;
esac

instalar_pacotes "${pacotes[@]}"
