#!/usr/bin/env bash
# merix --show on a real terminal (tmux): a file in @X colour codes comes out
# in its colours, blinking or (--ice) with a bright background, code page 437
# as its glyphs; with NO_COLOR the same text without a colour.
#
# Usage: show.sh PATH-OF-MERIX SOURCE-DIR
set -u
source "$(dirname "$0")/lib.bash"
term_begin show "$@"

printf '@X1EYELLOW ON BLUE@X07 grey @X9ABRIGHT BACK\xDF@X07\r\n@X0FEND OF FILE@X07\r\n\032' >"$work/COLOURS"
start_shell

# $1: the options, $2..: regexes the captured pane with attributes must match.
check_show() {
  local options=$1
  shift
  run_in_pane "'$merix' --show $options COLOURS"
  finish_run 0 'END OF FILE' 10 || return
  local colours
  colours=$(pane -e)
  for regex in "$@"; do
    [[ $colours =~ $regex ]] || fail "--show $options: the pane does not match '$regex':"$'\n'"$colours"
  done
}

# tmux writes each attribute as a sequence of its own: 93 yellow, 44 a blue
# background, 5 blink, 104 a bright blue background.
any="(${sgr}m)*"
check_show "" "${sgr}93m${any}YELLOW ON BLUE" "${sgr}44m${any}YELLOW ON BLUE" \
  "${sgr}5m${any}BRIGHT BACK▀" "${sgr}44m${any}BRIGHT BACK▀"
check_show --ice "${sgr}104m${any}BRIGHT BACK▀" "${sgr}92m${any}BRIGHT BACK▀"
[[ $(pane -e) =~ ${sgr}5m ]] && fail "--show --ice: something blinks"
run_in_pane "NO_COLOR=1 '$merix' --show COLOURS"
finish_run 0 'END OF FILE' 10
[[ $(pane -e) =~ ${sgr}(9[0-7]|4[0-7]|10[0-7]|5)m ]] && fail "NO_COLOR: the pane has colours:"$'\n'"$(pane -e)"
[[ $(pane) == *'YELLOW ON BLUE grey BRIGHT BACK▀'* ]] || fail "NO_COLOR: the text is not shown:"$'\n'"$(pane)"
term_end
