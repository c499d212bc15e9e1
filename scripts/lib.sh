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

# Installs the packages of scripts/packages.txt that are not installed yet.
install_packages() {
    local missing=()
    local pkg
    while read -r pkg; do
        case "$pkg" in '' | '#'*) continue ;; esac
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed"; then
            missing+=("$pkg")
        fi
    done <"$SUITE_ROOT/scripts/packages.txt"
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "Installing: ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
        "${missing[@]}"
}

# build_tree <dir> <build type> [cmake arguments...]: configures and builds.
build_tree() {
    local dir="$1" type="$2"
    shift 2
    cmake -S "$SUITE_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@"
    cmake --build "$dir" --parallel "$(build_jobs)"
}

build_jobs() {
    nproc 2>/dev/null || echo 4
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
