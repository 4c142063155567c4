#!/usr/bin/env bash
# The round trip under Wine: zorsetup.exe with the real ZORSet64.dll
# installs the demo product (1.0), upgrades it (1.1) and uninstalls it in a
# fresh Wine prefix, restarting the prefix (wineboot -r) after each step
# that asks for it; the prefix's files and registry (exported with Wine's
# regedit) are taken before and after every step and the first and last are
# compared, each difference with the step that made it.
#
#   scripts/wine-roundtrip.sh [BUILD_DIR]   (default build/windows)
#
# ROUNDTRIP_RAW=1 compares without the normalisation below, to see Wine's
# own changes. Exit codes as zorsetup roundtrip's: 0 nothing removed or left behind,
# 1 something removed or left behind, 67 a step failed, 103 refused.
set -uo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/windows}
for f in zorsetup.exe ZORSet64.dll make_payload.exe; do
    if [ ! -f "$build/$f" ]; then
        echo "wine-roundtrip: no $build/$f (build the windows preset first)" >&2
        exit 103
    fi
done
wine=$(command -v wine64 || ls /usr/lib/wine/wine64 /usr/lib/x86_64-linux-gnu/wine/wine64 2>/dev/null | head -n 1)
server=$(command -v wineserver64 || ls /usr/lib/wine/wineserver64 /usr/lib/x86_64-linux-gnu/wine/wineserver64 2>/dev/null | head -n 1)
if [ -z "$wine" ] || [ -z "$server" ]; then
    echo "wine-roundtrip: wine64 not found (Debian: wine64)" >&2
    exit 103
fi

