#!/usr/bin/env bash
# Runs the driver and the window benchmark on one file in turns and prints
# the least and the median seconds of each (a loaded machine makes single
# runs noisy).
#   bench/window-vs-driver.sh FILE [RUNS] [BUILD_DIR]
set -euo pipefail
file=${1:?usage: window-vs-driver.sh FILE [RUNS] [BUILD_DIR]}
runs=${2:-7}
build=${3:-$(cd "$(dirname "$0")/.." && pwd)/build}
driver=() window=() startup=()
for ((i = 0; i < runs; ++i)); do
  driver+=("$("$build/bench/tsa_analyze" "$file" | awk '$1 == "seconds" { print $2 }')")
  out=$("$build/bench/window_analysis_bench" "$file" 2>/dev/null)
  window+=("$(awk '$1 == "seconds" { print $2 }' <<<"$out")")
  startup+=("$(awk '$1 == "startup_seconds" { print $2 }' <<<"$out")")
done
stats() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "min %.3f median %.3f", v[1], v[int((NR + 1) / 2)] }'; }
echo "driver_seconds $(stats "${driver[@]}")"
echo "window_seconds $(stats "${window[@]}")"
echo "window_startup_seconds $(stats "${startup[@]}")"
grep -E '^(resets|events|alarm_words) ' <<<"$out" || true
