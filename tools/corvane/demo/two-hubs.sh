#!/bin/bash
# Runs two demonstration hubs on one machine, each in a network namespace of its own joined by a
# veth pair, with their Varix devices cabled to each other: hub 1 ("tovra-hub1", 10.77.0.1) holds
# the simulated T1 PRI board answering 201 and 202; hub 2 ("tovra-hub2", 10.77.0.2) holds the
# studio Studio2 on 201 with its producer Prod2 and its talent Tal2. Each hub's log goes to
# hub.log in its data root. Ctrl-C (or SIGTERM) stops both hubs and removes the namespaces.
# Needs root (for the namespaces).
# usage: two-hubs.sh BIN DIR
set -u
bin=$(cd "$1" && pwd)
dir=$2
here=$(cd "$(dirname "$0")" && pwd)
pids=()

if [ "$(id -u)" -ne 0 ]; then
    echo "two-hubs.sh: the network namespaces need root: run it with sudo" >&2
    exit 2
fi

stop() {
    trap '' INT TERM
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    ip netns del tovra-hub1 2>/dev/null
    ip netns del tovra-hub2 2>/dev/null
    echo "two-hubs: stopped"
    exit 0
}
trap stop INT TERM

ip netns del tovra-hub1 2>/dev/null
ip netns del tovra-hub2 2>/dev/null
ip netns add tovra-hub1 && ip netns add tovra-hub2 &&
    ip link add tovra-veth1 netns tovra-hub1 type veth peer name tovra-veth2 netns tovra-hub2 || stop
for i in 1 2; do
    ip -n "tovra-hub$i" link set lo up
    ip -n "tovra-hub$i" addr add "10.77.0.$i/24" dev "tovra-veth$i"
    ip -n "tovra-hub$i" link set "tovra-veth$i" up
    # The advertisements are broadcast: they need a route out of the namespace.
    ip -n "tovra-hub$i" route add default dev "tovra-veth$i"
done

for i in 1 2; do
    root="$dir/hub$i"
    "$here/seed-root.sh" "$root" "$bin/regtool" > /dev/null
    printf 'devices 1\ncable 0 9100 10.77.0.%d:9100\n' $((3 - i)) > "$root/varix.conf"
done
printf 'H,1\nB,7000\nA,8100\nN\n' > "$dir/hub1/hub.cfg"
printf 'H,2\nB,7000\nA,8100\nS,Studio2,x,1,{S201}\nD,Desk2,Studio2,,Prod2,P\nD,Desk3,Studio2,,Tal2,T\nN\n' \
    > "$dir/hub2/hub.cfg"
# Hub 2 has no board: its studio's lines are hub 1's.
printf '# no boards\n' > "$dir/hub2/simboards.conf"
"$bin/regtool" --registry "$dir/hub2/registry.db" set "HKLM\\SOFTWARE\\Orvik Systems\\Tovra\\BOARD0" \
    BoardEnable dword 0 > /dev/null
# The registry's host id is the hub's, whatever its configuration file says.
"$bin/regtool" --registry "$dir/hub2/registry.db" set "HKLM\\SOFTWARE\\Orvik Systems\\Tovra" HostID dword 2 > /dev/null

for i in 1 2; do
    root=$(cd "$dir/hub$i" && pwd)
    ip netns exec "tovra-hub$i" "$bin/corvane" --root "$root" --config "$root/hub.cfg" --trace "${TRACE:-48}" \
        > "$root/hub.log" 2>&1 &
    pids+=($!)
    echo "two-hubs: hub $i started in namespace tovra-hub$i, its log in $root/hub.log"
done
echo "two-hubs: the hubs join within a few seconds; Ctrl-C stops both"
wait
stop
