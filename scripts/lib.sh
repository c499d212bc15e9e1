# Shared steps of scripts/test, scripts/run and scripts/bench.
# shellcheck shell=bash

SUITE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

# Installs the packages of scripts/packages.txt, and those given as
# arguments, that are not installed yet.
install_packages() {
    local missing=()
    local pkg
    while read -r pkg; do
        case "$pkg" in '' | '#'*) continue ;; esac
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed"; then
            missing+=("$pkg")
        fi
    done < <(cat "$SUITE_ROOT/scripts/packages.txt"; printf '%s\n' "$@")
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "Installing: ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
        "${missing[@]}"
}

# The compiler named by CXX (the suite builds with GCC unless told
# otherwise): "clang" for Clang, else "".
compiler_choice() {
    case "$(basename "${CXX:-}")" in
    clang*) echo clang ;;
    *) echo "" ;;
    esac
}

# build_tree <dir> <build type> [cmake arguments...]: configures and builds.
build_tree() {
    local dir="$1" type="$2"
    shift 2
    cmake -S "$SUITE_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@"
    cmake --build "$dir" --parallel "$(build_jobs)"
}

# SUITE_JOBS limits the parallel build and test jobs (default: every core).
build_jobs() {
    echo "${SUITE_JOBS:-$(nproc 2>/dev/null || echo 4)}"
}

# Services a test run needs. Each service is a start_<name> and a stop_<name>
# function; start_services records what it started so stop_services (run
# from a trap) stops exactly that.
SUITE_STARTED_SERVICES=()

start_services() {
    local service
    for service in "$@"; do
        "start_$service"
        SUITE_STARTED_SERVICES+=("$service")
    done
}

stop_services() {
    local i
    for ((i = ${#SUITE_STARTED_SERVICES[@]} - 1; i >= 0; i--)); do
        "stop_${SUITE_STARTED_SERVICES[$i]}" || true
    done
    SUITE_STARTED_SERVICES=()
}

# A private X server for the OpenGL and widget tests (Mesa llvmpipe).
start_xvfb() {
    local fd_file
    fd_file="$(mktemp)"
    # -noreset: an X server resets when its last client leaves, and a test
    # connecting meanwhile is refused. Its own messages are kept beside the
    # builds.
    local log="$SUITE_ROOT/build/xvfb.log"
    mkdir -p "$(dirname "$log")"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fd_file" >"$log" 2>&1 &
    SUITE_XVFB_PID=$!
    local i
    for ((i = 0; i < 100; i++)); do
        [ -s "$fd_file" ] && break
        sleep 0.1
    done
    if [ ! -s "$fd_file" ]; then
        echo "Xvfb did not start" >&2
        rm -f "$fd_file"
        return 1
    fi
    export DISPLAY=":$(tr -d '[:space:]' <"$fd_file")"
    rm -f "$fd_file"
    echo "Xvfb on $DISPLAY"
}

stop_xvfb() {
    [ -n "${SUITE_XVFB_PID:-}" ] && kill "$SUITE_XVFB_PID" 2>/dev/null
    unset SUITE_XVFB_PID
}

# A private PulseAudio daemon (no D-Bus; root is fine) with null devices.
# Clients find it through the exported XDG_RUNTIME_DIR.
start_pulseaudio() {
    SUITE_PULSE_DIR="$(mktemp -d /tmp/suite-pulse-XXXXXX)"
    export XDG_RUNTIME_DIR="$SUITE_PULSE_DIR"
    export PULSE_RUNTIME_PATH="$SUITE_PULSE_DIR/pulse"
    unset PULSE_SERVER
    pulseaudio --daemonize=yes --exit-idle-time=-1 --disallow-exit -n \
        --log-target="file:$SUITE_PULSE_DIR/pulseaudio.log" \
        --load="module-native-protocol-unix auth-anonymous=1" \
        --load="module-null-sink sink_name=test_out rate=44100 sink_properties=\"device.description='Test Out'\"" \
        --load="module-null-source source_name=test_in rate=48000 description='Test In'"
    # A module that fails to load only logs: check that the devices exist.
    local i
    for ((i = 0; i < 50; i++)); do
        if pactl list short sinks 2>/dev/null | grep -q test_out &&
            pactl list short sources 2>/dev/null | grep -q test_in; then
            echo "PulseAudio in $SUITE_PULSE_DIR"
            return 0
        fi
        sleep 0.1
    done
    echo "PulseAudio did not start with its test devices" >&2
    cat "$SUITE_PULSE_DIR/pulseaudio.log" >&2 || true
    return 1
}

stop_pulseaudio() {
    local pid_file="${SUITE_PULSE_DIR:-}/pulse/pid"
    if [ -f "$pid_file" ]; then
        local pid i
        pid="$(cat "$pid_file")"
        kill "$pid" 2>/dev/null || true
        # It writes to its folder until it has gone: wait before removing it.
        for ((i = 0; i < 50; i++)); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
    fi
    [ -n "${SUITE_PULSE_DIR:-}" ] && rm -rf "$SUITE_PULSE_DIR"
    unset SUITE_PULSE_DIR
}
