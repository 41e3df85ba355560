# Starts and stops the provider simulation for scripts that run inside a
# private network namespace (its OpenVPN servers need tun devices there).
# Needs common.sh for BUILD_DIR.

# start_provider_simulation FOLDER: runs the simulation with its certificates
# and output in FOLDER (made owner-only), waits until its OpenVPN servers take
# clients, and sets PROVIDER_PID, PROVIDER_API (the client's BASEURL_API),
# PROVIDER_WEBSITE (its BASEURL), PROVIDER_GOOGLE and PROVIDER_APPLE (where
# it plays Google's and Apple's sign-in pages), PROVIDER_CA (the authority to trust),
# PROVIDER_TUNNEL_PAGE (the page only a tunnel reaches) and
# PROVIDER_VPN_SERVERS (how many OpenVPN servers run).
# Returns 1, with the simulation's words on standard error, when it did not start.
start_provider_simulation() {
    local folder="$1" flags
    mkdir -p -m 700 "$folder"
    "$BUILD_DIR/bin/tavrinvpn-provider-sim" --port 0 --flag-port 0 --tls-dir "$folder/tls" \
        >"$folder/provider.out" 2>"$folder/provider.log" &
    PROVIDER_PID=$!
    for _ in $(seq 300); do
        grep -q '^vpn servers:' "$folder/provider.out" 2>/dev/null && break
        kill -0 "$PROVIDER_PID" 2>/dev/null || break
        sleep 0.1
    done
    PROVIDER_API=$(sed -n 's/^api: //p' "$folder/provider.out")
    PROVIDER_GOOGLE=$(sed -n 's/^google: //p' "$folder/provider.out")
    PROVIDER_APPLE=$(sed -n 's/^apple: //p' "$folder/provider.out")
    PROVIDER_CA=$(sed -n 's/^ca certificate: //p' "$folder/provider.out")
    PROVIDER_TUNNEL_PAGE=$(sed -n 's/^tunnel page: //p' "$folder/provider.out")
    PROVIDER_VPN_SERVERS=$(sed -n 's/^vpn servers: //p' "$folder/provider.out")
    flags=$(sed -n 's/^flags: //p' "$folder/provider.out")
    PROVIDER_WEBSITE="https://$(echo "$flags" | sed -E 's#^https://([^/]+)/.*#\1#')"
    if [ -z "$PROVIDER_API" ] || [ -z "$PROVIDER_CA" ] || [ -z "$PROVIDER_VPN_SERVERS" ]; then
        echo "The provider simulation did not start:" >&2
        cat "$folder/provider.log" >&2
        stop_provider_simulation
        return 1
    fi
}

# Ends the simulation (and with it its OpenVPN servers) and waits for it.
stop_provider_simulation() {
    [ -n "${PROVIDER_PID:-}" ] || return 0
    kill "$PROVIDER_PID" 2>/dev/null || true
    wait "$PROVIDER_PID" 2>/dev/null || true
    PROVIDER_PID=""
}
