# Bash completion for keshlog-cli.
_keshlog_cli() {
  local cur prev command word
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  command=
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case $word in
      info | index | play | find | html | strip | tail) command=$word; break ;;
    esac
  done
  case $prev in
    --encoding)
      COMPREPLY=($(compgen -W "windows-1251 koi8-r cp866 windows-1252 utf-8 gbk gb18030 big5" -- "$cur"))
      return ;;
    --dialect)
      COMPREPLY=($(compgen -W "auto kesh ansi" -- "$cur"))
      return ;;
    --speed | --max-wait | --from | -n)
      return ;;
  esac
  local options
  case $command in
    "") options="info index play find html strip tail --encoding --dialect --help --version" ;;
    info) options="--timing" ;;
    index) options="" ;;
    play) options="--speed --max-wait --from" ;;
    find) options="--regex --case --raw --fight --from --backward --all --glob --binary --count --files-with-matches --max-count" ;;
    html) options="--colours --force" ;;
    strip) options="--rma --ansi --codes --force" ;;
    tail) options="-n -f" ;;
  esac
  # --encoding and --dialect go before the command or after it.
  [[ -n $command ]] && options="$options --encoding --dialect"
  if [[ -z $command || $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    [[ -n $command || $cur == -* ]] && return
  fi
  [[ -n $command ]] && COMPREPLY+=($(compgen -f -- "$cur"))
}
complete -o filenames -F _keshlog_cli keshlog-cli
