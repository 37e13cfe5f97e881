#!/bin/bash
# Runs two demonstration hubs on one machine, each in a network namespace of its own joined by a
# veth pair, with their Varix devices cabled to each other: hub 1 ("PREFIX-hub1", 10.77.0.1) holds
# the simulated T1 PRI board answering 201 and 202; hub 2 ("PREFIX-hub2", 10.77.0.2) holds the
# studio Studio2 on 201 with its producer Prod2 and its talent Tal2. Each hub's log goes to
# hub.log in its data root. Ctrl-C (or SIGTERM) stops both hubs and removes the namespaces.
# The prefix (default "tovra") names the namespaces and the veth pair, so that several people can
# run the pair on one machine, each with a prefix of their own. Needs root (for the namespaces).
# usage: two-hubs.sh BIN DIR [PREFIX]
set -u
bin=$(cd "$1" && pwd)
dir=$2
prefix=${3:-tovra}
here=$(cd "$(dirname "$0")" && pwd)
pids=()
made=()

if [ "$(id -u)" -ne 0 ]; then
    echo "two-hubs.sh: the network namespaces need root: run it as root" >&2
    exit 2
fi
# An interface name holds at most 15 characters: PREFIX-veth1.
if ! [[ "$prefix" =~ ^[a-z0-9][a-z0-9-]{0,8}$ ]]; then
    echo "two-hubs.sh: the prefix is 1 to 9 lower-case letters, digits or '-'" >&2
    exit 2
fi
for i in 1 2; do
    if ip netns list | grep -q "^$prefix-hub$i\b"; then
        echo "two-hubs.sh: namespace $prefix-hub$i exists: a pair with this prefix runs (take another prefix)" >&2
        exit 1
    fi
done

stop() {
    trap '' INT TERM
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    for ns in "${made[@]}"; do ip netns del "$ns" 2>/dev/null; done
    echo "two-hubs: stopped"
    exit 0
}
trap stop INT TERM

for i in 1 2; do
    ip netns add "$prefix-hub$i" || stop
    made+=("$prefix-hub$i")
done
ip link add "$prefix-veth1" netns "$prefix-hub1" type veth peer name "$prefix-veth2" netns "$prefix-hub2" || stop
for i in 1 2; do
    ip -n "$prefix-hub$i" link set lo up
    ip -n "$prefix-hub$i" addr add "10.77.0.$i/24" dev "$prefix-veth$i"
    ip -n "$prefix-hub$i" link set "$prefix-veth$i" up
    # The advertisements are broadcast: they need a route out of the namespace.
    ip -n "$prefix-hub$i" route add default dev "$prefix-veth$i"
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
    ip netns exec "$prefix-hub$i" "$bin/corvane" --root "$root" --config "$root/hub.cfg" --trace "${TRACE:-48}" \
        > "$root/hub.log" 2>&1 &
    pids+=($!)
    echo "two-hubs: hub $i started in namespace $prefix-hub$i, its log in $root/hub.log"
done
echo "two-hubs: the hubs join within a few seconds; Ctrl-C stops both"
wait
stop
