#!/usr/bin/env bash
# Makes a large benchmark input by concatenating the whole 188-byte captures
# of the shared data folder until the file reaches the asked size.
#   bench/make-concat.sh OUT.ts [MEGABYTES] [DATA_DIR]
set -euo pipefail
out=${1:?usage: make-concat.sh OUT.ts [MEGABYTES] [DATA_DIR]}
mb=${2:-1000}
data=${3:-$(cd "$(dirname "$0")/../.." && pwd)/shared/data}
files=()
for f in "$data"/*.ts; do
  case "$f" in *test-171.1.ts) continue ;; esac   # 204-byte packets
  files+=("$f")
done
: > "$out"
target=$((mb * 1000000))
while [ "$(stat -c %s "$out")" -lt "$target" ]; do
  cat "${files[@]}" >> "$out"
done
echo "$out: $(stat -c %s "$out") bytes"
