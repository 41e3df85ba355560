# The sanitizer build: every program built with AddressSanitizer (leak checks
# on) and UndefinedBehaviorSanitizer (tests/support/sanitizer/), in a build
# folder of its own. Needs common.sh.
SANITIZE_BUILD_DIR="${TAVRINVPN_SANITIZE_BUILD_DIR:-$ROOT/build-sanitize}"

# Debug: Qt's and the project's assertions on (the sanitizer build adds -O1).
build_sanitized() {
    build_client "$SANITIZE_BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug -DTAVRINVPN_SANITIZE=ON
}

# Runs the tests of the sanitizer build with ctest's arguments. Fails when a
# test fails or when any program left a report: the helper's OpenVPN hooks
# and other grandchildren of a test write one without failing the test.
run_sanitized_tests() {
    local reports="$SANITIZE_BUILD_DIR/sanitizer-reports" status=0
    find "$reports" -mindepth 1 -delete
    (cd "$SANITIZE_BUILD_DIR" && ctest --output-on-failure --timeout 300 "$@") || status=$?
    if [ -n "$(ls -A "$reports")" ]; then
        for report in "$reports"/*; do
            printf '== %s\n' "$report"
            cat "$report"
        done >&2
        echo "sanitizer reports: $(ls "$reports" | wc -l), in $reports" >&2
        status=1
    fi
    return "$status"
}
