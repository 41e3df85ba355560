# Figures of a running process read from /proc, and of lists of numbers, for
# the benchmark scripts.

# cpu_percent PID SECONDS: the CPU time (user and system) the process used
# over the next SECONDS, in % of one core, one decimal.
cpu_percent() {
    local before after hz
    hz=$(getconf CLK_TCK)
    before=$(awk '{print $14 + $15}' "/proc/$1/stat")
    sleep "$2"
    after=$(awk '{print $14 + $15}' "/proc/$1/stat")
    awk -v t=$((after - before)) -v hz="$hz" -v s="$2" 'BEGIN { printf "%.1f", 100 * t / hz / s }'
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
