#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that a desktop finds
# what it needs there: both programs, the desktop entry, the icon, the
# AppStream metainfo, the man pages and the completion, each valid where a
# validator is installed.
#   tests/install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

id=org.example.keshlog
failed=0
expect() {
  if [[ ! -s "$prefix/$1" ]]; then
    echo "missing: $1"
    failed=1
  fi
}
expect bin/keshlog
expect bin/keshlog-cli
expect share/applications/$id.desktop
expect share/metainfo/$id.metainfo.xml
expect share/icons/hicolor/scalable/apps/$id.svg
expect share/man/man1/keshlog.1
expect share/man/man1/keshlog-cli.1
expect share/bash-completion/completions/keshlog-cli

"$prefix/bin/keshlog-cli" --version >/dev/null || { echo "keshlog-cli --version failed"; failed=1; }
# One version everywhere: --version's, the man pages' and the release's.
version=$("$prefix/bin/keshlog-cli" --version | sed -n 's/^keshlog-cli //p')
for page in keshlog keshlog-cli; do
  grep -q "\"KeshLog $version\"" "$prefix/share/man/man1/$page.1" ||
    { echo "$page.1 does not say version $version"; failed=1; }
done
grep -q "<release version=\"$version\"" "$prefix/share/metainfo/$id.metainfo.xml" ||
  { echo "the metainfo's release is not $version"; failed=1; }
# Only addresses that exist: none is named.
! grep -q "<url" "$prefix/share/metainfo/$id.metainfo.xml" ||
  { echo "the metainfo names an address"; failed=1; }
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/$id.desktop" || failed=1
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/$id.metainfo.xml" ||
    failed=1
fi
if command -v man >/dev/null; then
  for page in keshlog keshlog-cli; do
    warnings=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1" 2>&1 >/dev/null)
    [[ -z "$warnings" ]] || { echo "$page.1: $warnings"; failed=1; }
  done
fi
bash -n "$prefix/share/bash-completion/completions/keshlog-cli" || failed=1
# The completion offers the commands, and a command's own options.
words=$(bash -c "source '$prefix/share/bash-completion/completions/keshlog-cli'
  COMP_WORDS=(keshlog-cli st); COMP_CWORD=1; _keshlog_cli; echo \"\${COMPREPLY[*]}\"
  COMP_WORDS=(keshlog-cli strip --); COMP_CWORD=2; _keshlog_cli; echo \"\${COMPREPLY[*]}\"")
[[ "$words" == $'strip\n--rma --ansi --codes --force --encoding --dialect' ]] ||
  { echo "completion: $words"; failed=1; }
# --encoding after a command too, and its names as --help and the man page
# spell them.
complete_words() {
  bash -c "source '$prefix/share/bash-completion/completions/keshlog-cli'
    COMP_WORDS=($1); COMP_CWORD=$2; _keshlog_cli; echo \"\${COMPREPLY[*]}\""
}
words=$(complete_words "keshlog-cli info --e" 2)
[[ "$words" == "--encoding" ]] || { echo "completion after info: $words"; failed=1; }
names=$(complete_words "keshlog-cli --encoding ''" 2)
help=$("$prefix/bin/keshlog-cli" --help | tr -s ' \n' ' ')
man_text=$(tr -s ' \n' ' ' <"$prefix/share/man/man1/keshlog-cli.1")
for name in $names; do
  [[ "$help" == *" $name"[,\;\ ]* ]] || { echo "--help does not name $name"; failed=1; }
  [[ "$man_text" == *" $name"[,.\ ]* ]] || { echo "keshlog-cli(1) does not name $name"; failed=1; }
done
[[ "$names" == "windows-1251 koi8-r cp866 windows-1252 utf-8 gbk gb18030 big5" ]] ||
  { echo "completion of --encoding: $names"; failed=1; }

if ((failed)); then
  echo "install: FAILED"
  exit 1
fi
echo "install: every file in place and valid"
