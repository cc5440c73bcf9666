#!/usr/bin/env bash
# Builds the fuzz targets (clang-16, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in
# build-fuzz/ and runs each in turn for SEGUNDOS seconds (default 60). Exits non-zero when a target
# finds a crash, a leak, a timeout (any single input over 2 s), a memory blow-up or a wrong result,
# and prints the input that did it (hex and base64); it is also kept in build-fuzz/achados/.
# New corpus units go to build-fuzz/corpus-novo/ALVO/ (where the next run starts from), never into
# the committed seeds (tests/fuzz/sementes/): copy the ones worth keeping by hand.
# Usage: scripts/fuzz.sh [SEGUNDOS] [ALVO ...]
#   ALVO: codificador pretokenizador arquivo_texto contador texto_largo (default: all)
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
segundos=${1:-60}
[ $# -gt 0 ] && shift
if ! [[ "$segundos" =~ ^[0-9]+$ ]] || [ "$segundos" -eq 0 ]; then
    echo "uso: scripts/fuzz.sh [SEGUNDOS] [ALVO ...]" >&2
    exit 2
fi
todos=(codificador pretokenizador arquivo_texto contador texto_largo)
alvos=("$@")
[ ${#alvos[@]} -eq 0 ] && alvos=("${todos[@]}")

"$raiz/scripts/dependencias.sh" testar

pasta="$raiz/build-fuzz"
cmake -S "$raiz" -B "$pasta" -G Ninja -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVINDREL_FUZZ=ON -DVINDREL_JANELA=OFF -DVINDREL_TESTES=OFF \
    -DVINDREL_BENCH=OFF >/dev/null
nice -n 10 cmake --build "$pasta" -j2 --target "${alvos[@]/#/fuzz_}"

sementes_de() {
    case $1 in
        codificador | pretokenizador) echo texto ;;
        arquivo_texto) echo arquivo ;;
        *) echo "$1" ;;
    esac
}
# Longest input tried. The encoder gets long enough inputs for its long-piece merge; PCRE2, the
# pre-tokenizer's reference, backtracks and is kept shorter.
tamanho_maximo_de() {
    case $1 in
        pretokenizador | texto_largo) echo 4096 ;;
        *) echo 8192 ;;
    esac
}

trabalho=$(mktemp -d)
trap 'rm -rf "$trabalho"' EXIT
mkdir -p "$pasta/achados"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Stacks with function names and lines (llvm-16 comes with the test packages).
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer

falhas=()
for alvo in "${alvos[@]}"; do
    executavel="$pasta/tests/fuzz/fuzz_$alvo"
    sementes="$raiz/tests/fuzz/sementes/$(sementes_de "$alvo")"
    corpus="$trabalho/$alvo/corpus"
    achados="$trabalho/$alvo/achados"
    novo="$pasta/corpus-novo/$alvo"
    log="$trabalho/$alvo/log"
    mkdir -p "$corpus" "$achados"
    # A run starts from what the previous one left in corpus-novo/, so runs add up.
    [ -d "$novo" ] && find "$novo" -type f -exec cp -t "$corpus" {} +
    echo "== $alvo: ${segundos} s"
    status=0
    nice -n 10 "$executavel" -max_total_time="$segundos" -timeout=2 -rss_limit_mb=2048 \
        -max_len="$(tamanho_maximo_de "$alvo")" -dict="$raiz/tests/fuzz/vindrel.dict" \
        -artifact_prefix="$achados/" -print_final_stats=1 "$corpus" "$sementes" >"$log" 2>&1 ||
        status=$?
    grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true
    grep -E '^stat::number_of_executed_units' "$log" || true

    encontrados=("$achados"/*)
    if [ "$status" -ne 0 ] || [ -e "${encontrados[0]}" ]; then
        falhas+=("$alvo")
        echo "!! $alvo: achado (status $status)"
        grep -E -A12 '==vindrel== ERRO|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|ALARM: working' \
            "$log" | head -60 || tail -40 "$log"
        for arquivo in "${encontrados[@]}"; do
            [ -e "$arquivo" ] || continue
            cp "$arquivo" "$pasta/achados/$alvo-$(basename "$arquivo")"
            echo "-- entrada: $pasta/achados/$alvo-$(basename "$arquivo") ($(stat -c %s "$arquivo") bytes)"
            echo "hex:"
            od -A x -t x1z -v "$arquivo" | head -64
            echo "base64:"
            base64 -w 100 "$arquivo" | head -40
            echo "Repetir: $executavel $pasta/achados/$alvo-$(basename "$arquivo")"
        done
        continue
    fi

    # The units found in this run beyond what the seeds reach, for a person to look at.
    rm -rf "$novo"
    mkdir -p "$novo"
    cp "$sementes"/* "$novo"/
    nice -n 10 "$executavel" -merge=1 -timeout=2 -rss_limit_mb=2048 \
        -max_len="$(tamanho_maximo_de "$alvo")" "$novo" "$corpus" >"$log.merge" 2>&1 ||
        { echo "!! $alvo: a junção do corpus falhou"; tail -20 "$log.merge"; falhas+=("$alvo"); continue; }
    for s in "$sementes"/*; do rm -f "$novo/$(basename "$s")"; done
    echo "$(find "$novo" -type f | wc -l) unidades novas em $novo"
done

if [ ${#falhas[@]} -gt 0 ]; then
    echo "Fuzzing: achados em ${falhas[*]}"
    exit 1
fi
echo "Fuzzing: nada encontrado em ${alvos[*]} (${segundos} s cada)"
