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
# caller stops them with stop_private_display.
start_private_display() {
    local n
    for n in $(seq 90 140); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
    done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do
        xdpyinfo >/dev/null 2>&1 && break
        sleep 0.1
    done
    trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
    TRAYER_PID=$!
    sleep 0.5
}

stop_private_display() {
    [ -n "${TRAYER_PID:-}" ] && kill "$TRAYER_PID" 2>/dev/null || true
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
    wait 2>/dev/null || true
}
