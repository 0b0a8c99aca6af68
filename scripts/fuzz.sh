#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them.
#
#   scripts/fuzz.sh [SECONDS [TARGET...]]        short run (./test.sh, CI)
#   scripts/fuzz.sh --long HOURS [TARGET...]     long campaign, by hand
#
# Short run: each target for SECONDS (default VARNEL_FUZZ_SECONDS, else 60)
# under AddressSanitizer and UndefinedBehaviorSanitizer, seeded from the kept
# corpus (fuzz/corpus/TARGET), the test fixtures, the examples and the shared
# real-world files. Fails on the first crash, leak, timeout, memory blow-up or
# broken round trip, and leaves the input that did it under the build folder's
# artifacts/. The build goes to VARNEL_FUZZ_BUILD (default build/fuzz); the
# corpora that the runs grow stay there, outside the repository.
#
# Long campaign: each target in turn for HOURS (decimals allowed: 0.25 is a
# quarter of an hour), built for throughput without sanitizers in
# VARNEL_FUZZ_LONG_BUILD (default build/fuzz-long; AddressSanitizer alone runs
# at less than half the speed), with small inputs (a -max_len per target). A
# crash, a failed check, a hang or a blow-up does not stop the campaign: it is
# reported and the next target runs. At the end each target's kept corpus is
# merged (-merge=1) with what the run found into the smallest set that keeps
# its coverage, replaces fuzz/corpus/TARGET, and is run once through the
# sanitizer build of the short run, so that every kept input has been checked
# for memory faults, leaks and undefined behaviour too. A table gives each
# target's executions, speed, final coverage (cov, ft) and kept corpus; the
# same line is appended to the ledger fuzz/corpus/campaign.tsv, whose
# executions per target, summed over every run, are printed last. The
# long build is seeded only from files the repository may hold (fixtures,
# examples, generated inputs and the licensed real-world folders), because
# what it finds is committed.
#
# VARNEL_FUZZ_RUNS=N ends each long run after N executions if that comes
# first: on a busy machine a niced run may get little of its time.
#
# Run it niced on a shared machine: nice -n 19 scripts/fuzz.sh --long 1
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$PWD

LONG=0
if [ "${1:-}" = "--long" ]; then
  LONG=1
  HOURS=${2:?"usage: scripts/fuzz.sh --long HOURS [TARGET...]"}
  SECONDS_PER_TARGET=$(awk -v h="$HOURS" 'BEGIN { s = int(h * 3600 + 0.5); if (s < 1) exit 1; print s }') ||
    { echo "fuzz: HOURS must be a positive number, got '$HOURS'" >&2; exit 2; }
  shift 2
else
  SECONDS_PER_TARGET=${1:-${VARNEL_FUZZ_SECONDS:-60}}
  shift || true
fi
TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
  TARGETS=(fuzz_read_idoc fuzz_sapparse fuzz_inifile fuzz_roundtrip fuzz_structure fuzz_read_xml fuzz_read_json)
fi
REALDATA=$ROOT/../shared/realdata
KEPT=$ROOT/fuzz/corpus
LEDGER=$KEPT/campaign.tsv
CLI=${VARNEL_CLI:-$ROOT/build/default/cli/varnel-cli}

CHECK_BUILD=${VARNEL_FUZZ_BUILD:-$ROOT/build/fuzz}
if [ "$LONG" = 1 ]; then
  BUILD=${VARNEL_FUZZ_LONG_BUILD:-$ROOT/build/fuzz-long}
  SANITIZE=
  # Only these real-world folders may be copied into the repository (their
  # licence files are in fuzz/corpus/); the others are read in the short run only.
  REALDIRS=("$REALDATA/sapidoc" "$REALDATA/sap-b2b-exercises-basic" "$REALDATA/bots-plugins")
