#!/usr/bin/env bash
# Installs what is missing (Debian, as root), runs the fuzz smoke runs, then
# builds and runs the suite natively, natively under AddressSanitizer and
# UndefinedBehaviorSanitizer, and cross-built for Windows under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/lib/packages.sh
ensure_packages cmake make g++ googletest g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64 libsqlite3-dev \
    clang libclang-rt-dev clang-format libcli11-dev python3
# The Ansible role's fleet test: Ansible with its Windows collection, and its linter.
ensure_packages --no-install-recommends ansible ansible-lint

jobs=${ZORSET_JOBS:-$(nproc)}  # ZORSET_JOBS: how many jobs the builds and suites run side by side
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
status=0

suite() {  # name, then the ctest preset
    local name=$1 preset=$2
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$logs/$name.log" || status=1
}

# House style: every C++ source follows .clang-format.
if git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror >"$logs/format.log" 2>&1; then
    echo "format: ok"
    format_failed=0
else
    format_failed=1
    echo "format: FAILED (run clang-format -i on these files)"
    grep -E '^[^ ]+:[0-9]+:[0-9]+: error' "$logs/format.log" | cut -d: -f1 | sort -u
    status=1
fi

if [ -x scripts/fuzz-smoke.sh ]; then
    scripts/fuzz-smoke.sh 2>&1 | tee "$logs/fuzz.log" || status=1
fi
suite native native
suite sanitize native-sanitize
suite windows windows

# The simulated machine against the real system under Wine, on fixed seeds.
if [ -x build/native/tests/difftest_driver ] && [ -f build/windows/tests/difftest_driver.exe ]; then
    if python3 scripts/difftest.py --seeds 150 --first 1 >"$logs/difftest.log" 2>&1; then
        echo "difftest: ok ($(tail -n 1 "$logs/difftest.log"))"
        difftest_failed=0
    else
        cat "$logs/difftest.log"
        echo "difftest: FAILED"
        difftest_failed=1
        status=1
    fi
else
    echo "difftest: FAILED (a driver is missing)"
    difftest_failed=1
    status=1
fi

# The Ansible role over a fleet of simulated machines, and its Windows path
# checked (scripts/fleet-test.py --hosts 30 for the larger fleet).
if python3 scripts/fleet-test.py >"$logs/fleet.log" 2>&1; then
    fleet_failed=0
    grep -E '^skipped:' "$logs/fleet.log" || true
    echo "fleet: ok ($(tail -n 1 "$logs/fleet.log" | sed 's/^fleet: //'))"
else
    tail -n 40 "$logs/fleet.log"
    echo "fleet: FAILED"
    fleet_failed=1
    status=1
fi

# One closing line over everything that ran.
passed=$((3 - format_failed - difftest_failed - fleet_failed))
failed=$((format_failed + difftest_failed + fleet_failed))
for f in "$logs"/native.log "$logs"/sanitize.log "$logs"/windows.log; do
    line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$f" | tail -n 1 || true)
    if [ -z "$line" ]; then
        failed=$((failed + 1))
        continue
    fi
    total=$(echo "$line" | sed -E 's/.* out of ([0-9]+).*/\1/')
    bad=$(echo "$line" | sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/')
    passed=$((passed + total - bad))
    failed=$((failed + bad))
done
if [ -f "$logs/fuzz.log" ]; then
    passed=$((passed + $(grep -c '^fuzz .*: Done' "$logs/fuzz.log" || true)))
    failed=$((failed + $(grep -c '^fuzz .*: FAILED' "$logs/fuzz.log" || true)))
fi
[ "$failed" -eq 0 ] || status=1
echo "all: $passed passed, $failed failed"
exit $status
