#!/usr/bin/env bash
# bench/structure_throughput.sh [BUILD_DIR] [MB]
# Generates a file of MB megabytes (100) of valid DELVRY03 IDocs from
# delvry03.par's structure (groups repeated and nested) and times varnel-cli
# stats, check and renumber on it, three runs each after one warm-up read,
# printing wall time, input MB/s and peak memory of every run. Renumber runs
# on the valid file and on a copy whose SEGNUM, PSGNUM and HLEVEL are blank
# (every record changes).
set -euo pipefail
VARNEL_BENCH_PAR=1
source "$(dirname "${BASH_SOURCE[0]}")/clibench.sh" "$@"
blank="$work/blank.idoc"
"$make_idoc" "$in" --mb "$mb" --par "$par" >/dev/null
# Columns 50 to 63 of data records hold SEGNUM, PSGNUM and HLEVEL.
awk '!/^EDI_DC40/ { $0 = substr($0, 1, 49) "              " substr($0, 64) } { print }' "$in" >"$blank"
bytes=$(stat -c %s "$in")
cat "$in" "$blank" >/dev/null
run() {
  local what="$1"; shift
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M %x" -o "$work/time" "$@" >/dev/null || true
    read -r seconds kb code <"$work/time"
    awk -v w="$what" -v s="$seconds" -v b="$bytes" -v k="$kb" -v c="$code" \
      'BEGIN { printf "%-16s %6.2f s  %7.1f MB/s  peak %6.1f MB  exit %s\n", w, s, (s > 0 ? b / s / 1e6 : 0), k / 1024, c }'
  done
}
echo "input: $bytes bytes, $(grep -c '^EDI_DC40' "$in") IDocs"
"$cli" --settings "$settings" --par "$par" check "$in" | tail -1
run stats "$cli" --settings "$settings" --par "$par" stats "$in"
run check "$cli" --settings "$settings" --par "$par" check "$in"
run renumber "$cli" --settings "$settings" --par "$par" renumber "$in" "$work/out.idoc"
run renumber-blank "$cli" --settings "$settings" --par "$par" renumber "$blank" "$work/out.idoc"
"$cli" --settings "$settings" --par "$par" check "$work/out.idoc" | tail -1
