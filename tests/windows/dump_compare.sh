#!/usr/bin/env bash
# The Windows varnel-cli (under Wine) prints every real file, flat or IDoc-XML, exactly as the
# Linux one does: dump as JSON and as text, with the built-in definitions and
# with each structure file of the file's folder, and stats.
#   dump_compare.sh LINUX_CLI WINDOWS_CLI FOLDER...
set -euo pipefail
linux="$1"
windows="$2"
shift 2
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
printf '[Config]\r\n' > "$scratch/empty.ini"

runs=0
differ=0
compare() {
  "$linux" "$@" > "$scratch/linux.out" 2> "$scratch/linux.err" && lrc=0 || lrc=$?
  wine "$windows" "$@" > "$scratch/windows.out" 2> "$scratch/windows.err" && wrc=0 || wrc=$?
  runs=$((runs + 1))
  if [ "$lrc" != "$wrc" ] || ! cmp -s "$scratch/linux.out" "$scratch/windows.out"; then
    differ=$((differ + 1))
    echo "DIFFERS (exit $lrc / $wrc): varnel-cli $*"
    cmp "$scratch/linux.out" "$scratch/windows.out" | head -1 || true
    diff <(head -c 2000 "$scratch/linux.out") <(head -c 2000 "$scratch/windows.out") | head -10 || true
    head -3 "$scratch/windows.err"
  fi
}

for folder in "$@"; do
  [ -d "$folder" ] || continue
  for file in "$folder"/*/*.idoc "$folder"/*/*.txt "$folder"/*/*.xml "$folder"/*.idoc "$folder"/*.txt "$folder"/*.xml; do
    [ -f "$file" ] || continue
    settings=(--settings "$scratch/empty.ini")
    compare "${settings[@]}" dump "$file"
    compare "${settings[@]}" dump --text "$file"
    compare "${settings[@]}" stats "$file"
    for par in "$(dirname "$file")"/*.par; do
      [ -f "$par" ] || continue
      compare "${settings[@]}" --par "$par" dump "$file"
    done
  done
done
echo "dump_compare: $runs runs, $differ differ"
[ "$runs" -gt 0 ] && [ "$differ" -eq 0 ]