work=$(mktemp -d /tmp/zorsetup-wine-roundtrip-XXXXXX)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() { "$server" -k 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
win() { printf 'Z:%s' "$(realpath "$1")" | tr / '\\'; }

"$wine" wineboot -i >/dev/null 2>&1
"$server" -w
"$wine" "$build/make_payload.exe" "$(win examples/demo/zorvik.ini)" "$(win "$work")" >/dev/null ||
    { echo "wine-roundtrip: make_payload failed" >&2; exit 67; }
d10=$(win "$work/zorvik-1.0")
d11=$(win "$work/zorvik-1.1")
exe=$(realpath "$build/zorsetup.exe")
dest='C:\Program Files\Zorvik'

# Wine's own housekeeping, the one place it is taken out of the comparison
# (measured with ROUNDTRIP_RAW=1 on a fresh prefix; nothing else differs):
#  - HKLM\System\CurrentControlSet\Control\Video: Wine's display driver
#    registers its video device again under a new GUID key at each start of
#    the prefix, dropping the old one;
#  - the DriverDateData values (of Control\Video and Control\Class):
#    wineboot -r rewrites them at every restart.
normalise() {  # stdin: "KIND<tab>ITEM<tab>STATE" lines
    grep -v -i -E $'\tHKEY_LOCAL_MACHINE\\\\System\\\\CurrentControlSet\\\\Control\\\\Video(\\\\|\t)' |
        grep -v -i -E $'\\\\DriverDateData\t' || true
}

# One moment of the prefix: its files (with their digest) and directories,
# its registry keys and values, as KIND<tab>ITEM<tab>STATE lines.
take() {  # output file
    "$server" -w
    {
        (cd "$WINEPREFIX/drive_c" && {
            find . -mindepth 1 -type d -printf 'directory\t%P\t\n'
            find . -mindepth 1 -type l -printf 'file\t%P\tlink %l\n'
            find . -type f -print0 | xargs -0 -r sha256sum |
                awk '{ d = substr($1, 1, 16); p = substr($0, 67); sub(/^\.\//, "", p); print "file\t" p "\t" d }'
        }) | awk -F'\t' -v OFS='\t' '{ p = $2; gsub("/", "\\", p); $2 = "C:\\" p; print }'
        "$wine" regedit /E "$work/reg.txt" >/dev/null 2>&1
        iconv -f UTF-16LE -t UTF-8 "$work/reg.txt" | tr -d '\r' | sed '1s/^\xEF\xBB\xBF//' |
            awk -v OFS='\t' '
                /^\[/ { key = substr($0, 2, length($0) - 2); print "key", key, ""; next }
                cont { line = line $0; if (line ~ /\\$/) { sub(/\\$/, "", line); next } cont = 0; value(line); next }
                /^("|@)/ { line = $0; if (line ~ /\\$/) { sub(/\\$/, "", line); gsub(/  +/, "", line); cont = 1; next } value(line) }
                function value(l,   eq) {
                    gsub(/^ +/, "", l)
                    eq = index(l, "\"=") ? index(l, "\"=") + 1 : index(l, "=")
                    name = substr(l, 1, eq - 1); gsub(/^"|"$/, "", name)
                    print "value", key "\\" name, substr(l, eq + 1)
                }'
    } | if [ -n "${ROUNDTRIP_RAW:-}" ]; then cat; else normalise; fi | LC_ALL=C sort -t $'\t' -k2,2 -k1,1 >"$1"
}

steps=()
codes=()
snaps=("$work/snap0.txt")
take "$work/snap0.txt"
failed=0
run_step() {  # name, then zorsetup's arguments
    local name=$1; shift
    "$wine" "$exe" --quiet "$@" >"$work/out.txt" 2>&1
    local code=$?
    steps+=("$name"); codes+=("$code")
    [ "$code" -eq 0 ] || [ "$code" -eq 194 ] || { failed=1; sed 's/^/    /' "$work/out.txt"; }
    take "$work/snap${#steps[@]}.txt"; snaps+=("$work/snap${#steps[@]}.txt")
    grep -q -i $'\tHKEY_LOCAL_MACHINE\\\\System\\\\CurrentControlSet\\\\Control\\\\Session Manager\\\\PendingFileRenameOperations\t' \
        "$work/snap${#steps[@]}.txt" && pending+=("$name")
    if [ "$code" -eq 194 ]; then
        "$wine" wineboot -r >/dev/null 2>&1
        steps+=("restart after $name"); codes+=(0)
        take "$work/snap${#steps[@]}.txt"; snaps+=("$work/snap${#steps[@]}.txt")
    fi
}
pending=()
run_step install install "$d10" "$dest" "$d10\\zorvik.ini"
run_step upgrade upgrade "$d11" "$d11\\zorvik.ini" --dest "$dest"
run_step uninstall uninstall "$d11\\zorvik.ini" "$dest"

echo "Round trip of the demo (1.0, upgraded to 1.1) into $dest in a fresh Wine prefix:"
for i in "${!steps[@]}"; do
    echo "  ${steps[$i]}: exit ${codes[$i]}"
done
# Every item that differs between the first and the last moment, with the
# step that last changed it, in its class.
names=$(IFS='|'; echo "${steps[*]}")
awk -F'\t' -v OFS='\t' -v names="$names" -v n="${#snaps[@]}" -v dest="$dest" '
    BEGIN { split(names, step, "|") }
    { id = $1 "\t" $2; s = FILENAME; sub(/.*snap/, "", s); sub(/\.txt$/, "", s)
      seen[s, id] = 1; state[s, id] = $3; ids[id] = 1 }
    END {
        logpath = tolower(dest "\\ZORSetup.log")
        for (id in ids) {
            split(id, part, "\t"); kind = part[1]; item = part[2]
            a = ((0, id) in seen); b = (((n - 1), id) in seen)
            if (a && b && state[0, id] == state[n - 1, id]) continue
            if (!a && !b) continue
            last = 0
            for (i = 1; i < n; i++)
                if (((i - 1, id) in seen) != ((i, id) in seen) || state[i - 1, id] != state[i, id]) last = i
            by = step[last]
            cls = a ? "removed" : "left behind"
            change = a ? (b ? "changed" : "removed") : "added"
            note = a ? (b ? "there before the install, changed and not restored" : "there before the install, gone after the uninstall") : "made by the product, still there"
            low = tolower(item)
            if (!a && (low == logpath || low == tolower(dest))) { cls = "expected"; note = "the engine'"'"'s log and the folder that holds it" }
            print cls, kind, item, by, change "; " note
        }
    }' "${snaps[@]}" | LC_ALL=C sort -t $'\t' -k1,1 -k3,3 >"$work/diff.txt"
count() { awk -F'\t' -v c="$1" '$1 == c' "$work/diff.txt" | wc -l; }
removed=$(count removed); left=$(count "left behind"); expected=$(count expected)
echo "Removed: $removed, left behind: $left, pending: ${#pending[@]}, expected: $expected"
for cls in removed "left behind" expected; do
    awk -F'\t' -v c="$cls" '$1 == c { printf "  %s: %s %s\n    by %s: %s\n", $1, $2, $3, $4, $5 }' "$work/diff.txt"
done
for p in "${pending[@]}"; do
    echo "  pending: restart operations after $p, carried out by wineboot -r"
done
if [ "$failed" -ne 0 ]; then
    echo "Round trip: a step failed"
    exit 67
fi
if [ "$removed" -gt 0 ] || [ "$left" -gt 0 ]; then
    echo "Round trip: something was removed or left behind"
    exit 1
fi
echo "Round trip: nothing removed or left behind"
exit 0
