# Chromium kept to this machine, for the tests' headless browser and the
# demo's browser. Needs bash.

# run_offline_chromium PROFILE ARGUMENTS...: replaces the calling process with
# Chromium (so that the caller's process id is Chromium's) on the profile
# folder PROFILE, with the given further arguments. What Chromium keeps
# outside the profile (its crash database, caches) goes inside it too, so that
# nothing of it stays in the user's home. Chromium is started
# directly rather than through Debian's /usr/bin/chromium, which adds
# remote extensions and the distribution's Google service keys.
#
# Chromium reaches out on its own (component and safe-browsing updates, field
# trials, translation, time queries, media-router discovery, DNS prefetch,
# QUIC probes). The switches below turn those off, and the host resolver
# rules make every name and address other than loopback unresolvable, so
# that whatever a switch misses still fails before it leaves the machine.
run_offline_chromium() {
    local profile="$1" services
    shift
    services=MediaRouter,DialMediaRouteProvider,OptimizationHints,Translate,NetworkTimeServiceQuerying
    services+=,AutofillServerCommunication,CertificateTransparencyComponentUpdater
    XDG_CONFIG_HOME="$profile/config" XDG_CACHE_HOME="$profile/cache" exec /usr/lib/chromium/chromium \
        --user-data-dir="$profile" \
        --no-first-run --no-default-browser-check \
        --disable-background-networking --disable-component-update \
        --disable-sync --disable-default-apps --disable-extensions \
        --disable-domain-reliability --disable-client-side-phishing-detection \
        --disable-quic --no-pings --metrics-recording-only \
        --password-store=basic --use-mock-keychain \
        --disable-features="$services" \
        --host-resolver-rules="MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.*, EXCLUDE ::1" \
        "$@"
}

# close_chromium_of_profile PROFILE: ends the Chromium that holds the profile
# folder PROFILE (its lock names the process), asked first, killed when it
# stays, and waits until it is gone.
close_chromium_of_profile() {
    local lock pid
    lock=$(readlink "$1/SingletonLock" 2>/dev/null) || return 0
    pid=${lock##*-}
    # A lock left by a browser long gone may name a process id now reused.
    case "$(readlink "/proc/$pid/exe" 2>/dev/null)" in
        */chromium) ;;
        *) return 0 ;;
    esac
    kill -TERM "$pid" 2>/dev/null || return 0
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
}
