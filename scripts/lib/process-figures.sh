# Figures of a running process read from /proc, and of lists of numbers, for
# the benchmark scripts.

# thread_times PID: "<thread id> <nanoseconds on a CPU>" for each thread.
thread_times() {
    local task
    for task in /proc/"$1"/task/*; do
        [ -r "$task/schedstat" ] && echo "${task##*/} $(cut -d' ' -f1 "$task/schedstat" 2>/dev/null)"
    done 2>/dev/null
}

# cpu_percent PID SECONDS: the CPU time the process's threads used over the
# next SECONDS, in % of one core, two decimals. Counted per thread in
# nanoseconds (the scheduler's own account, where /proc/PID/stat counts
# clock ticks of 10 ms): a thread that ends meanwhile counts for nothing, one
# that starts counts whole.
cpu_percent() {
    local before after
    before=$(thread_times "$1")
    sleep "$2"
    after=$(thread_times "$1")
    awk -v s="$2" -v before="$before" 'BEGIN {
            n = split(before, lines, "\n")
            for (i = 1; i <= n; i++) { split(lines[i], f, " "); start[f[1]] = f[2] }
        }
        { used += $2 - (($1 in start) ? start[$1] : 0) }
        END { printf "%.2f", 100 * used / 1e9 / s }' <<<"$after"
}

# rss_mb PID: the resident memory of the process now, in MB, one decimal.
rss_mb() {
    awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"
}

# median_and_min: numbers, one a line, on standard input; prints
# "<median> ms (min <min> ms)" with no decimals, or just "<value> ms" for one.
median_and_min() {
    sort -g | awk '{ v[NR] = $1 }
        END {
            if (NR == 0) { print "none"; exit }
            m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            if (NR == 1) printf "%.0f ms\n", m
            else printf "%.0f ms (min %.0f ms)\n", m, v[1]
        }'
}

# median: numbers, one a line, on standard input; prints their median with
# the decimals of `digits` (default 1), or "none".
median() {
    sort -g | awk -v d="${1:-1}" '{ v[NR] = $1 }
        END {
            if (NR == 0) { print "none"; exit }
            printf "%." d "f\n", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        }'
}

# ratio A B: A / B with two decimals; "–" when B is 0 or either is not a number.
ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN {
        if (a !~ /^[0-9.]+$/ || b !~ /^[0-9.]+$/ || b + 0 == 0) print "–"
        else printf "%.2f\n", a / b }'
}
