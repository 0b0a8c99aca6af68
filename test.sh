#!/usr/bin/env bash
# Installs what is missing, builds every target and runs every test through ctest:
# first the normal build (its suite includes the Release build, the .deb and the
# checks of both, label "package"), then the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the Windows build and its
# tests under Wine, then every fuzz target for a bounded time. Each stage's time
# is printed at the end.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$PWD")}"
export QT_QPA_PLATFORM=offscreen

timings=()
stage_start=$SECONDS
stage() {
  timings+=("$(printf '%-28s %5d s' "$1" $((SECONDS - stage_start)))")
  stage_start=$SECONDS
}
report() {
  echo "test.sh: time per stage"
  printf '  %s\n' "${timings[@]}"
}
trap report EXIT

bash scripts/install-deps.sh
stage "install-deps"
cmake --preset default >/dev/null
cmake --build --preset default
stage "build (default)"
ctest --preset default -j2 --timeout 900
stage "ctest (default, package)"
if [ "${VARNEL_SKIP_ASAN:-0}" != "1" ]; then
  cmake --preset asan >/dev/null
  cmake --build --preset asan
  stage "build (asan)"
  # The package checks ran above; the sanitizers add nothing to them.
  ctest --preset asan -j2 --timeout 900 -LE package
  stage "ctest (asan)"
fi
# The core libraries, varnel-cli and their tests built for Windows and run under
# Wine; the Windows varnel-cli must print the real files as the Linux one does.
if [ "${VARNEL_SKIP_WINDOWS:-0}" != "1" ]; then
  export WINEDEBUG=-all WINEPREFIX="$PWD/build/mingw/wineprefix"
  cmake --preset mingw -DVARNEL_LINUX_CLI="$PWD/build/default/cli/varnel-cli" >/dev/null
  cmake --build --preset mingw
  stage "build (windows)"
  # One wine server for the whole stage, and Wine's own services started by it
  # with nothing of a test's: a test died at once when the server shut down
  # between two tests ("wine client error: recvmsg: Connection reset"), and
  # services started by a test would hold its output open for as long as the
  # persistent server lives, so ctest would wait for that test for ever.
  mkdir -p "$WINEPREFIX"
  wineserver --kill 2>/dev/null || true
  wineserver --wait 2>/dev/null || true
  wineserver --persistent
  wineboot --init </dev/null >/dev/null 2>&1
  trap 'wineserver --kill 2>/dev/null || true; report' EXIT
  # A test that fails is run once more here, and only here: Wine itself now
  # and then fails to start a process while others start (the first attempt's
  # failure stays in the output). The same tests ran once each above, on Linux
  # and under the sanitizers, where a failure counts at once.
  ctest --preset mingw -j2 --timeout 900 --repeat until-pass:2
  wineserver --kill || true
  trap report EXIT
  stage "ctest (windows, wine)"
fi
# Each fuzz target for VARNEL_FUZZ_SECONDS (default 60; 0 skips fuzzing).
if [ "${VARNEL_FUZZ_SECONDS:-60}" != "0" ]; then
  bash scripts/fuzz.sh "${VARNEL_FUZZ_SECONDS:-60}"
  stage "fuzz"
fi
