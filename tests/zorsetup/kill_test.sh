#!/usr/bin/env bash
# zorsetup killed with SIGKILL at random moments of an install: the machine
# opens afterwards, and a repair run leaves it as an uninterrupted install
# does (the files' bytes and times, the registry with the services' keys).
#   kill_test.sh ZORSETUP DEMO_DIR [ROUNDS]
set -euo pipefail
zorsetup=$1
disc=$2/zorvik-1.0
rounds=${3:-6}
dest='C:\Program Files\Zorvik'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The repair run's flags, as the crash sweep's: every file copied again, an existing
# service no error.
repair=copy,services,registry,ignore-service-errors,replace-if-same-version,replace-if-same-time

# What a machine holds: its files' bytes, times and versions but the log's,
# and its registry (the key names' letter case aside: the first writer of a
# key names it).
outcome() {
    (cd "$1/c" && find . -type f ! -name ZORSetup.log -print0 | sort -z | xargs -0 sha1sum)
    "$zorsetup" --machine "$1" machine show | grep -E '^  [A-Z]:\\' | grep -v 'ZORSetup\.log'
    "$zorsetup" --machine "$1" machine export | sed '/^\[/y/ABCDEFGHIJKLMNOPQRSTUVWXYZ/abcdefghijklmnopqrstuvwxyz/'
}

"$zorsetup" machine new "$work/reference" >/dev/null
"$zorsetup" --machine "$work/reference" --quiet install "$disc" "$dest" "$disc/zorvik.ini" >/dev/null || true
"$zorsetup" --machine "$work/reference" machine restart >/dev/null
outcome "$work/reference" >"$work/expected"

status=0
killed=0
for round in $(seq 1 "$rounds"); do
    m="$work/m$round"
    "$zorsetup" machine new "$m" >/dev/null
    "$zorsetup" --machine "$m" --quiet install "$disc" "$dest" "$disc/zorvik.ini" >/dev/null 2>&1 &
    pid=$!
    # Somewhere in the run (which takes a few milliseconds).
    sleep "0.00$((RANDOM % 10))$((RANDOM % 10))"
    kill -KILL "$pid" 2>/dev/null && killed=$((killed + 1)) || true
    wait "$pid" 2>/dev/null || true
    if ! "$zorsetup" --machine "$m" machine show >/dev/null 2>"$work/err"; then
        echo "round $round: the killed machine does not open: $(cat "$work/err")"
        status=1
        continue
    fi
    "$zorsetup" --machine "$m" machine restart >/dev/null
    code=0
    "$zorsetup" --machine "$m" --quiet --flags "$repair" install "$disc" "$dest" "$disc/zorvik.ini" \
        >"$work/out" 2>&1 || code=$?
    if [ "$code" != 0 ] && [ "$code" != 194 ]; then
        echo "round $round: the repair run ended with $code: $(cat "$work/out")"
        status=1
        continue
    fi
    "$zorsetup" --machine "$m" machine restart >/dev/null
    if ! outcome "$m" | diff -u "$work/expected" - >"$work/diff"; then
        echo "round $round: the repaired machine differs from an uninterrupted install:"
        cat "$work/diff"
        status=1
    fi
done
echo "$rounds rounds, $killed killed during the run"
exit $status
