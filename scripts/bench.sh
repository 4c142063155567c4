#!/usr/bin/env bash
# Builds the benchmarks in Release and runs every one of them: natively over
# the simulated machine, and, when Wine is installed, the install and the
# script reading with the real ZORSet64.dll under Wine. Prints one table:
# benchmark, baseline, ratio, goal, verdict. Each ratio is measured side by
# side (the contenders alternate round by round, medians compared).
# Benchmarks are not tests: scripts/test.sh never runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${BENCH_JOBS:-6}
native=build/bench-native
windows=build/bench-windows
raw=$(mktemp)
trap 'rm -f "$raw"' EXIT

cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release -DZORSET_BUILD_TESTS=OFF >/dev/null
cmake --build "$native" -j "$jobs" --target zorbench >/dev/null
for part in script small large memory; do
    "$native/zorbench" "$part" | tee -a "$raw" >&2
done

if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
    cmake -S . -B "$windows" -DCMAKE_BUILD_TYPE=Release -DZORSET_BUILD_TESTS=OFF \
        -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
    cmake --build "$windows" -j "$jobs" --target zorbench ZORSet64 >/dev/null
fi
if [ -x "$windows/wine-run.sh" ]; then
    for part in script small large; do
        "$windows/wine-run.sh" "$windows/zorbench.exe" "$part" | tr -d '\r' | tee -a "$raw" >&2
    done
fi

# One cached section read on each machine, the two runs one after the other.
sim=$(awk -F'|' '$1 == "CACHED" && $2 == "sim" {print $3}' "$raw")
wine=$(awk -F'|' '$1 == "CACHED" && $2 == "wine" {print $3}' "$raw")
if [ -n "$sim" ] && [ -n "$wine" ]; then
    awk -v s="$sim" -v w="$wine" 'BEGIN {
        r = s / w
        printf "ROW|sim/wine|one cached profile read|the same read under Wine (%.2f us)|%.2f us|%.3f|<= 1.00|%s\n",
               w, s, r, (r <= 1.0 ? "met" : "MISSED") }' >>"$raw"
fi

echo
wine_version=$( ("$windows/wine-run.sh" --version || wine64 --version) 2>/dev/null || echo "no Wine")
echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(uname -sr), $(df -T . | awk 'NR == 2 {print $2}'), $wine_version"
echo "Notes:"
awk -F'|' '$1 == "NOTE" {print "- " $2}' "$raw" | sort -u
echo
echo "| backend | benchmark | baseline | engine | ratio | goal | verdict |"
echo "|---|---|---|---|---|---|---|"
awk -F'|' '$1 == "ROW" {printf "| %s | %s | %s | %s | %s | %s | %s |\n", $2, $3, $4, $5, $6, $7, $8}' "$raw"
