#!/bin/bash
# Drives brevolt-find's bash completion as readline would call it, with COMP_WORDS and
# COMP_CWORD, and checks its replies: the last folder of a ";" list is completed, and the
# replies are the plain text that readline then quotes as the user began the word.
# Usage: check_completion.sh SOURCE_DIR
set -u
source_dir=$1
bash_completion=/usr/share/bash-completion/bash_completion
if [[ ! -r $bash_completion ]]; then
  echo "SKIP: bash-completion is not installed" >&2
  exit 77
fi
source "$bash_completion"
source "$source_dir/data/brevolt-find.bash-completion"

fx=$(mktemp -d)
trap 'rm -rf "$fx"' EXIT
mkdir -p "$fx/alpha" "$fx/alpine" "$fx/my dir" "$fx/other"
touch "$fx/alp-file"

failures=0
# complete WORD EXPECTED...: the replies for WORD typed last after "--count", sorted.
complete_word() {
  local word=$1
  shift
  local expected=("$@")
  COMP_LINE="brevolt-find --count $word"
  COMP_POINT=${#COMP_LINE}
  COMP_WORDS=(brevolt-find --count "$word")
  COMP_CWORD=2
  COMPREPLY=()
  _brevolt_find brevolt-find "$word" --count
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort)
  local want
  want=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
  if [[ $got != "$want" ]]; then
    echo "FAIL: [$word] gave [${got//$'\n'/|}], expected [${want//$'\n'/|}]" >&2
    failures=$((failures + 1))
  fi
}

# Plain: a single folder, as before (readline adds the "/" of a folder).
complete_word "$fx/alp" "$fx/alpha" "$fx/alpine"
complete_word "$fx/my\\ d" "$fx/my dir"
# Quoted: the quote is not part of the folder's name.
complete_word "\"/etc;$fx/alp" "/etc;$fx/alpha/" "/etc;$fx/alpine/"
complete_word "'/etc;$fx/my" "/etc;$fx/my dir/"
complete_word "\"$fx/my d" "$fx/my dir"
complete_word "\"/etc;$fx/oth" "/etc;$fx/other/"
# Escaped: the backslash only keeps the ";" from the shell.
complete_word "/etc\\;$fx/alph" "/etc;$fx/alpha/"
complete_word "/etc\\;$fx/my\\ d" "/etc;$fx/my dir/"
complete_word "\\;$fx/oth" ";$fx/other/"
# Several folders before the last, and one already ending the list.
complete_word "\"/etc;/srv;$fx/alpi" "/etc;/srv;$fx/alpine/"
complete_word "/etc\\;\"$fx/my\"\\ d" "/etc;$fx/my dir/"

if ((failures > 0)); then exit 1; fi
echo "ok"
