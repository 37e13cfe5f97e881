#!/usr/bin/env bash
# Keeps the cores named busy, one busy loop pinned to each, so that the tests can be run beside a
# load as on a busy machine: the suite on some cores, the load on the others.
set -euo pipefail

usage() {
    cat <<'EOF'
usage: scripts/load.sh [--seconds N] CORES

Runs one busy loop on each core of CORES (a list as taskset takes it: 2-7, 2,3 or 4-5,7) until
it is stopped (Ctrl-C, kill, or after N seconds with --seconds), then ends every loop it started.
Run the tests on the other cores meanwhile, for example:

    scripts/load.sh 2-7 &
    taskset -c 0,1 ctest --test-dir build -j2
    kill %1
EOF
}

seconds=""
while [ $# -gt 0 ]; do
    case "$1" in
    -h | --help) usage; exit 0 ;;
    --seconds) [ $# -ge 2 ] || { usage >&2; exit 2; }; seconds=$2; shift 2 ;;
    -*) usage >&2; exit 2 ;;
    *) break ;;
    esac
done
[ $# -eq 1 ] || { usage >&2; exit 2; }

[[ "$1" =~ ^[0-9]+(-[0-9]+)?(,[0-9]+(-[0-9]+)?)*$ ]] || { echo "load.sh: not a list of cores: $1" >&2; exit 2; }
[ -z "$seconds" ] || [[ "$seconds" =~ ^[0-9]+$ ]] || { echo "load.sh: not a number of seconds: $seconds" >&2; exit 2; }

# The cores of a list such as 2-4,7, one a line.
cores_of() {
    local part
    for part in ${1//,/ }; do
        seq "${part%-*}" "${part#*-}"
    done
}

# Every process started here: the busy loops and the wait.
started=()
stop() {
    trap '' INT TERM
    [ ${#started[@]} -eq 0 ] || kill "${started[@]}" 2>/dev/null || true
    wait 2>/dev/null || true
}
trap stop EXIT
trap 'exit 0' INT TERM

for core in $(cores_of "$1"); do
    taskset -c "$core" true 2>/dev/null || { echo "load.sh: this machine has no core $core" >&2; exit 2; }
done
for core in $(cores_of "$1"); do
    taskset -c "$core" bash -c 'while :; do :; done' &
    started+=($!)
done
echo "load.sh: ${#started[@]} busy loops on cores $1${seconds:+ for ${seconds}s}"
# Waited for in the background, so that a signal ends the wait at once.
sleep "${seconds:-infinity}" &
started+=($!)
wait $!
