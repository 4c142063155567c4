#!/usr/bin/env bash
# Installs what is missing (Debian, as root), checks the house style, builds
# the suite cross-built for Windows and runs it under Wine, builds it with
# clang under AddressSanitizer and UndefinedBehaviorSanitizer (with the fuzz
# targets) and runs it and the fuzz smoke runs, builds what only the plain
# native build checks (the setup program, the demo's discs, the benchmark),
# and runs the simulated machine against Wine on fixed seeds. Prints each
# phase's time and one closing line over everything that ran.
#
# Every test runs once: the native suite under the sanitizers, the suite
# for Windows under Wine. The Wine runs, which keep one core busy at most,
# and the plain native build go on in the background beside the next phase.
set -euo pipefail
cd "$(dirname "$0")/.."

# The Debian packages the command needs, installed when missing: add a
# package to the line of its kind, or on a line of its own.
packages=(
    cmake make ninja-build python3 git  # git: the format check lists the sources it tracks
    g++ googletest libcli11-dev
    clang libclang-rt-dev clang-format
    g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64
    libsqlite3-dev
    ansible ansible-lint  # the Ansible role's fleet test: Ansible, its Windows collection, its linter
)

jobs=${ZORSET_JOBS:-$(nproc)}  # ZORSET_JOBS: how many jobs the builds and suites run side by side
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
. scripts/lib/packages.sh
. scripts/lib/phases.sh
. scripts/lib/build.sh
TEST_START=$(date +%s.%N)
PHASE_FILE=$logs/phases
status=0

phase install ensure_packages "${packages[@]}"

# House style: every C++ source follows .clang-format.
check_format() {
    if git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror >"$logs/format.log" 2>&1; then
        echo "format: ok"
    else
        echo "format: FAILED (run clang-format -i on these files)"
        grep -E '^[^ ]+:[0-9]+:[0-9]+: error' "$logs/format.log" | cut -d: -f1 | sort -u
        return 1
    fi
}
format_failed=0
phase format check_format || format_failed=1

build() {  # the preset, then further arguments of the build (--target ...)
    local preset=$1
    shift
    forget_other_generator "build/$preset"
    cmake --preset "$preset" && cmake --build --preset "$preset" -j "$jobs" "$@"
}
suite() {  # name, then the ctest preset; the output goes to the name's log
    ctest --preset "$2" -j "$jobs" >"$logs/$1.log" 2>&1
}
background_wait() {  # name, pid: waits for the phase run in the background, prints its log
    local status=0
    wait "$2" || status=$?
    cat "$logs/$1.log"
    return $status
}

# The simulated machine against the real system under Wine, on fixed seeds,
# with the sanitized build's driver.
difftest() {
    local driver=build/native-sanitize/tests/difftest_driver
    if [ ! -x "$driver" ] || [ ! -f build/windows/tests/difftest_driver.exe ]; then
        echo "difftest: FAILED (a driver is missing)"
        return 1
    fi
    if python3 scripts/difftest.py --seeds 150 --first 1 --native-build build/native-sanitize \
        >"$logs/difftest.out" 2>&1; then
        echo "difftest: ok ($(tail -n 1 "$logs/difftest.out"))"
    else
        cat "$logs/difftest.out"
        echo "difftest: FAILED"
        return 1
    fi
}

# The Windows build first: its suite under Wine then runs beside the
# sanitized build.
windows_built=0
phase build-windows build windows && windows_built=1 || status=1
windows_pid=
if [ "$windows_built" -eq 1 ]; then
    (phase suite-windows suite windows windows >/dev/null) &
    windows_pid=$!
fi

sanitize_built=0
phase build-sanitize build native-sanitize && sanitize_built=1 || status=1
if [ -n "$windows_pid" ]; then
    background_wait windows "$windows_pid" || status=1
fi

# The fuzz targets alone on the machine: each runs for its seconds of time.
if [ "$sanitize_built" -eq 1 ]; then
    phase fuzz-smoke scripts/fuzz-smoke.sh build/native-sanitize 2>&1 | tee "$logs/fuzz.log" || status=1
fi

difftest_failed=1
difftest_pid=
if [ "$windows_built" -eq 1 ] && [ "$sanitize_built" -eq 1 ]; then
    (phase difftest difftest >"$logs/difftest.log" 2>&1) &
    difftest_pid=$!
else
    echo "difftest: FAILED (a build failed)"
fi

# The plain native build: what the sanitized suite does not build or build
# as its users build it, with g++ (the setup program and the demo's discs,
# as scripts/demo.sh builds them, and the benchmark, as scripts/bench.sh
# does), in build/native-check at -O1 without debug information, which
# builds in two thirds of the time of the users' preset native.
# It fills the cores the sanitized suite leaves idle while its longest
# tests run.
(phase build-native build native-check --target zorsetup demo_discs zorbench >"$logs/native.log" 2>&1) &
native_pid=$!

if [ "$sanitize_built" -eq 1 ]; then
    phase suite-sanitize suite sanitize native-sanitize || status=1
    cat "$logs/sanitize.log"
fi
native_failed=0
background_wait native "$native_pid" || native_failed=1

# The Ansible role over a fleet of simulated machines, and its Windows path
# checked (scripts/fleet-test.py --hosts 30 for the larger fleet), with the
# plain native build's setup program.
fleet() {
    if python3 scripts/fleet-test.py --zorsetup build/native-check/zorsetup \
        --discs build/native-check/demo >"$logs/fleet.out" 2>&1; then
        grep -E '^skipped:' "$logs/fleet.out" || true
        echo "fleet: ok ($(tail -n 1 "$logs/fleet.out" | sed 's/^fleet: //'))"
    else
        tail -n 40 "$logs/fleet.out"
        echo "fleet: FAILED"
        return 1
    fi
}
fleet_failed=1
if [ "$native_failed" -eq 0 ]; then
    phase fleet fleet && fleet_failed=0 || status=1
else
    echo "fleet: FAILED (the native build failed)"
    status=1
fi

if [ -n "$difftest_pid" ]; then
    background_wait difftest "$difftest_pid" && difftest_failed=0 || status=1
fi

# One closing line over everything that ran.
passed=$((3 - format_failed - difftest_failed - fleet_failed))
failed=$((format_failed + difftest_failed + fleet_failed + native_failed))
for suite_name in sanitize windows; do
    line=$(grep -Es 'tests passed, [0-9]+ tests failed out of [0-9]+' "$logs/$suite_name.log" | tail -n 1 || true)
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
else
    failed=$((failed + 1))
fi
phase_table
[ "$failed" -eq 0 ] || status=1
echo "all: $passed passed, $failed failed"
exit $status
