#!/usr/bin/env bash
# Installs what is missing, builds, and opens FILE (or the bundled sample) in Varnel.
# Without a display, the document is printed as text by varnel-cli instead.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
file="${1:-$here/examples/DESADV_sample.txt}"
if [ -e "$file" ]; then file="$(cd "$(dirname "$file")" && pwd)/$(basename "$file")"; fi
bash "$here/scripts/install-deps.sh"
cmake -S "$here" --preset default >/dev/null
# Only the two programs: tests and benchmarks are built by ./test.sh.
cmake --build "$here/build/default" -j 2 --target varnel varnel-cli
if [ -x "$here/build/default/mainwindow/varnel" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$here/build/default/mainwindow/varnel" "$file"
fi
if [ -x "$here/build/default/mainwindow/varnel" ]; then
  echo "run.sh: no display found (DISPLAY is not set); printing the document instead." >&2
fi
exec "$here/build/default/cli/varnel-cli" dump --text "$file"
