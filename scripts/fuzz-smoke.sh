#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a few seconds from its seed
# corpus. Skipped with a message when clang is not installed.
#   FUZZ_SECONDS=N  seconds per target (default 4)
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz smoke runs skipped: clang++ is not installed"
    exit 0
fi

seconds=${FUZZ_SECONDS:-4}
build=build/fuzz
cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "${ZORSET_JOBS:-$(nproc)}" >/dev/null

# The targets run side by side, each for its own seconds; their verdicts
# are printed in order once all have ended.
targets=()
pids=()
for seeds in fuzz/corpus/*/; do
    target=$(basename "$seeds")
    work="$build/work/$target"
    mkdir -p "$work"
    "$build/fuzz_$target" -max_total_time="$seconds" -max_len=4096 -print_final_stats=0 \
        -artifact_prefix="$build/$target-" "$work" "$seeds" >"$build/$target.log" 2>&1 &
    targets+=("$target")
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    if wait "${pids[$i]}"; then
        echo "fuzz $target: $(grep -E '^Done' "$build/$target.log" || echo ok)"
    else
        echo "fuzz $target: FAILED (see $build/$target.log)" >&2
        tail -n 30 "$build/$target.log" >&2
        status=1
    fi
done
exit $status
