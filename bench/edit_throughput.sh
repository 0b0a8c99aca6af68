#!/usr/bin/env bash
# bench/edit_throughput.sh [BUILD_DIR] [MB]
# Times varnel-cli diff, set and export --csv on a generated DELVRY03 file of
# MB megabytes (100) with delvry03.par, three runs each after one warm-up
# read, printing wall time, MB/s of one input file and peak memory of every
# run (and peak memory against the input's size):
#   diff    the file against a copy that differs in one field of one IDoc
#   set     one assignment in every IDoc's control record, written to a file
#   export  --csv long layout to /dev/null (and the CSV's size)
set -euo pipefail
VARNEL_BENCH_PAR=1
source "$(dirname "${BASH_SOURCE[0]}")/clibench.sh" "$@"
"$make_idoc" "$in" --mb "$mb" --par "$par" >/dev/null
bytes=$(stat -c %s "$in")
cli_p=("$cli" --settings "$settings" --par "$par")
# The copy: one field of one IDoc in the middle changed.
docnum=$(grep -a '^EDI_DC40' "$in" | awk -v n="$(grep -ac '^EDI_DC40' "$in")" 'NR == int(n / 2) { print substr($0, 14, 16) }')
"${cli_p[@]}" set "$in" "$work/b.idoc" 'E1EDL20.VSTEL=ZZZZ' --where "EDI_DC40.DOCNUM=$docnum"
{ cmp -l "$in" "$work/b.idoc" || true; } | wc -l | awk '{ print "copy differs in " $1 " bytes" }'
cat "$in" "$work/b.idoc" >/dev/null
run() {
  local what="$1"; shift
  for _ in 1 2 3; do
    set +e
    /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" >/dev/null
    local rc=$?
    set -e
    [ "$rc" -le 1 ] || { echo "$what failed ($rc)" >&2; exit 1; }
    read -r seconds kb user sys < <(tail -n 1 "$work/time")
    awk -v w="$what" -v s="$seconds" -v b="$bytes" -v k="$kb" -v c="$(awk -v u="$user" -v y="$sys" 'BEGIN { print u + y }')" \
      'BEGIN { printf "%-7s %6.2f s  %7.1f MB/s  cpu %5.2f s (%6.1f MB/s)  peak %6.1f MB (%.2fx the input)\n", w, s, (s > 0 ? b / s / 1e6 : 0), c, (c > 0 ? b / c / 1e6 : 0), k / 1024, k * 1024 / b }'
  done
}
echo "input: $bytes bytes, DOCNUM changed: $docnum"
"${cli_p[@]}" diff "$in" "$work/b.idoc" || true
run diff "${cli_p[@]}" diff "$in" "$work/b.idoc"
# The floor of any command that writes the file again, in the same run.
run cp cp "$in" "$work/copy.idoc"
run set "${cli_p[@]}" set "$in" "$work/out.idoc" 'EDI_DC40.RCVPRN=NEWPARTNER'
rm -f "$work/out.idoc" "$work/b.idoc"
run export "${cli_p[@]}" export --csv - "$in"
"${cli_p[@]}" export --csv - "$in" | wc -c | awk -v b="$bytes" '{ printf "CSV: %d bytes (%.1fx the input)\n", $1, $1 / b }'