else
  BUILD=$CHECK_BUILD
  SANITIZE=address,undefined
  REALDIRS=("$REALDATA"/*/)
  REALDIRS=("${REALDIRS[@]%/}")
fi

# The largest input of each target in the long run: inputs as small as the
# files they stand for keep each execution short and the kept corpus small.
max_len() {
  case $1 in
    fuzz_read_idoc) echo 8192 ;;  # a control record and a few data records
    fuzz_sapparse | fuzz_structure) echo 8192 ;;  # a few segments of a structure file
    fuzz_inifile) echo 2048 ;;
    fuzz_roundtrip) echo 4096 ;;  # consumed as choices and values, never read as a file
    fuzz_read_xml | fuzz_read_json) echo 16384 ;;
  esac
}

build() {  # build FOLDER SANITIZERS
  CC=clang CXX=clang++ cmake -S "$ROOT" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVARNEL_FUZZ=ON -DVARNEL_FUZZ_SANITIZE="$2" -DVARNEL_WERROR=ON -DVARNEL_BUILD_GUI=OFF \
    -DVARNEL_BUILD_BENCH=OFF -DVARNEL_BUILD_TESTS=OFF >/dev/null
  cmake --build "$1" --target "${TARGETS[@]}" -- -j2
}
build "$BUILD" "$SANITIZE"
if [ "$LONG" = 1 ]; then build "$CHECK_BUILD" address,undefined; fi

# Seeds: fresh copies each run, so a changed fixture is picked up. Real-world
# files go only into the build folder; the kept corpus is read, not written,
# except by the merge at the end of a long run.
seed() {  # seed TARGET FILE...
  local dir=$BUILD/seeds/$1
  shift
  local f
  for f in "$@"; do
    [ -f "$f" ] && cp "$f" "$dir/$(basename "$(dirname "$f")")_$(basename "$f")"
  done
  return 0
}
for t in "${TARGETS[@]}"; do
  rm -rf "$BUILD/seeds/$t"
  mkdir -p "$BUILD/seeds/$t" "$BUILD/corpus/$t" "$KEPT/$t"
done
shopt -s nullglob
IDOCS=("$ROOT"/tests/data/*.idoc "$ROOT"/tests/data/*/*.idoc "$ROOT"/tests/data/*/*/*.idoc "$ROOT"/examples/*.idoc
       "$ROOT"/examples/*.txt)
PARS=("$ROOT"/tests/data/*.par "$ROOT"/tests/data/*/*.par "$ROOT"/tests/data/*/*/*.par "$ROOT"/examples/*.par)
XMLS=("$ROOT"/tests/data/*/*.xml)
INIS=("$ROOT"/tests/data/*.ini "$ROOT"/tests/data/*/*.ini "$ROOT"/examples/*.ini)
for d in "${REALDIRS[@]}"; do
  IDOCS+=("$d"/*.idoc "$d"/*.txt)
  PARS+=("$d"/*.par)
  XMLS+=("$d"/*.xml)
done
shopt -u nullglob
for t in "${TARGETS[@]}"; do
  case $t in
    fuzz_read_idoc) seed "$t" "${IDOCS[@]}" ;;
    fuzz_sapparse | fuzz_structure) seed "$t" "${PARS[@]}" ;;
    fuzz_inifile)
      seed "$t" "${INIS[@]}"
      printf '[Config]\r\nCodePage.Input=1252\r\nCodePage.Output=850\r\nFont.Name=Ms Sans Serif\r\nFont.Size=8\r\nFont.Charset=1\r\n[Files]\r\nParFile1=orders05.par\r\nParFile2=sub/delvry03.par\r\n' \
        >"$BUILD/seeds/$t/settings_crlf.ini"
      printf '; comment\n[files]\nparfile1 = a.par\n\n[Config]\nFont.Size=$10\nCodePage.Input=0xFFFFFFFF\n[Files]\nParFile1=ignored\n' \
        >"$BUILD/seeds/$t/settings_lf.ini"
      ;;
    fuzz_roundtrip) head -c 4096 /dev/urandom >"$BUILD/seeds/$t/random.bin" ;;
    fuzz_read_xml)
      seed "$t" "${XMLS[@]}"
      # IDoc-XML of the fuzz target's own type, made from the example by the CLI when it is built.
      if [ -x "$CLI" ]; then
        : >"$BUILD/seeds/empty.ini"
        "$CLI" --settings "$BUILD/seeds/empty.ini" --par "$ROOT/examples/ORDERS01.par" convert "$ROOT/examples/ORDERS.idoc" \
          "$BUILD/seeds/$t/orders01.xml" --to xml || true
      fi
      ;;
    fuzz_read_json)
      if [ -x "$CLI" ]; then
        : >"$BUILD/seeds/empty.ini"
        for f in "$ROOT"/examples/*.idoc "$ROOT"/examples/*.txt; do
          "$CLI" --settings "$BUILD/seeds/empty.ini" convert "$f" "$BUILD/seeds/$t/$(basename "$f").json" --to json || true
        done
      fi
      # Inputs kept because they once found a fault.
      cp "$ROOT"/tests/data/formats/*.json "$BUILD/seeds/$t/" 2>/dev/null || true
      printf '{"format":"varnel-idoc-json/1","documents":[{"delimiter":"\n","records":[{"name":"EDI_DC40","data_record":false,"fields":[{"name":"TABNAM","offset":1,"length":10,"value":"EDI_DC40"}],"padding":514,"line_end":"lf"}]}]}' \
        >"$BUILD/seeds/$t/minimal.json"
      ;;
  esac
done

mkdir -p "$BUILD/artifacts" "$BUILD/logs"
# One input may take at most 10 s and 2 GB (1 GB for the small inputs of the
# long run); the files the targets make are small, so more than that is a hang
# or a blow-up. Leaks are checked at the end of each input under the sanitizers.
OPTIONS=(-max_total_time="$SECONDS_PER_TARGET" -timeout=10 -print_final_stats=1)
if [ "$LONG" = 1 ]; then
  OPTIONS+=(-rss_limit_mb=1024)
  if [ -n "${VARNEL_FUZZ_RUNS:-}" ]; then OPTIONS+=(-runs="$VARNEL_FUZZ_RUNS"); fi
else
  OPTIONS+=(-rss_limit_mb=2048 -malloc_limit_mb=2048 -detect_leaks=1 -max_len=65536)
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

# The last coverage line of a libFuzzer log: "cov ft".
coverage() {
  sed -n 's/.* cov: \([0-9]*\) ft: \([0-9]*\) .*/\1 \2/p' "$1" | tail -1
}
final_stat() {  # final_stat LOG NAME
  local v
  v=$(sed -n "s/^stat::$2: *//p" "$1" | tail -1)
  echo "${v:-0}"
}

