#!/usr/bin/env bash
# Converts a generated file of SIZE_MIB MiB (default 1024, prose with lines of
# about 60 bytes and a "#" every few hundred) in both directions and prints
# time, throughput and peak memory beside `cat FILE >/dev/null`.
#   cli/measure_large_file.sh KELTO_BINARY [SIZE_MIB]
set -euo pipefail
kelto=$(realpath "${1:?path of the kelto program}")
size_mib=${2:-1024}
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
for ((i = 0; i < size_mib; i++)); do cat "$work/block"; done >"$work/text"
"$kelto" "$work/text" >"$work/kelto"

# run LABEL INPUT COMMAND...: time and peak memory of COMMAND, output to /dev/null
run() {
  local label=$1 input=$2
  shift 2
  cat "$input" >/dev/null  # into the page cache first
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null
  read -r seconds rss_kib <"$work/time"
  local bytes
  bytes=$(stat -c %s "$input")
  awk -v l="$label" -v s="$seconds" -v r="$rss_kib" -v b="$bytes" -v c="${cat_seconds:-$seconds}" \
    'BEGIN { printf "%-34s %6.2f s %8.0f MiB/s  %5.2f x cat  peak RSS %6.0f MiB (%.2f x input)\n",
             l, s, b / 1048576 / (s > 0 ? s : 0.001), s / (c > 0 ? c : 0.001), r / 1024, r * 1024 / b }'
}

echo "Eingabe: $size_mib MiB Text, $(stat -c %s "$work/kelto") Bytes Kelto-Text"
cat_seconds=""
run "cat text >/dev/null" "$work/text" cat "$work/text"
cat_seconds=$(cut -d' ' -f1 "$work/time")
run "kelto FILE" "$work/text" "$kelto" "$work/text"
run "kelto -d FILE" "$work/kelto" "$kelto" -d "$work/kelto"
run "kelto --exact FILE" "$work/text" "$kelto" --exact "$work/text"
run "kelto -d --exact FILE" "$work/kelto" "$kelto" -d --exact "$work/kelto"
# The inner shell expands its own arguments.
# shellcheck disable=SC2016
run "kelto <FILE (standard input)" "$work/text" sh -c '"$0" <"$1"' "$kelto" "$work/text"
# shellcheck disable=SC2016
run "cat FILE | kelto (pipe)" "$work/text" sh -c 'cat "$1" | "$0"' "$kelto" "$work/text"
# shellcheck disable=SC2016
run "cat FILE | kelto -d (pipe)" "$work/kelto" sh -c 'cat "$1" | "$0" -d' "$kelto" "$work/kelto"
