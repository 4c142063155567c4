#!/usr/bin/env bash
# Runs each fuzz target (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) for a few seconds from its seed corpus, all
# side by side. The targets come from BUILD_DIR/fuzz, a build with
# ZORSET_BUILD_FUZZ (the test command passes its native-sanitize build);
# without BUILD_DIR they are built in build/fuzz (the preset fuzz) first.
# Skipped with a message when clang is not installed.
#   scripts/fuzz-smoke.sh [BUILD_DIR]
#   FUZZ_SECONDS=N  seconds per target (default 4)
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz smoke runs skipped: clang++ is not installed"
    exit 0
fi

seconds=${FUZZ_SECONDS:-4}
if [ $# -ge 1 ]; then
    build=$1
else
    . scripts/lib/fuzz.sh
    build=build/fuzz
    fuzz_build "${ZORSET_JOBS:-$(nproc)}"
fi
bin="$build/fuzz"
out="$build/fuzz-smoke"
mkdir -p "$out"

# The targets run side by side, each for its own seconds; their verdicts
# are printed in order once all have ended.
targets=()
pids=()
for seeds in fuzz/corpus/*/; do
    target=$(basename "$seeds")
    work="$out/work/$target"
    mkdir -p "$work"
    "$bin/fuzz_$target" -max_total_time="$seconds" -max_len=4096 -print_final_stats=0 \
        -artifact_prefix="$out/$target-" "$work" "$seeds" >"$out/$target.log" 2>&1 &
    targets+=("$target")
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    if wait "${pids[$i]}"; then
        echo "fuzz $target: $(grep -E '^Done' "$out/$target.log" || echo ok)"
    else
        echo "fuzz $target: FAILED (see $out/$target.log)" >&2
        tail -n 30 "$out/$target.log" >&2
        status=1
    fi
done
exit $status
