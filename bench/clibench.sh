# Shared start of the timed varnel-cli benchmarks, sourced with their
# arguments [BUILD_DIR] [MB]: sets here, build, mb, cli, make_idoc, work (a
# folder removed on exit), in (the input file's path) and settings (an empty
# settings file: the built-in definitions, whatever lies beside the program),
# after checking that the tools are there. With VARNEL_BENCH_PAR=1 it also
# sets par to delvry03.par (VARNEL_DELVRY03_PAR overrides it).
name="$(basename "$0")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build/default}"
mb="${2:-100}"
cli="$build/cli/varnel-cli"
make_idoc="$build/bench/make_idoc"
for tool in "$cli" "$make_idoc"; do
  [ -x "$tool" ] || { echo "$name: $tool is missing; build it first" >&2; exit 2; }
done
if [ "${VARNEL_BENCH_PAR:-0}" = "1" ]; then
  par="${VARNEL_DELVRY03_PAR:-$here/../shared/realdata/go-idoc2txt/delvry03.par}"
  [ -f "$par" ] || { echo "$name: $par is missing (set VARNEL_DELVRY03_PAR)" >&2; exit 2; }
fi
[ -x /usr/bin/time ] || { echo "$name: needs /usr/bin/time" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
in="$work/in.idoc"
settings="$work/empty.ini"
: >"$settings"
