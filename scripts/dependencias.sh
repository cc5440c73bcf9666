#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those missing.
# Usage: scripts/dependencias.sh [executar|testar]
set -euo pipefail

pacotes=(build-essential cmake ninja-build python3 libwxgtk3.2-dev)
if [ "${1:-executar}" = testar ]; then
    pacotes+=(libgtest-dev libgmock-dev libpcre2-dev pkg-config libx11-dev xvfb xauth xdotool
              clang-16 libclang-rt-16-dev llvm-16)
fi

faltando=()
for p in "${pacotes[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        faltando+=("$p")
    fi
done
[ ${#faltando[@]} -eq 0 ] && exit 0

echo "Instalando pacotes: ${faltando[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${faltando[@]}"
