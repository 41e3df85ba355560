# Shared by the project's scripts: where things are, the build, and a private
# X display with a tray host for machines without a desktop.

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD_DIR="${TAVRINVPN_BUILD_DIR:-$ROOT/build}"

# build_client [folder [CMake options...]]: the build folder is $BUILD_DIR
# unless named; later options override the build type.
build_client() {
    local folder="${1:-$BUILD_DIR}"
    shift || true
    cmake -S "$ROOT" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$folder" --parallel "$(nproc)"
}

# Starts Xvfb on a free display and a tray host on it; sets DISPLAY. The
# caller stops them with stop_private_display. Xvfb picks the number itself
# (-displayfd): X's abstract sockets belong to the network namespace, not to
# the file system, so a free-looking /tmp/.X11-unix says nothing about a
# display of another root on the same machine.
start_private_display() {
    local number_file n=""
    number_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 100); do
        n=$(head -n 1 "$number_file")
        [ -n "$n" ] && break
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    rm -f "$number_file"
    if [ -z "$n" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        echo "Xvfb did not start" >&2
        return 1
    fi
    export DISPLAY=":$n"
    trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
    TRAYER_PID=$!
    sleep 0.5
}

stop_private_display() {
    [ -n "${TRAYER_PID:-}" ] && kill "$TRAYER_PID" 2>/dev/null || true
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
    wait 2>/dev/null || true
}
