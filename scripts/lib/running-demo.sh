# Finds the running demo (scripts/run-client) for the commands that act on it
# from a second terminal: sets DEMO_DIR (its folder) and DEMO_PID (the
# process that holds its namespaces, for nsenter), or ends the command with a
# sentence when no demo runs.
find_running_demo() {
    DEMO_DIR="${XDG_STATE_HOME:-$HOME/.local/state}/tavrinvpn-demo"
    DEMO_PID=$(cat "$DEMO_DIR/namespace.pid" 2>/dev/null || true)
    if [ -z "$DEMO_PID" ] || ! grep -qa run-client "/proc/$DEMO_PID/cmdline" 2>/dev/null; then
        echo "No demo is running: start it with scripts/run-client." >&2
        exit 1
    fi
}

# in_demo_network COMMAND...: runs COMMAND in the running demo's network as
# that network's root. The user's own credentials are kept: the demo's user
# namespace maps the user who started it to its root, and a user other than
# the system's root may not set the groups in it (nsenter would try).
in_demo_network() {
    nsenter --target "$DEMO_PID" --user --net --preserve-credentials "$@"
}
