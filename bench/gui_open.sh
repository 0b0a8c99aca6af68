#!/usr/bin/env bash
# bench/gui_open.sh [BUILD_DIR] [MB]
# Starts the desktop program with a generated IDoc file of MB megabytes (100)
# named on the command line, under a virtual X server, and reports the time
# from the start to the main window on screen (the window is shown after the
# file's document node is built, splash pause included), and the process's
# peak memory above that of the program started without a file. The file is
# read once beforehand, as a file just written or opened before would be.
# With VARNEL_DELVRY03_PAR=FILE (a .par of DELVRY03) the file holds DESADV
# IDocs of that structure in trimmed LF lines, and the program reads it with
# that structure file; else the built-in segments, padded. The window's
# settings are a file of the run's own (nothing of the user's counts). With
# VARNEL_GUI_OPEN_RANDOM=1 the file holds pseudo-random bytes instead.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build/default}"
mb="${2:-100}"
varnel="$build/mainwindow/varnel"
make_idoc="$build/bench/make_idoc"
for tool in "$varnel" "$make_idoc"; do
  [ -x "$tool" ] || { echo "gui_open.sh: $tool is missing; build it first" >&2; exit 2; }
done
command -v xvfb-run >/dev/null && command -v xdotool >/dev/null ||
  { echo "gui_open.sh: needs xvfb-run and xdotool" >&2; exit 2; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/config/varnel"
if [ "${VARNEL_GUI_OPEN_RANDOM:-0}" = "1" ]; then
  "$make_idoc" "$tmp/big.txt" --mb "$mb" --random >/dev/null
  : >"$tmp/config/varnel/varnel.ini"
elif [ -n "${VARNEL_DELVRY03_PAR:-}" ]; then
  "$make_idoc" "$tmp/big.txt" --mb "$mb" --par "$VARNEL_DELVRY03_PAR" --delimiter lf --trim >/dev/null
  printf '[Files]\nParFile1=%s\n' "$VARNEL_DELVRY03_PAR" >"$tmp/config/varnel/varnel.ini"
else
  "$make_idoc" "$tmp/big.txt" --mb "$mb" >/dev/null
  : >"$tmp/config/varnel/varnel.ini"
fi
export XDG_CONFIG_HOME="$tmp/config"
cat "$tmp/big.txt" >/dev/null
bytes=$(stat -c %s "$tmp/big.txt")

# One run: start the program, wait for its main window, then read the peak memory.
cat >"$tmp/run.sh" <<'EOF'
#!/usr/bin/env bash
set -euo pipefail
start=$(date +%s%N)
"$@" &
pid=$!
# The window's title names the file read: "big.txt - Varnel", else "Varnel".
title='^Varnel$'
if [ $# -gt 1 ]; then title="^$(basename "$2" | sed 's/[.]/[.]/g') - Varnel\$"; fi
until xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; do
  if ! kill -0 "$pid" 2>/dev/null || [ $(( $(date +%s%N) - start )) -gt 60000000000 ]; then
    echo "the program ended or showed no window within 60 s" >&2
    kill "$pid" 2>/dev/null || true
    exit 1
  fi
  sleep 0.005
done
end=$(date +%s%N)
sleep 0.5
hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
kill "$pid"
wait "$pid" 2>/dev/null || true
echo "$(( (end - start) / 1000000 )) $hwm"
EOF
chmod +x "$tmp/run.sh"
run() {
  local out
  out="$(xvfb-run -a -s "-screen 0 1024x768x24" "$tmp/run.sh" "$varnel" "$@" 2>"$tmp/err" | tail -1)"
  if [ -z "$out" ]; then
    echo "gui_open.sh: a run failed:" >&2
    grep -v XDG_RUNTIME_DIR "$tmp/err" >&2 || true
    exit 1
  fi
  echo "$out"
}

# The settings file beside the program decides the definitions; none is wanted here.
if [ -e "${varnel}.ini" ]; then echo "gui_open.sh: ${varnel}.ini exists; the figures would depend on it" >&2; fi

empty_ms=""
empty_kb=0
for _ in 1 2 3; do
  read -r ms kb <<<"$(run)"
  if [ -z "$empty_ms" ] || [ "$ms" -lt "$empty_ms" ]; then empty_ms=$ms; fi
  if [ "$kb" -gt "$empty_kb" ]; then empty_kb=$kb; fi
done
best_ms=""
file_kb=0
for _ in 1 2 3; do
  read -r ms kb <<<"$(run "$tmp/big.txt")"
  if [ -z "$best_ms" ] || [ "$ms" -lt "$best_ms" ]; then best_ms=$ms; fi
  if [ "$kb" -gt "$file_kb" ]; then file_kb=$kb; fi
done
above_kb=$(( file_kb - empty_kb ))
echo "file                          $bytes bytes"
echo "empty window shown after      ${empty_ms} ms (best of 3), peak memory $(( empty_kb / 1024 )) MB"
echo "window with the file shown    ${best_ms} ms (best of 3), $(( best_ms - empty_ms )) ms after the empty window (target <= 300 ms)"
echo "peak memory above the empty window  $(( above_kb / 1024 )) MB = $(awk -v a="$above_kb" -v b="$bytes" 'BEGIN { printf "%.2f", a * 1024 / b }') x the file (target <= 1.2)"
