#!/usr/bin/env bash
# Checks of the installed program and its .deb, one step per CTest test:
#   package_test.sh SOURCE_DIR STEP
# "build" makes the Release build (preset "release"), the .deb and a scratch root
# with the package extracted by dpkg -x; every other step checks what it made.
set -euo pipefail
src="$1"
step="$2"
build="$src/build/release"
root="$build/package-root"
version="$(sed -n 's/^project(Varnel VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")"
deb="$build/varnel_${version}_amd64.deb"
app="org.varnel.Varnel"

fail() {
  echo "package_test $step: $*" >&2
  exit 1
}

case "$step" in
  build)
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$src")}"
    start=$SECONDS
    cmake -S "$src" --preset release >/dev/null
    cmake --build "$build" -j 2
    (cd "$build" && cpack -G DEB >/dev/null)
    [ -f "$deb" ] || fail "cpack made no $deb"
    rm -rf "$root"
    dpkg -x "$deb" "$root"
    echo "release build and package: $((SECONDS - start)) s"
    ;;

  contents)
    # cmake --install gives the files the package holds, every one of them.
    staged="$build/install-root"
    rm -rf "$staged"
    DESTDIR="$staged" cmake --install "$build" >/dev/null
    diff <(cd "$staged" && find . -type f | sort) <(cd "$root" && find . -type f | sort) ||
      fail "cmake --install and the package differ"
    for f in usr/bin/varnel usr/bin/varnel-cli "usr/share/applications/$app.desktop" \
      "usr/share/icons/hicolor/scalable/apps/$app.svg" "usr/share/mime/packages/$app.xml" \
      "usr/share/metainfo/$app.metainfo.xml" usr/share/man/man1/varnel-cli.1.gz \
      usr/share/bash-completion/completions/varnel-cli usr/share/doc/varnel/copyright \
      usr/lib/python3/dist-packages/varnel/__init__.py usr/lib/python3/dist-packages/varnel/dask.py \
      usr/lib/python3/dist-packages/varnel/__init__.pyi; do
      [ -f "$root/$f" ] || fail "the package has no /$f"
    done
    depends="$(dpkg-deb -f "$deb" Depends)"
    echo "Depends: $depends"
    for lib in libc6 libstdc++6 libqt6widgets6; do
      [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib (dpkg-shlibdeps): $depends"
    done
    ;;

  programs)
    out="$("$root/usr/bin/varnel-cli" --version)"
    [ "$out" = "varnel-cli $version" ] || fail "varnel-cli --version printed '$out'"
    out="$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/varnel" --version)"
    [ "$out" = "varnel $version" ] || fail "varnel --version printed '$out'"
    # The installed tool reads a file with its built-in definitions.
    XDG_CONFIG_HOME="$build/no-config" "$root/usr/bin/varnel-cli" stats "$src/examples/DESADV_sample.txt" |
      grep -q E2EDL20 || fail "varnel-cli stats of the sample names no E2EDL20 segment"
    # The installed Python module, with Debian's python3.
    out="$(cd / && XDG_CONFIG_HOME="$build/no-config" PYTHONPATH="$root/usr/lib/python3/dist-packages" /usr/bin/python3 -c \
      'import sys, varnel; print(varnel.__file__, [r.name for r in varnel.read(sys.argv[1]).idocs[0].records][:1])' \
      "$src/examples/DESADV_sample.txt")" || fail "the installed varnel module does not read the sample"
    [[ "$out" == "$root/usr/lib/python3/dist-packages/varnel/__init__.py ['E2EDL20"* ]] || fail "python3: $out"
    ;;

  desktop)
    out="$(desktop-file-validate "$root/usr/share/applications/$app.desktop" 2>&1)" || fail "$out"
    # Hints are allowed (two main categories, as asked for); errors and warnings are not.
    if grep -E "error:|warning:" <<<"$out"; then fail "desktop-file-validate complained"; fi
    echo "${out:-desktop file valid}"
    ;;

  metainfo)
    appstreamcli validate --no-net --explain "$root/usr/share/metainfo/$app.metainfo.xml"
    ;;

  lintian)
    out="$(lintian --tag-display-limit 0 "$deb" 2>&1)" || true
    echo "${out:-lintian: no tags}"
    if grep -E "^E: " <<<"$out"; then fail "lintian reports errors"; fi
    ;;

  mime)
    # The desktop's type detection, from the package's definition alone.
    data="$build/mime-data"
    rm -rf "$data"
    mkdir -p "$data/mime/packages"
    cp /usr/share/mime/packages/freedesktop.org.xml "$root/usr/share/mime/packages/$app.xml" "$data/mime/packages/"
    update-mime-database "$data/mime"
    files="$build/mime-files"
    rm -rf "$files"
    mkdir -p "$files"
    # A name that tells nothing: the first line decides (a *.txt name would make it text/plain,
    # as a name's match comes before the content's).
    printf 'EDI_DC40  800000000000012345\r\nE2EDL20  800\r\n' > "$files/sent-by-partner"
    printf 'EDI_DC40  800\r\n' > "$files/partner.dat"
    printf 'EDI_DC40  800\r\n' > "$files/orders.idoc"
    printf 'BEGIN_RECORD_SECTION\r\n' > "$files/ORDERS05.par"
    printf 'just text\n' > "$files/notes.txt"
    check() {
      local type
      type="$(XDG_DATA_HOME="$data" XDG_DATA_DIRS="$data" gio info -a standard::content-type "$files/$1" |
        sed -n 's/.*standard::content-type: //p')"
      [ "$type" = "$2" ] || fail "$1 is '$type', not $2"
      echo "$1: $type"
    }
    check sent-by-partner application/x-sap-idoc
    check partner.dat application/x-sap-idoc
    check orders.idoc application/x-sap-idoc
    check ORDERS05.par application/x-sap-idoc-structure
    check notes.txt text/plain
    ;;

  completion)
    export PATH="$root/usr/bin:$PATH"  # code pages come from the installed varnel-cli
    complete_line() {
      # Prints the completions bash offers for the words given, the last one being completed.
      bash -c '
        source /usr/share/bash-completion/bash_completion
        source "$1"
        shift
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        COMP_LINE="$*"
        COMP_POINT=${#COMP_LINE}
        _varnel_cli
        printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "
      ' _ "$root/usr/share/bash-completion/completions/varnel-cli" "$@"
    }
    expect() {
      local want="$1"
      shift
      local got
      got="$(complete_line "$@")"
      [ "$got" = "$want" ] || fail "completing '$*' gave '$got', not '$want'"
    }
    expect "dump " varnel-cli du
    expect "check codepages convert " varnel-cli c
    expect "cr crlf " varnel-cli convert a b --delimiter cr
    expect "--text " varnel-cli --par x.par dump --t
    expect "export extract " varnel-cli ex
    expect "docnum " varnel-cli diff a b --by d
    expect "--dry-run " varnel-cli set --where EDI_DC40.MESTYP=X --d
    expect "1250 1251 1252 1253 1254 1255 1256 1257 1258 " varnel-cli --internal-cp 125
    ;;

  *)
    fail "unknown step"
    ;;
esac
