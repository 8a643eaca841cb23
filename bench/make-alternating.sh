#!/usr/bin/env bash
# Makes a benchmark input whose stream changes again and again: two whole
# captures, one after the other, until the file reaches the asked size.
#   bench/make-alternating.sh OUT.ts A.ts B.ts [MEGABYTES]
set -euo pipefail
out=${1:?usage: make-alternating.sh OUT.ts A.ts B.ts [MEGABYTES]}
a=${2:?first capture}
b=${3:?second capture}
mb=${4:-28}
: > "$out"
target=$((mb * 1000000))
next=$a
while [ "$(stat -c %s "$out")" -lt "$target" ]; do
  cat "$next" >> "$out"
  if [ "$next" = "$a" ]; then next=$b; else next=$a; fi
done
echo "$out: $(stat -c %s "$out") bytes"
