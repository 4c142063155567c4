#!/usr/bin/env bash
# The demo: installs what is missing (Debian, as root), builds the setup
# program natively, makes a simulated Windows 10 machine in
# build/demo-machine, installs the demo product on it with a progress bar,
# shows the machine and prints the next commands to try.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/lib/packages.sh
ensure_packages cmake make g++ libcli11-dev libsqlite3-dev

build=build/zorsetup
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZORSET_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target zorsetup demo_discs >/dev/null

zorsetup="$build/zorsetup"
machine=build/demo-machine
disc10="$build/demo/zorvik-1.0"
disc11="$build/demo/zorvik-1.1"
dest='C:\Program Files\Zorvik'
rm -rf "$machine"

say() { printf '\n$ %s\n' "$*"; }
say zorsetup machine new "$machine" --os win10-x64
"$zorsetup" machine new "$machine" --os win10-x64
say zorsetup --machine "$machine" install "$disc10" "'$dest'" "$disc10/zorvik.ini"
status=0
"$zorsetup" --machine "$machine" install "$disc10" "$dest" "$disc10/zorvik.ini" || status=$?
echo "(exit code $status: 194 is success with a restart needed, 0 plain success)"
say zorsetup --machine "$machine" machine show
"$zorsetup" --machine "$machine" machine show

cat <<EOT

Next, try:
  $zorsetup --machine $machine machine restart
  $zorsetup --machine $machine plan --upgrade $disc11 '$dest' $disc11/zorvik.ini
  $zorsetup --machine $machine upgrade $disc11 $disc11/zorvik.ini
  $zorsetup --machine $machine machine hold '$dest\\ZorAgent.exe'
  $zorsetup --machine $machine uninstall $disc11/zorvik.ini '$dest'
  $zorsetup --machine $machine machine show
  $zorsetup check examples/demo/zorvik.ini --source $disc10 --os winxp
  $zorsetup --help
EOT
