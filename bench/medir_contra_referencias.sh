#!/usr/bin/env bash
# Measures vindrel-contar against the reference encoders and judges the speed goals, as ratios
# within one run. Prints a Markdown report on standard output (progress goes to standard error).
#
#   bench/medir_contra_referencias.sh [--limite-mb N] [--repeticoes N] [--codificacoes a,b]
#                                     [--sem-grandes] [--pasta DIR]
#
# Installs what is missing (Debian packages for the build, taskset, Node.js; the npm packages
# of tools/package-lock.json into tools/node_modules), builds vindrel-contar and vindrel-bench in
# Release in build-medicao/, then runs bench/medir_contra_referencias.py. Generated files go to a
# temporary folder (up to about 2.3 GB, for the largest file), removed at the end. Takes a few
# minutes; the machine should be otherwise idle, but since every goal is a ratio measured in the
# same run, a busy machine moves the figures less than it moves absolute speeds.
set -euo pipefail

raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
construcao="$raiz/build-medicao"

precisa_instalar=()
for p in build-essential cmake ninja-build python3 util-linux nodejs npm; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        precisa_instalar+=("$p")
    fi
done
# Node.js installed some other way counts too.
if command -v node >/dev/null && command -v npm >/dev/null; then
    filtrados=()
    for p in "${precisa_instalar[@]}"; do
        [ "$p" = nodejs ] || [ "$p" = npm ] || filtrados+=("$p")
    done
    precisa_instalar=("${filtrados[@]}")
fi
if [ ${#precisa_instalar[@]} -gt 0 ]; then
    echo "Instalando pacotes: ${precisa_instalar[*]}" >&2
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq >&2
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
        "${precisa_instalar[@]}" >&2
fi

echo "Compilando vindrel-contar e vindrel-bench (Release) em $construcao" >&2
cmake -S "$raiz" -B "$construcao" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVINDREL_JANELA=OFF \
    -DVINDREL_TESTES=OFF -DVINDREL_BENCH=ON >&2
cmake --build "$construcao" --target vindrel-contar vindrel-bench >&2

# The reference encoders, exactly as pinned in the lock file.
if ! (cd "$raiz/tools" && npm ls --depth=0 tiktoken tiktoken-node gpt-tokenizer >/dev/null 2>&1); then
    echo "Instalando as referências (npm ci em tools/)" >&2
    (cd "$raiz/tools" && npm ci --no-audit --no-fund >&2)
fi

echo "Medindo (alguns minutos)" >&2
exec python3 "$raiz/bench/medir_contra_referencias.py" \
    --contar "$construcao/cli/vindrel-contar" --bench "$construcao/bench/vindrel-bench" "$@"
