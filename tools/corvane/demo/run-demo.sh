#!/bin/bash
# Runs the demonstration hub with a driver that, every 30 seconds or so, rings directory number
# 201 from the simulated far end, answers it as the producer's console (apcli), puts it to ready
# hold, airs it and drops it as a talent console, and shows at each step the line states that
# the consoles and the far end see.
# Ctrl-C (or SIGTERM) ends the driver first, wherever it is in a round, then the hub; the script
# exits with the hub's status, 0 for a clean stop.
# usage: run-demo.sh BIN ROOT [--hub-only]; $HUB_OPTIONS adds corvane options
set -u
bin=$1
root=$2
here=$(cd "$(dirname "$0")" && pwd)
control=$(sed -n 's/^control-port //p' "$root/simboards.conf")
hub=""
driver=""

simnet() { "$bin/simnet" --control "$control" "$@"; }
apport=$(sed -n 's/^V,//p' "$here/corvane.cfg")
# The producer's console on the console service, logged in as the demonstration user.
producer() { "$bin/apcli" --port "$apport" connect demo demo "join Studio1" "producer Prod1" "$@"; }
# A talent console of its own, reading its commands from standard input.
talent() { "$bin/apcli" --port "$apport" connect demo demo; }
step() { echo "demo: $*"; }
indent() { sed -u 's/^/demo:   /'; }
# One round: the far end rings, the producer answers and readies the call, a talent airs and drops it.
round() {
    step "the far end rings 201 from 5550100"
    answer=$(simnet ring --port 0 --called 201 --calling 5550100)
    step "far end: $answer"
    bchan=$(echo "$answer" | sed -n 's/.*bchan=\([0-9]*\).*/\1/p')
    sleep 1
    step "the producer's console sees:"
    lines=$(producer update "watch 1 0" | grep "state=RINGING")
    echo "$lines" | indent
    line=$(echo "$lines" | sed -n '1s/.* line=\([0-9]*\) .*/\1/p')
    if [ -n "$line" ]; then
        step "the producer answers line $line (screening on the speaker)"
        producer "line $line 0" "watch 1 0" | grep "line=$line " | indent
        step "the far end sees:"
        simnet status | indent
        sleep 3
        step "the producer puts line $line to ready hold"
        producer "hold -1" "watch 1 0" | grep "line=$line " | indent
        step "a talent console airs line $line on hybrid 0, then drops it"
        {
            printf 'join Studio1\ntalent\nline %s 0\nwatch 2 0\n' "$line"
            sleep 3
            echo "demo: the Varix crosspoints while on air:" >&2
            sed 's/^/demo:   /' "$root/varix0.crosspoints" >&2
            printf 'drop 0\nwatch 1 0\n'
        } | talent | grep --line-buffered "line=$line " | indent
        step "the producer's console sees:"
        producer update "watch 1 0" | grep "line=$line " | indent
    fi
    sleep 1
    if [ -n "$bchan" ] && ! simnet status | grep -q "bchan $bchan: idle"; then
        step "the far end clears the call on bchan $bchan"
        simnet clear --port 0 --bchan "$bchan" | indent
    fi
    step "the far end sees:"
    simnet status | indent
}
# Rounds until the hub ends; run in a process group of its own, so that ending the group ends a
# console or simnet it is waiting on as well.
drive() {
    sleep 8
    while kill -0 "$hub" 2>/dev/null; do
        round
        sleep 15
    done
}
# Ends the driver, then the hub, and exits with the hub's status.
stop() {
    trap '' INT TERM
    if [ -n "$driver" ]; then
        kill -TERM -- "-$driver" 2>/dev/null
        wait "$driver" 2>/dev/null
    fi
    [ -n "$hub" ] || exit 0
    kill -TERM "$hub" 2>/dev/null
    wait "$hub"
    exit $?
}
trap stop INT TERM

# Job control while the hub and the driver start gives each a process group of its own: the
# terminal's Ctrl-C then reaches this script alone, which ends them in order.
set -m
# shellcheck disable=SC2086 # HUB_OPTIONS holds options, one word each
"$bin/corvane" --root "$root" --config "$here/corvane.cfg" --trace 48 ${HUB_OPTIONS:-} &
hub=$!
if [ "${3:-}" != "--hub-only" ]; then
    drive &
    driver=$!
fi
set +m
wait "$hub"
status=$?
# The hub ended by itself: the driver has nothing left to drive.
if [ -n "$driver" ]; then
    kill -TERM -- "-$driver" 2>/dev/null
    wait "$driver" 2>/dev/null
fi
exit "$status"
