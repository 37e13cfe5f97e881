#!/usr/bin/env bash
# Runs every libFuzzer target in DIR for SECONDS each, starting from a copy of
# its seed corpus in fuzz/corpus/NAME. Fails on the first crash.
set -euo pipefail
dir=$1
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob
targets=("$dir"/*_fuzz)
if [ ${#targets[@]} -eq 0 ]; then
  echo "No fuzz targets."
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in "${targets[@]}"; do
  name=$(basename "$target")
  mkdir -p "$work/$name"
  if [ -d "$root/fuzz/corpus/$name" ]; then
    cp -r "$root/fuzz/corpus/$name/." "$work/$name/"
  fi
  echo "Fuzzing $name for ${seconds}s"
  TOVRA_ROOT="$work/root" "$target" -max_total_time="$seconds" -print_final_stats=0 \
    -artifact_prefix="$work/$name-" "$work/$name" 2>"$work/$name.log" || {
    tail -n 60 "$work/$name.log"
    exit 1
  }
done
echo "All fuzz targets ran clean."
