#!/usr/bin/env bash
# bench/read_throughput.sh [BUILD_DIR] [MB]
# Times varnel-cli stats, which reads a whole file into a document, on files
# of MB megabytes (100): DELVRY03 IDocs (the DESADV message) in trimmed LF
# lines and padded to 1063, the built-in segments in trimmed lines, and
# pseudo-random bytes; with VARNEL_BENCH_BINARY=FILE also the first MB
# megabytes of that file (say a tar of /usr/share/doc). Three runs each after
# one warm-up read; prints wall and CPU time, MB/s of both, and peak memory as
# a multiple of the file. VARNEL_CLI names another varnel-cli to time (a
# Release build), the generator still coming from BUILD_DIR.
set -euo pipefail
VARNEL_BENCH_PAR=1
source "$(dirname "${BASH_SOURCE[0]}")/clibench.sh" "$@"
cli="${VARNEL_CLI:-$cli}"
[ -x "$cli" ] || { echo "$name: $cli is missing" >&2; exit 2; }

run() {
  local what="$1" file="$2"; shift 2
  local bytes
  bytes=$(stat -c %s "$file")
  cat "$file" >/dev/null
  "$cli" --settings "$settings" "$@" stats "$file" >/dev/null 2>&1 || true
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$cli" --settings "$settings" "$@" stats "$file" >/dev/null 2>&1 || true
    read -r seconds user sys kb <"$work/time"
    # CPU time too: on a machine shared with other builds the wall time waits for a core.
    awk -v w="$what" -v s="$seconds" -v c="$(awk -v u="$user" -v y="$sys" 'BEGIN { print u + y }')" -v b="$bytes" -v k="$kb" \
      'BEGIN { printf "%-16s %6.2f s %8.1f MB/s  (cpu %5.2f s, %8.1f MB/s)  peak %7.1f MB (%.2fx the file)\n", w, s, (s > 0 ? b / s / 1e6 : 0), c, (c > 0 ? b / c / 1e6 : 0), k / 1024, k * 1024 / b }'
  done
}

"$make_idoc" "$work/desadv-trim.idoc" --mb "$mb" --par "$par" --delimiter lf --trim >/dev/null
run desadv-trimmed "$work/desadv-trim.idoc" --par "$par"
rm -f "$work/desadv-trim.idoc"
"$make_idoc" "$work/desadv-pad.idoc" --mb "$mb" --par "$par" --delimiter lf >/dev/null
run desadv-padded "$work/desadv-pad.idoc" --par "$par"
rm -f "$work/desadv-pad.idoc"
"$make_idoc" "$work/builtin-trim.idoc" --mb "$mb" --delimiter lf --trim >/dev/null
run builtin-trimmed "$work/builtin-trim.idoc"
rm -f "$work/builtin-trim.idoc"
"$make_idoc" "$work/random.bin" --mb "$mb" --random >/dev/null
run random "$work/random.bin"
rm -f "$work/random.bin"
if [ -n "${VARNEL_BENCH_BINARY:-}" ]; then
  head -c "$((mb << 20))" "$VARNEL_BENCH_BINARY" >"$work/binary.bin"
  run binary "$work/binary.bin"
fi
