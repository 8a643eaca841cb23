#!/usr/bin/env bash
# Runs the driver and the window benchmark on one file in turns and prints
# the least and the median seconds of each (a loaded machine makes single
# runs noisy).
#   bench/window-vs-driver.sh FILE [RUNS] [BUILD_DIR]
set -euo pipefail
usage="usage: window-vs-driver.sh FILE [RUNS] [BUILD_DIR]
  times tsa_analyze and window_analysis_bench of BUILD_DIR (default: build/) on FILE, RUNS times
  each (1 to 1000, default 7)"
refuse() { printf 'window-vs-driver.sh: %s\n%s\n' "$1" "$usage" >&2; exit 2; }
case "${1:-}" in --help | -h) printf '%s\n' "$usage"; exit 0 ;; "" | -*) refuse "no FILE given" ;; esac
[ $# -le 3 ] || refuse "too many arguments"
file=$1
runs=${2:-7}
build=${3:-$(cd "$(dirname "$0")/.." && pwd)/build}
[[ $runs =~ ^[0-9]+$ ]] && [ "$runs" -ge 1 ] && [ "$runs" -le 1000 ] || refuse "not a number of runs: $runs"
for program in "$build/bench/tsa_analyze" "$build/bench/window_analysis_bench"; do
  [ -x "$program" ] || { echo "window-vs-driver.sh: $program is not built" >&2; exit 1; }
done
# A file the programs cannot measure fails them: say so before any figure.
"$build/bench/tsa_analyze" "$file" >/dev/null || { echo "window-vs-driver.sh: tsa_analyze cannot measure $file" >&2; exit 1; }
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
