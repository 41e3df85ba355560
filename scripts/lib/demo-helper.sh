# Starts and stops the privileged helper for the demo, inside the demo's
# private namespaces, where the namespace's root stands in for the system's
# root. Needs common.sh for BUILD_DIR.
#
# On a desktop, the helper's OpenVPN hook puts the pushed DNS servers on the
# tunnel's link in systemd-resolved, and the helper hears from logind when
# the computer wakes from sleep. Here neither may reach this machine's own
# services (the demo's links are not the machine's), so the helper gets a
# system bus of the demo's own: there a stand-in for resolved writes every
# setting it receives to resolved.log in the demo folder, and
# scripts/demo-sleep plays logind announcing a sleep.

# start_demo_helper FOLDER: starts the bus, the stand-in and the helper with
# its socket in FOLDER, and exports TAVRINVPN_HELPER_SOCKET for the client.
# Returns 1, with the reason on standard error, when one did not start.
start_demo_helper() {
    local folder="$1" address
    cat >"$folder/system-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$folder/system-bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="org.freedesktop.resolve1"/>
    <allow own="org.freedesktop.login1"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
    dbus-daemon --config-file="$folder/system-bus.conf" --nofork --print-address \
        >"$folder/system-bus.address" 2>"$folder/system-bus.log" &
    DEMO_BUS_PID=$!
    for _ in $(seq 50); do
        [ -s "$folder/system-bus.address" ] && break
        sleep 0.1
    done
    address=$(head -n 1 "$folder/system-bus.address")
    if [ -z "$address" ]; then
        echo "The demo's system bus did not start." >&2
        return 1
    fi
    DBUS_SYSTEM_BUS_ADDRESS="$address" "$BUILD_DIR/bin/resolved-standin" >"$folder/resolved.log" &
    DEMO_RESOLVED_PID=$!

    export TAVRINVPN_HELPER_SOCKET="$folder/helper.sock"
    rm -rf "$folder/helper-runs"
    # Group 0: the client reaches the helper as the namespace's root.
    DBUS_SYSTEM_BUS_ADDRESS="$address" "$BUILD_DIR/bin/tavrinvpn-helper" --group 0 \
        --state-dir "$folder/helper-runs" 2>"$folder/helper.log" &
    DEMO_HELPER_PID=$!
    for _ in $(seq 50); do
        [ -S "$TAVRINVPN_HELPER_SOCKET" ] && return 0
        kill -0 "$DEMO_HELPER_PID" 2>/dev/null || break
        sleep 0.1
    done
    echo "The helper did not start:" >&2
    cat "$folder/helper.log" >&2
    return 1
}

# Ends the helper (and with it the tunnels it runs), the stand-in and the bus.
stop_demo_helper() {
    local pid
    for pid in "${DEMO_HELPER_PID:-}" "${DEMO_RESOLVED_PID:-}" "${DEMO_BUS_PID:-}"; do
        [ -n "$pid" ] || continue
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    DEMO_HELPER_PID="" DEMO_RESOLVED_PID="" DEMO_BUS_PID=""
}
