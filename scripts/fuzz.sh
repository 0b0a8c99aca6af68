#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time,
# seeded from the test fixtures and the shared real-world files. Fails on the
# first crash, leak, timeout, memory blow-up or broken round trip, and leaves
# the input that did it under the build folder's artifacts/.
#
#   scripts/fuzz.sh [SECONDS [TARGET...]]
#
# SECONDS per target defaults to VARNEL_FUZZ_SECONDS, else 60. The build goes to
# VARNEL_FUZZ_BUILD (default build/fuzz); the corpora that the runs grow stay
# there between runs, outside the repository.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$PWD

SECONDS_PER_TARGET=${1:-${VARNEL_FUZZ_SECONDS:-60}}
shift || true
TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
  TARGETS=(fuzz_read_idoc fuzz_sapparse fuzz_inifile fuzz_roundtrip fuzz_structure fuzz_read_xml fuzz_read_json)
fi
BUILD=${VARNEL_FUZZ_BUILD:-$ROOT/build/fuzz}
REALDATA=$ROOT/../shared/realdata

if [ ! -f "$BUILD/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVARNEL_FUZZ=ON -DVARNEL_WERROR=ON -DVARNEL_BUILD_GUI=OFF -DVARNEL_BUILD_BENCH=OFF -DVARNEL_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" --target "${TARGETS[@]}" -- -j2

# Seeds: fresh copies each run, so a changed fixture is picked up. Real-world
# files are copied only into the build folder, never into the repository.
seed() {  # seed TARGET FILE...
  local dir=$BUILD/seeds/$1
  shift
  local f
  for f in "$@"; do
    [ -f "$f" ] && cp "$f" "$dir/$(basename "$(dirname "$f")")_$(basename "$f")"
  done
  return 0
}
rm -rf "$BUILD/seeds"
for t in "${TARGETS[@]}"; do mkdir -p "$BUILD/seeds/$t" "$BUILD/corpus/$t"; done
shopt -s nullglob
IDOCS=("$ROOT"/tests/data/*.idoc "$ROOT"/tests/data/*/*.idoc "$ROOT"/examples/*.idoc "$ROOT"/examples/*.txt
       "$REALDATA"/*/*.idoc "$REALDATA"/*/*.txt)
PARS=("$ROOT"/tests/data/*.par "$ROOT"/tests/data/*/*.par "$ROOT"/examples/*.par "$REALDATA"/*/*.par)
XMLS=("$ROOT"/tests/data/*/*.xml "$REALDATA"/*/*.xml)
INIS=("$ROOT"/tests/data/*.ini "$ROOT"/tests/data/*/*.ini "$ROOT"/examples/*.ini)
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
      cli=$ROOT/build/default/cli/varnel-cli
      if [ -x "$cli" ]; then
        : >"$BUILD/seeds/empty.ini"
        "$cli" --settings "$BUILD/seeds/empty.ini" --par "$ROOT/examples/ORDERS01.par" convert "$ROOT/examples/ORDERS.idoc" \
          "$BUILD/seeds/$t/orders01.xml" --to xml || true
      fi
      ;;
    fuzz_read_json)
      cli=$ROOT/build/default/cli/varnel-cli
      if [ -x "$cli" ]; then
        : >"$BUILD/seeds/empty.ini"
        for f in "$ROOT"/examples/*.idoc "$ROOT"/examples/*.txt; do
          "$cli" --settings "$BUILD/seeds/empty.ini" convert "$f" "$BUILD/seeds/$t/$(basename "$f").json" --to json || true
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
# One input may take at most 10 s and 2 GB; the files the targets make are small,
# so more than that is a hang or a blow-up. Leaks are checked at the end of each input.
OPTIONS=(-max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048
         -detect_leaks=1 -print_final_stats=1 -max_len=65536)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

status=0
summary=()
total_runs=0
for t in "${TARGETS[@]}"; do
  log=$BUILD/logs/$t.log
  echo "fuzz: $t for ${SECONDS_PER_TARGET}s"
  rc=0
  dict=()
  if [ -f "$ROOT/fuzz/$t.dict" ]; then dict=(-dict="$ROOT/fuzz/$t.dict"); fi
  "$BUILD/fuzz/$t" "${OPTIONS[@]}" "${dict[@]}" -artifact_prefix="$BUILD/artifacts/$t-" \
    "$BUILD/corpus/$t" "$BUILD/seeds/$t" >"$log" 2>&1 || rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  runs=${runs:-0}
  total_runs=$((total_runs + runs))
  if [ "$rc" -ne 0 ]; then
    status=1
    summary+=("$t: FAILED (exit $rc) after $runs runs; log $log")
    echo "fuzz: $t FAILED, exit $rc; the end of $log:" >&2
    tail -n 40 "$log" >&2
  else
    summary+=("$t: $runs runs in ${SECONDS_PER_TARGET}s, no finding; corpus $(ls "$BUILD/corpus/$t" | wc -l) inputs")
  fi
done
echo "fuzz summary:"
printf '  %s\n' "${summary[@]}"
echo "  total: $total_runs runs in $((SECONDS_PER_TARGET * ${#TARGETS[@]}))s"
exit $status
