#!/bin/sh
# Builds the demonstration hub's data root: the settings from hub.reg, the simulated board and
# Varix device, the board image and the command file of the log runner.
# usage: seed-root.sh ROOT REGTOOL
set -eu
root=$1
regtool=$2
here=$(cd "$(dirname "$0")" && pwd)

# A hub holds the lock on its data root while it runs: its root is not seeded again under it.
if [ -d "$root" ] && ! flock -n "$root" true; then
    echo "seed-root.sh: a hub is running on $root: stop it first" >&2
    exit 1
fi
rm -rf "$root"
mkdir -p "$root/C/WINNT/system32/orvikTovra/images" "$root/D/Logs"
"$regtool" --registry "$root/registry.db" import "$here/hub.reg"
cp "$here/simboards.conf" "$here/varix.conf" "$root/"
printf 'simulated board image\n' > "$root/C/WINNT/system32/orvikTovra/images/naii.0"
: > "$root/D/Logs/Logs.cfg"
echo "seeded $root"
