#!/bin/bash
# Runs the demonstration hub with a driver that, every 30 seconds or so, rings directory number
# 201 from the simulated far end, answers it as the producer's console (apcli), puts it to ready
# hold, airs it and drops it as a talent console, and shows at each step the line states that
# the consoles and the far end see.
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
apport=$(sed -n 's/^V,//p' "$here/corvane.cfg")
# The producer's console on the console service, logged in as the demonstration user.
producer() { "$bin/apcli" --port "$apport" connect demo demo "join Studio1" "producer Prod1" "$@"; }
# A talent console of its own, reading its commands from standard input.
talent() { "$bin/apcli" --port "$apport" connect demo demo; }
step() { echo "demo: $*"; }
indent() { sed -u 's/^/demo:   /'; }
sleep 8 & wait $!
while kill -0 "$hub" 2>/dev/null; do
    step "the far end rings 201 from 5550100"
    answer=$(simnet ring --port 0 --called 201 --calling 5550100)
    step "far end: $answer"
    bchan=$(echo "$answer" | sed -n 's/.*bchan=\([0-9]*\).*/\1/p')
    sleep 1 & wait $!
    step "the producer's console sees:"
    lines=$(producer update "watch 1 0" | grep "state=RINGING")
    echo "$lines" | indent
    line=$(echo "$lines" | sed -n '1s/.* line=\([0-9]*\) .*/\1/p')
    if [ -n "$line" ]; then
        step "the producer answers line $line (screening on the speaker)"
        producer "line $line 0" "watch 1 0" | grep "line=$line " | indent
        step "the far end sees:"
        simnet status | indent
        sleep 3 & wait $!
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
    sleep 1 & wait $!
    if [ -n "$bchan" ] && ! simnet status | grep -q "bchan $bchan: idle"; then
        step "the far end clears the call on bchan $bchan"
        simnet clear --port 0 --bchan "$bchan" | indent
    fi
    step "the far end sees:"
    simnet status | indent
    sleep 15 & wait $!
done
