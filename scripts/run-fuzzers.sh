#!/usr/bin/env bash
# Runs every libFuzzer target in DIR for SECONDS each, JOBS of them at once
# (default: the number of cores), each from a copy of its seed corpus in
# fuzz/corpus/NAME. Fails when any target finds a crash, and shows its log.
set -euo pipefail
dir=$1
seconds=$2
jobs=${3:-$(nproc)}
root=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob
targets=("$dir"/*_fuzz)
if [ ${#targets[@]} -eq 0 ]; then
  echo "No fuzz targets."
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs one target; prints one line with its verdict.
fuzz_one() {
  local target=$1 name
  name=$(basename "$target")
  mkdir -p "$work/$name"
  if [ -d "$root/fuzz/corpus/$name" ]; then
    cp -r "$root/fuzz/corpus/$name/." "$work/$name/"
  fi
  if TOVRA_ROOT="$work/root-$name" "$target" -max_total_time="$seconds" -print_final_stats=0 \
    -artifact_prefix="$work/$name-" "$work/$name" 2>"$work/$name.log"; then
    echo "Fuzzed $name for ${seconds}s: clean"
  else
    echo "Fuzzed $name: FAILED"
    touch "$work/$name.failed"
  fi
}
export -f fuzz_one
export work seconds root

echo "Fuzzing ${#targets[@]} targets for ${seconds}s each, $jobs at once"
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'fuzz_one "$1"' _ {}
failed=("$work"/*.failed)
if [ ${#failed[@]} -gt 0 ]; then
  for marker in "${failed[@]}"; do
    name=$(basename "$marker" .failed)
    echo "---- $name"
    tail -n 60 "$work/$name.log"
  done
  exit 1
fi
echo "All ${#targets[@]} fuzz targets ran clean."
