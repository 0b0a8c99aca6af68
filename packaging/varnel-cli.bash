# bash completion for varnel-cli
_varnel_cli() {
  local cur prev words cword
  _init_completion || return

  local commands="dump stats convert defs codepages"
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
    -j | --jobs)
      return ;;
  esac

  local command="" i
  for ((i = 1; i < cword; i++)); do
    case "${words[i]}" in
      --par | --settings | --internal-cp | --external-cp | --delimiter | -j | --jobs) ((i++)) ;;
      dump | stats | convert | defs | codepages) command="${words[i]}"; break ;;
    esac
  done

  if [[ "$cur" == -* ]]; then
    case "$command" in
      dump) options+=" --text --jobs --recursive" ;;
      stats) options+=" --jobs --recursive" ;;
      convert) options+=" --delimiter --jobs --recursive" ;;
      codepages) options="--help" ;;
    esac
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  case "$command" in
    "") COMPREPLY=($(compgen -W "$commands" -- "$cur")) ;;
    dump | stats | convert) _filedir ;;
  esac
} && complete -F _varnel_cli varnel-cli
