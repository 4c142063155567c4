#!/usr/bin/env bash
# Long fuzz runs of every target (built with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in build/fuzz, the preset fuzz), side by side:
# each target runs until it has tried FUZZ_RUNS inputs or for FUZZ_SECONDS,
# whichever comes first, at most FUZZ_JOBS targets at a time. Each keeps its corpus in
# build/fuzz/corpus/<target> (seeded from fuzz/corpus/<target>, grown by
# every run), writes what it finds to build/fuzz/findings/<target>-*, and
# its log to build/fuzz/long/<target>.log. The last lines name the number
# of inputs each target tried.
#   FUZZ_SECONDS=1800 FUZZ_RUNS=10000000 FUZZ_JOBS=6 scripts/fuzz-long.sh [target...]
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz runs skipped: clang++ is not installed" >&2
    exit 1
fi
seconds=${FUZZ_SECONDS:-1800}
runs=${FUZZ_RUNS:-10000000}
jobs=${FUZZ_JOBS:-6}
build=build/fuzz
. scripts/lib/fuzz.sh
fuzz_build "$jobs"
mkdir -p "$build/long" "$build/findings"
# The targets' simulated machines live in the temporary folder: in memory
# when there is one, which doubles the whole-script targets' speed.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for seeds in fuzz/corpus/*/; do
        targets+=("$(basename "$seeds")")
    done
fi

run_one() {
    local target=$1
    local corpus="$build/corpus/$target"
    mkdir -p "$corpus"
    local status=0
    "$build/fuzz/fuzz_$target" -runs="$runs" -max_total_time="$seconds" -max_len=8192 \
        -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build/findings/$target-" "$corpus" "fuzz/corpus/$target" \
        >"$build/long/$target.log" 2>&1 || status=$?
    local done_line
    done_line=$(grep -a -E '^Done [0-9]+ runs' "$build/long/$target.log" | tail -n 1 || true)
    if [ $status -eq 0 ]; then
        echo "fuzz $target: ${done_line:-no summary} (corpus $(ls "$corpus" | wc -l) inputs)"
    else
        echo "fuzz $target: FINDING, exit $status (see $build/long/$target.log)"
    fi
    return $status
}

status=0
pids=()
for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || status=1
    done
    run_one "$target" &
    pids+=($!)
done
for pid in "${pids[@]}"; do
    wait "$pid" || status=1
done
exit $status
