# Sourced by the test command: runs its phases and keeps how long each took.
#   phase NAME COMMAND...   runs COMMAND, prints and records the phase's wall
#                           time and the CPU time (user+sys) of the processes
#                           it waited for; returns COMMAND's status
#   phase_table             prints every phase recorded, then the total
# PHASE_FILE names the file the phases are recorded in (one line each:
# name, wall seconds, CPU seconds, status); set it before the first phase.
# A phase run in the background (in a subshell) records itself the same way.
# A daemon the phase starts and does not wait for (the Wine server) is not
# in its CPU time.

_phase_cpu() {  # the CPU seconds of this shell's waited-for children so far
    # "times" is a builtin: with its output sent to a file it runs in this
    # shell, where a command substitution would ask a fresh subshell.
    local file=$PHASE_FILE.times.$BASHPID
    times >"$file"
    awk 'NR == 2 {
        n = split($0, t, " "); s = 0
        for (i = 1; i <= n; i++) { split(t[i], p, "m"); s += p[1] * 60 + p[2] }
        printf "%.1f\n", s }' "$file"
    rm -f "$file"
}

phase() {
    local name=$1 status=0 start end cpu0 cpu1
    shift
    start=$(date +%s.%N)
    _phase_cpu >"$PHASE_FILE.cpu.$BASHPID"
    read -r cpu0 <"$PHASE_FILE.cpu.$BASHPID"
    "$@" || status=$?
    _phase_cpu >"$PHASE_FILE.cpu.$BASHPID"
    read -r cpu1 <"$PHASE_FILE.cpu.$BASHPID"
    rm -f "$PHASE_FILE.cpu.$BASHPID"
    end=$(date +%s.%N)
    local wall cpu
    wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
    cpu=$(awk -v a="$cpu0" -v b="$cpu1" 'BEGIN { printf "%.1f", b - a }')
    echo "$name $wall $cpu $status" >>"$PHASE_FILE"
    echo "phase $name: ${wall} s (cpu ${cpu} s)$([ "$status" -eq 0 ] || echo ", FAILED")"
    return $status
}

phase_table() {  # the total's wall time is from TEST_START (date +%s.%N) to now
    echo "phase times (wall s, cpu s = user+sys of the processes waited for):"
    awk '{ printf "  %-18s %7.1f %7.1f%s\n", $1, $2, $3, ($4 == 0 ? "" : "  FAILED"); cpu += $3 }
         END { printf "  %-18s %7s %7.1f\n", "(sum of cpu)", "", cpu }' "$PHASE_FILE"
    awk -v a="$TEST_START" -v b="$(date +%s.%N)" \
        'BEGIN { t = b - a; printf "  %-18s %7.1f          (%dm%02ds)\n", "total", t, t / 60, t % 60 }'
}
