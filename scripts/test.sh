#!/usr/bin/env bash
# Installs what is missing (Debian, as root), builds the native and the
# Windows configurations and runs both test suites, then the fuzz smoke runs.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake make g++ googletest g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64
          clang libclang-rt-dev)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing packages: ${missing[*]} (run as root to install them)" >&2
        exit 1
    fi
    echo "installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

jobs=$(nproc)
status=0

cmake --preset native
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs" || status=1

cmake --preset windows
cmake --build --preset windows -j "$jobs"
ctest --preset windows -j "$jobs" || status=1

if [ -x scripts/fuzz-smoke.sh ]; then
    scripts/fuzz-smoke.sh || status=1
fi

exit $status
