#!/usr/bin/env bash
# Makes a benchmark input whose stream changes again and again: two whole
# captures, one after the other, until the file reaches the asked size.
#   bench/make-alternating.sh OUT.ts A.ts B.ts [MEGABYTES]
set -euo pipefail
usage="usage: make-alternating.sh OUT.ts A.ts B.ts [MEGABYTES]
  writes OUT.ts (MEGABYTES, 1 to 100000, default 28) from the captures A.ts and B.ts in turns"
refuse() { printf 'make-alternating.sh: %s\n%s\n' "$1" "$usage" >&2; exit 2; }
for arg in "$@"; do case "$arg" in --help | -h) printf '%s\n' "$usage"; exit 0 ;; -*) refuse "unknown argument: $arg" ;; esac; done
[ $# -ge 3 ] || refuse "OUT.ts, A.ts and B.ts are needed"
[ $# -le 4 ] || refuse "too many arguments"
out=$1 a=$2 b=$3
mb=${4:-28}
[[ $mb =~ ^[0-9]+$ ]] && [ "$mb" -ge 1 ] && [ "$mb" -le 100000 ] || refuse "not a number of megabytes: $mb"
for f in "$a" "$b"; do
  if [ ! -f "$f" ] || [ ! -r "$f" ] || [ ! -s "$f" ]; then
    echo "make-alternating.sh: cannot read the capture $f (missing or empty)" >&2
    exit 1
  fi
  [ "$f" -ef "$out" ] && refuse "OUT.ts would overwrite the capture $f"
done
: > "$out"
target=$((mb * 1000000))
next=$a
while [ "$(stat -c %s "$out")" -lt "$target" ]; do
  cat "$next" >> "$out"
  if [ "$next" = "$a" ]; then next=$b; else next=$a; fi
done
echo "$out: $(stat -c %s "$out") bytes"
