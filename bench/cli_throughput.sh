#!/usr/bin/env bash
# bench/cli_throughput.sh [BUILD_DIR] [MB]
# Generates an IDoc file of MB megabytes (100) and times varnel-cli dump (to
# /dev/null), convert and stats on it, three runs each after one warm-up read,
# printing wall time, input MB/s and peak memory of every run.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build/default}"
mb="${2:-100}"
cli="$build/cli/varnel-cli"
make_idoc="$build/bench/make_idoc"
for tool in "$cli" "$make_idoc"; do
  [ -x "$tool" ] || { echo "cli_throughput.sh: $tool is missing; build it first" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "cli_throughput.sh: needs /usr/bin/time" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
in="$work/in.idoc"
settings="$work/empty.ini"  # the built-in definitions, whatever lies beside the program
: >"$settings"
"$make_idoc" "$in" --mb "$mb" >/dev/null
bytes=$(stat -c %s "$in")
cat "$in" >/dev/null
run() {
  local what="$1"; shift
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null
    read -r seconds kb <"$work/time"
    awk -v w="$what" -v s="$seconds" -v b="$bytes" -v k="$kb" \
      'BEGIN { printf "%-8s %6.2f s  %7.1f MB/s  peak %6.1f MB\n", w, s, (s > 0 ? b / s / 1e6 : 0), k / 1024 }'
  done
}
echo "input: $bytes bytes"
run dump "$cli" --settings "$settings" dump "$in"
run convert "$cli" --settings "$settings" convert "$in" "$work/out.idoc" --delimiter lf
run stats "$cli" --settings "$settings" stats "$in"
