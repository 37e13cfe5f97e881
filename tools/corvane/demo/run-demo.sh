#!/bin/bash
# Runs the demonstration hub with a driver that, every 30 seconds, rings directory number 201
# from the simulated far end, shows what the far end and the hub see, and clears the call.
# Ctrl-C ends the hub and the driver.
# usage: run-demo.sh BIN ROOT [--hub-only]
set -u
bin=$1
root=$2
here=$(cd "$(dirname "$0")" && pwd)
control=$(sed -n 's/^control-port //p' "$root/simboards.conf")

"$bin/corvane" --root "$root" --config "$here/corvane.cfg" --trace 48 &
hub=$!
stop() {
    kill -TERM "$hub" 2>/dev/null
    wait "$hub"
    exit 0
}
trap stop INT TERM
[ "${3:-}" = "--hub-only" ] && { wait "$hub"; exit $?; }

simnet() { "$bin/simnet" --control "$control" "$@"; }
step() { echo "demo: $*"; }
sleep 3 & wait $!
while kill -0 "$hub" 2>/dev/null; do
    step "ringing 201 from 5550100"
    answer=$(simnet ring --port 0 --called 201 --calling 5550100)
    step "far end: $answer"
    bchan=$(echo "$answer" | sed -n 's/.*bchan=\([0-9]*\).*/\1/p')
    sleep 5 & wait $!
    step "line states the far end sees:"
    simnet status | sed 's/^/demo:   /'
    if [ -n "$bchan" ] && ! simnet status | grep -q "bchan $bchan: idle"; then
        step "far end clears the call on bchan $bchan"
        simnet clear --port 0 --bchan "$bchan" | sed 's/^/demo:   /'
    fi
    sleep 2 & wait $!
    simnet status | sed 's/^/demo:   /'
    sleep 23 & wait $!
done
