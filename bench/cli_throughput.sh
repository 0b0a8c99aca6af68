#!/usr/bin/env bash
# bench/cli_throughput.sh [BUILD_DIR] [MB]
# Generates an IDoc file of MB megabytes (100) and times varnel-cli dump (to
# /dev/null), convert and stats on it, three runs each after one warm-up read,
# printing wall time, input MB/s and peak memory of every run.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/clibench.sh" "$@"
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
