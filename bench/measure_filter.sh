#!/usr/bin/env bash
# The filter beside cat, cat | cat and tr on generated prose (lines of about
# 60 bytes, a "#" every few hundred), page cache warm:
#   bench/measure_filter.sh KELTO_BINARY [SIZE_MIB...] [ROUNDS]
# Sizes default to 64 and 1024 MiB, rounds to 5. Each row is run in rounds;
# in each round the baseline, kelto and tr run one after the other (in turns
# that change their order), so that the ratios come from runs side by side.
# Printed are medians: seconds, the ratios kelto/baseline and kelto/tr, and
# kelto's peak memory. Output to a file goes to the same disk as the input.
set -euo pipefail
kelto=$(realpath "${1:?path of the kelto program}")
shift
sizes=()
rounds=5
for argument in "$@"; do
  if [ ${#sizes[@]} -lt 2 ] && [ "$argument" -ge 8 ] 2>/dev/null; then sizes+=("$argument"); else rounds=$argument; fi
done
[ ${#sizes[@]} -eq 0 ] && sizes=(64 1024)
work=$(mktemp -d "${TMPDIR:-/tmp}/kelto-measure-XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$work/block" <<'PY'
import random, sys
random.seed(7)
words = "der die das und ist nicht ein eine zu mit auf für Text Zeile Umwandlung groß".split()
lines, size = [], 0
while size < (1 << 20):
    line = " ".join(random.choice(words) + ("#" if random.random() < 1 / 90 else "")
                    for _ in range(9))
    lines.append(line + "\n")
    size += len(line.encode()) + 1
data = "".join(lines).encode()[: (1 << 20) - 1] + b"\n"
open(sys.argv[1], "wb").write(data)
PY

# timed COMMAND...: seconds and peak memory (KiB) of COMMAND
timed() {
  rm -f "$work/out"
  local start=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$work/time" "$@"
  local end=$EPOCHREALTIME
  echo "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }') $(cat "$work/time")"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# row LABEL BASELINE KELTO TR: each a shell command with $in and $out
row() {
  local label=$1 base=$2 kel=$3 tr=$4 r
  : >"$work/rows"
  for ((r = 0; r < rounds; r++)); do
    local order=(base kel tr)
    ((r % 2)) && order=(tr kel base)
    local b k t m
    for what in "${order[@]}"; do
      case $what in
        base) read -r b _ < <(timed sh -c "$base") ;;
        kel) read -r k m < <(timed sh -c "$kel") ;;
        tr) read -r t _ < <(timed sh -c "$tr") ;;
      esac
    done
    echo "$b $k $t $m" >>"$work/rows"
  done
  local mb mk mt mm rb rt
  mb=$(cut -d' ' -f1 "$work/rows" | median)
  mk=$(cut -d' ' -f2 "$work/rows" | median)
  mt=$(cut -d' ' -f3 "$work/rows" | median)
  mm=$(cut -d' ' -f4 "$work/rows" | median)
  rb=$(awk '{ print $2 / ($1 > 0 ? $1 : 0.005) }' "$work/rows" | median)
  rt=$(awk '{ print $2 / ($3 > 0 ? $3 : 0.005) }' "$work/rows" | median)
  printf '| %s | %.3f | %.3f | %.3f | %.2f | %.2f | %.0f |\n' "$label" "$mb" "$mk" "$mt" "$rb" "$rt" \
    "$(awk -v m="$mm" 'BEGIN { print m / 1024 }')"
}

export kelto
for size_mib in "${sizes[@]}"; do
  for ((i = 0; i < size_mib; i++)); do cat "$work/block"; done >"$work/text"
  "$kelto" "$work/text" >"$work/kelto"
  export text=$work/text ktext=$work/kelto out=$work/out
  cat "$text" "$ktext" >/dev/null # into the page cache
  echo
  echo "$size_mib MiB Text ($(stat -c %s "$ktext") Bytes Kelto-Text), $rounds Runden, Mediane"
  echo
  echo "| kelto | baseline s | kelto s | tr s | x baseline | x tr | kelto peak MiB |"
  echo "|---|---|---|---|---|---|---|"
  # shellcheck disable=SC2016  # expanded by the inner shell
  {
    row 'encode, file to /dev/null (baseline: cat)' 'cat "$text" >/dev/null' '"$kelto" "$text" >/dev/null' 'tr "\n" "#" <"$text" >/dev/null'
    row 'encode, file to a file (cat)' 'cat "$text" >"$out"' '"$kelto" "$text" >"$out"' 'tr "\n" "#" <"$text" >"$out"'
    row 'encode, pipe to /dev/null (cat \| cat)' 'cat "$text" | cat >/dev/null' 'cat "$text" | "$kelto" >/dev/null' 'cat "$text" | tr "\n" "#" >/dev/null'
    row 'encode, pipe to a file (cat \| cat)' 'cat "$text" | cat >"$out"' 'cat "$text" | "$kelto" >"$out"' 'cat "$text" | tr "\n" "#" >"$out"'
    row 'decode, file to /dev/null (cat)' 'cat "$ktext" >/dev/null' '"$kelto" -d "$ktext" >/dev/null' 'tr "#" "\n" <"$ktext" >/dev/null'
    row 'decode, file to a file (cat)' 'cat "$ktext" >"$out"' '"$kelto" -d "$ktext" >"$out"' 'tr "#" "\n" <"$ktext" >"$out"'
    row 'decode, pipe to /dev/null (cat \| cat)' 'cat "$ktext" | cat >/dev/null' 'cat "$ktext" | "$kelto" -d >/dev/null' 'cat "$ktext" | tr "#" "\n" >/dev/null'
    row 'decode, pipe to a file (cat \| cat)' 'cat "$ktext" | cat >"$out"' 'cat "$ktext" | "$kelto" -d >"$out"' 'cat "$ktext" | tr "#" "\n" >"$out"'
  }
done
