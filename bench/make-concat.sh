#!/usr/bin/env bash
# Makes a large benchmark input by concatenating the whole 188-byte captures
# of the shared data folder until the file reaches the asked size.
#   bench/make-concat.sh OUT.ts [MEGABYTES] [DATA_DIR]
set -euo pipefail
usage="usage: make-concat.sh OUT.ts [MEGABYTES] [DATA_DIR]
  writes OUT.ts (MEGABYTES, 1 to 100000, default 1000) from the whole 188-byte captures of
  DATA_DIR (default: the shared data folder beside the checkout)"
refuse() { printf 'make-concat.sh: %s\n%s\n' "$1" "$usage" >&2; exit 2; }
case "${1:-}" in --help | -h) printf '%s\n' "$usage"; exit 0 ;; "" | -*) refuse "no OUT.ts given" ;; esac
[ $# -le 3 ] || refuse "too many arguments"
out=$1
mb=${2:-1000}
data=${3:-$(cd "$(dirname "$0")/../.." && pwd)/shared/data}
[[ $mb =~ ^[0-9]+$ ]] && [ "$mb" -ge 1 ] && [ "$mb" -le 100000 ] || refuse "not a number of megabytes: $mb"
files=()
for f in "$data"/*.ts; do
  [ -f "$f" ] || continue
  case "$f" in *test-171.1.ts) continue ;; esac   # 204-byte packets
  [ "$f" -ef "$out" ] && continue                  # never the output itself
  [ -s "$f" ] && files+=("$f")
done
if [ ${#files[@]} -eq 0 ]; then
  echo "make-concat.sh: no capture (*.ts) in $data" >&2
  exit 1
fi
: > "$out"
target=$((mb * 1000000))
while [ "$(stat -c %s "$out")" -lt "$target" ]; do
  cat "${files[@]}" >> "$out"
done
echo "$out: $(stat -c %s "$out") bytes"
