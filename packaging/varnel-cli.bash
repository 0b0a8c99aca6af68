# bash completion for varnel-cli
_varnel_cli() {
  local cur prev words cword
  _init_completion || return

  local commands="dump stats convert check renumber defs codepages diff set split extract export meta"
  local options="--par --settings --internal-cp --external-cp --help --version"

  case "$prev" in
    --par)
      _filedir par
      return ;;
    --settings)
      _filedir ini
      return ;;
    --internal-cp | --external-cp)
      COMPREPLY=($(compgen -W "$(varnel-cli codepages 2>/dev/null | cut -d' ' -f1)" -- "$cur"))
      return ;;
    --delimiter)
      COMPREPLY=($(compgen -W "none cr lf crlf lfcr" -- "$cur"))
      return ;;
    --by)
      COMPREPLY=($(compgen -W "order docnum" -- "$cur"))
      return ;;
    --layout)
      COMPREPLY=($(compgen -W "long segment=" -- "$cur"))
      [[ "$COMPREPLY" == segment= ]] && compopt -o nospace 2>/dev/null
      return ;;
    --csv)
      _filedir csv
      return ;;
    --where | --key | --ignore | -j | --jobs)
      return ;;
  esac

  local command="" i
  for ((i = 1; i < cword; i++)); do
    case "${words[i]}" in
      --par | --settings | --internal-cp | --external-cp | --delimiter | --by | --key | --ignore | --where | --csv | \
        --layout | -j | --jobs) ((i++)) ;;
      dump | stats | convert | check | renumber | defs | codepages | diff | set | split | extract | export | meta)
        command="${words[i]}"; break ;;
    esac
  done

  if [[ "$cur" == -* ]]; then
    case "$command" in
      dump) options+=" --text --jobs --recursive" ;;
      stats) options+=" --jobs --recursive" ;;
      convert) options+=" --delimiter --jobs --recursive" ;;
      check) options+=" --json --jobs --recursive" ;;
      diff) options+=" --by --key --ignore --json" ;;
      set) options+=" --where --dry-run --clear-docnum" ;;
      extract) options+=" --where" ;;
      export) options+=" --csv --layout" ;;
      meta) options+=" --csv" ;;
      codepages) options="--help" ;;
    esac
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  case "$command" in
    "") COMPREPLY=($(compgen -W "$commands" -- "$cur")) ;;
    dump | stats | convert | check | renumber | diff | set | split | extract | export) _filedir ;;
  esac
} && complete -F _varnel_cli varnel-cli
