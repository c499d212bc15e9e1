#!/bin/sh
# Runs a test with a home and XDG folders of its own, removed afterwards, so
# that no test reads or writes the user's files. The runtime folder is kept
# when one is set (the test services' PulseAudio lives there).
set -u
dir="$(mktemp -d "${TMPDIR:-/tmp}/suite-home-XXXXXX")" || exit 1
export HOME="$dir/home"
export XDG_CONFIG_HOME="$dir/config"
export XDG_DATA_HOME="$dir/data"
export XDG_CACHE_HOME="$dir/cache"
export XDG_STATE_HOME="$dir/state"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR="$dir/runtime"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
fi
"$@"
status=$?
rm -rf "$dir"
exit "$status"