status=0
summary=()
total_runs=0
table=()
for t in "${TARGETS[@]}"; do
  log=$BUILD/logs/$t.log
  echo "fuzz: $t for ${SECONDS_PER_TARGET}s"
  rc=0
  args=("${OPTIONS[@]}")
  if [ -f "$ROOT/fuzz/$t.dict" ]; then args+=(-dict="$ROOT/fuzz/$t.dict"); fi
  if [ "$LONG" = 1 ]; then args+=(-max_len="$(max_len "$t")"); fi
  # New inputs go to the first folder only; the kept corpus is read as it is.
  # The processor time taken is measured too: on a shared machine it tells the
  # speed of a target better than the time on the clock.
  timed=()
  if [ -x /usr/bin/time ]; then timed=(/usr/bin/time -f '%U %S' -o "$BUILD/logs/$t.cpu"); fi
  "${timed[@]}" "$BUILD/fuzz/$t" "${args[@]}" -artifact_prefix="$BUILD/artifacts/$t-" \
    "$BUILD/corpus/$t" "$KEPT/$t" "$BUILD/seeds/$t" >"$log" 2>&1 || rc=$?
  cpu_speed=?
  if [ -s "$BUILD/logs/$t.cpu" ]; then
    cpu_speed=$(tail -1 "$BUILD/logs/$t.cpu" | awk '{ print $1 + $2 }')
  fi
  runs=$(final_stat "$log" number_of_executed_units)
  speed=$(final_stat "$log" average_exec_per_sec)
  if [ "$cpu_speed" != "?" ]; then
    cpu_speed=$(awk -v n="$runs" -v c="$cpu_speed" 'BEGIN { if (c > 0) printf "%d", n / c; else print "?" }')
  fi
  total_runs=$((total_runs + runs))
  read -r cov ft <<<"$(coverage "$log")"
  if [ "$rc" -ne 0 ]; then
    status=1
    summary+=("$t: FAILED (exit $rc) after $runs runs; log $log")
    echo "fuzz: $t FAILED, exit $rc; the end of $log:" >&2
    tail -n 40 "$log" >&2
    result=FAILED
  else
    summary+=("$t: $runs runs ($speed/s, $cpu_speed per processor second), no finding; corpus $(ls "$BUILD/corpus/$t" | wc -l) inputs")
    result=ok
  fi
  if [ "$LONG" = 1 ]; then
    # The kept corpus becomes the smallest set of the kept, found and seed
    # inputs that covers what they cover together, each within -max_len.
    # A control file left by the merge of an earlier run would make this one
    # resume that merge, whose inputs are gone: each merge starts afresh.
    merged=$BUILD/merged/$t
    rm -rf "$merged" "$merged.control"
    mkdir -p "$merged"
    if "$BUILD/fuzz/$t" -merge=1 -max_len="$(max_len "$t")" -timeout=10 -rss_limit_mb=1024 \
      -merge_control_file="$merged.control" "$merged" "$KEPT/$t" "$BUILD/corpus/$t" "$BUILD/seeds/$t" \
      >"$BUILD/logs/$t.merge.log" 2>&1; then
      # A merged file is an input as the target read it: never longer than -max_len.
      find "$merged" -type f -size +"$(max_len "$t")"c -exec truncate -s "$(max_len "$t")" {} +
      find "$KEPT/$t" -type f -delete
      cp "$merged"/* "$KEPT/$t"/ 2>/dev/null || true
    else
      status=1
      result=FAILED
      echo "fuzz: merging the corpus of $t failed; kept corpus unchanged; see $BUILD/logs/$t.merge.log" >&2
    fi
    # Every kept input once more under the sanitizers (-runs=0 runs the corpus only).
    mkdir -p "$BUILD/checked/$t"
    check=$BUILD/logs/$t.check.log
    if ! "$CHECK_BUILD/fuzz/$t" -runs=0 -max_len="$(max_len "$t")" -timeout=10 -rss_limit_mb=2048 -detect_leaks=1 \
      -artifact_prefix="$BUILD/artifacts/$t-checked-" "$BUILD/checked/$t" "$KEPT/$t" >"$check" 2>&1; then
      status=1
      result=FAILED
      echo "fuzz: a kept input of $t fails under the sanitizers; the end of $check:" >&2
      tail -n 40 "$check" >&2
    fi
    files=$(find "$KEPT/$t" -type f | wc -l)
    bytes=$(find "$KEPT/$t" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
    table+=("$(printf '%-16s %-6s %10s %8s %10s %7s %7s %7s %9s' "$t" "$result" "$runs" "$speed" "$cpu_speed" "${cov:-?}" \
      "${ft:-?}" "$files" "$bytes")")
    row=$(printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s' "$(date -u +%FT%TZ)" "$t" "$result" "$SECONDS_PER_TARGET" \
      "$runs" "$speed" "$cpu_speed" "${cov:-}" "${ft:-}" "$files" "$bytes")
    echo "$row" >>"$BUILD/campaign.tsv"
    # The ledger beside the kept corpus counts every run that it carries on from.
    echo "$row" >>"$LEDGER"
  fi
done
echo "fuzz summary:"
printf '  %s\n' "${summary[@]}"
echo "  total: $total_runs runs"
if [ "$LONG" = 1 ]; then
  echo "fuzz campaign (kept corpus in fuzz/corpus; every run is also listed in $BUILD/campaign.tsv):"
  printf '  %-16s %-6s %10s %8s %10s %7s %7s %7s %9s\n' target result executions exec/s exec/cpu-s cov ft files bytes
  printf '  %s\n' "${table[@]}"
  echo "executions per target over every run the kept corpus carries on from ($LEDGER):"
  awk -F '\t' '!/^#/ && NF >= 5 { runs[$2] += $5 } END { for (t in runs) printf "  %-16s %12d\n", t, runs[t] }' "$LEDGER" | sort
fi
exit $status
