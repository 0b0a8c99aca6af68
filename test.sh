#!/usr/bin/env bash
# Installs what is missing, builds every target and runs every test through ctest:
# first the normal build, then the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then every fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
bash scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default -j2 --timeout 900
if [ "${VARNEL_SKIP_ASAN:-0}" != "1" ]; then
  cmake --preset asan >/dev/null
  cmake --build --preset asan
  ctest --preset asan -j2 --timeout 900
fi
# Each fuzz target for VARNEL_FUZZ_SECONDS (default 60; 0 skips fuzzing).
if [ "${VARNEL_FUZZ_SECONDS:-60}" != "0" ]; then
  bash scripts/fuzz.sh "${VARNEL_FUZZ_SECONDS:-60}"
fi
