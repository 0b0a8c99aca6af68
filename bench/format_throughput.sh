#!/usr/bin/env bash
# bench/format_throughput.sh [BUILD_DIR] [MB]
# Generates a file of MB megabytes (100) of valid DELVRY03 IDocs (records
# padded to their width, as file ports write them) and times varnel-cli
# convert flat -> IDoc-XML -> flat, and flat -> JSON -> flat, three runs each
# after one warm-up read. Prints wall time, MB/s of the flat file's size and
# peak memory as a multiple of the flat file; checks that both round trips
# give back the same bytes.
set -euo pipefail
VARNEL_BENCH_PAR=1
source "$(dirname "${BASH_SOURCE[0]}")/clibench.sh" "$@"
"$make_idoc" "$in" --mb "$mb" --par "$par" --delimiter lf >/dev/null
bytes=$(stat -c %s "$in")
cat "$in" >/dev/null
run() {
  local what="$1"; shift
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >/dev/null
    read -r seconds user sys kb <"$work/time"
    # CPU time too: on a machine shared with other builds the wall time waits for a core.
    awk -v w="$what" -v s="$seconds" -v c="$(awk -v u="$user" -v y="$sys" 'BEGIN { print u + y }')" -v b="$bytes" -v k="$kb" \
      'BEGIN { printf "%-12s %6.2f s  %7.1f MB/s  (cpu %5.2f s, %7.1f MB/s)  peak %6.1f MB (%.2fx the flat file)\n", w, s, (s > 0 ? b / s / 1e6 : 0), c, (c > 0 ? b / c / 1e6 : 0), k / 1024, k * 1024 / b }'
  done
}
echo "input: $bytes bytes, $(grep -c '^EDI_DC40' "$in") IDocs"
run flat-to-xml "$cli" --settings "$settings" --par "$par" convert "$in" "$work/out.xml" --to xml
echo "xml: $(stat -c %s "$work/out.xml") bytes"
cat "$work/out.xml" >/dev/null
run xml-to-flat "$cli" --settings "$settings" --par "$par" convert "$work/out.xml" "$work/back.idoc"
cmp "$in" "$work/back.idoc" && echo "xml round trip: same bytes"
run flat-to-json "$cli" --settings "$settings" --par "$par" convert "$in" "$work/out.json" --to json
echo "json: $(stat -c %s "$work/out.json") bytes"
run json-to-flat "$cli" --settings "$settings" --par "$par" convert "$work/out.json" "$work/back.idoc"
cmp "$in" "$work/back.idoc" && echo "json round trip: same bytes"
