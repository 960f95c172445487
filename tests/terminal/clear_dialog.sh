#!/usr/bin/env bash
# The warning before count lines are stripped (/CLEAR) on a real terminal
# (tmux, 80 x 25): the block-character box and its two lines; keys other
# than C, W and Q (x, F1, ESC) leave it waiting; W goes on without
# stripping, q ends at once with nothing of the listings touched, C strips
# the count lines and erases the work database. After every run the shell's
# screen and the terminal modes are back.
#
# Usage: clear_dialog.sh PATH-OF-MERIX SOURCE-DIR
set -u
source "$(dirname "$0")/lib.bash"
term_begin clear_dialog "$@"

bbs=$work/bbs
dirs=$bbs/PCB/DIR
database=$bbs/PCB/MERIX.DAT
listings=(DIR1 DIR2 GAMES1 UPLOAD)

# A first run without /CLEAR writes the work database and the count lines,
# so the runs below annotate from the database without reading the log.
MERIX_DRIVE_C=$bbs "$merix" 'C:\PCB\MERIX.CFG' </dev/null >"$work/plain.log" 2>&1 ||
  { echo "FAIL: the first run failed: $(cat "$work/plain.log")"; exit 1; }
mkdir "$work/kept"
for f in "${listings[@]}"; do cp -p "$dirs/$f" "$work/kept/$f"; done
cp -p "$database" "$work/kept/MERIX.DAT"
grep -q 'Downloaded -> ' "$dirs/DIR1" || { echo "FAIL: the first run wrote no count lines"; exit 1; }

repeat() { local s="" i; for ((i = 0; i < $2; i++)); do s+=$1; done; printf '%s' "$s"; }
top=" █$(repeat ▀ 66)█"
bottom=" █$(repeat ▄ 66)█"
warning=' █  Warning:  You are about to strip out the DOWNLOAD Count!        █'
question=' █  Do you Wish to [C]ontinue, [W]ithout Stripping, [Q]uit ?        █'

dialog_shown='strip out the DOWNLOAD Count!.*\[Q\]uit \? '

# Starts a /CLEAR run and waits for the dialog.
open_dialog() {
  run_in_pane "'$merix' 'C:\\PCB\\MERIX.CFG' /CLEAR"
  screen=$(wait_for 15 "$dialog_shown") && return 0
  fail "run $run_number: the warning never appeared; the pane was:"
  printf '%s\n' "$screen"
  return 1
}

# The box and its two lines, cell for cell, in their colours.
dialog_screen() {
  local n want got
  for n in 4 5 6 7; do
    case $n in 4) want=$top ;; 5) want=$warning ;; 6) want=$question ;; 7) want=$bottom ;; esac
    got=$(row_of "$screen" "$n")
    [[ $got == "$want" ]] || mismatch "row $n of the dialog is '$got', expected '$want'"
  done
  [[ $(row_of "$colours" 5) =~ ${sgr}93m\ *Warning: ]] ||
    mismatch "the warning is not yellow: $(printf '%q' "$(row_of "$colours" 5)")"
  [[ $(row_of "$colours" 6) =~ ${sgr}97mDo\ you\ Wish ]] ||
    mismatch "the question is not white: $(printf '%q' "$(row_of "$colours" 6)")"
}

same_listings() {
  local f
  for f in "${listings[@]}"; do
    cmp -s "$work/kept/$f" "$dirs/$f" || fail "$1: $f was changed"
  done
  compgen -G "$dirs/*.\$\$\$" >/dev/null && fail "$1: a temporary file was left: $(echo "$dirs"/*.\$\$\$)"
}

start_shell

# Other keys are ignored, then W: no stripping, the database stays. The
# keys were ignored when, once the program has read them all (x, F1 as
# ESC O P, ESC: five bytes; a program that has ended has read all it will)
# and is back in the dialog's pause between two looks at the keyboard, the
# dialog is still shown and the program has written nothing since.
keys_read() {
  local n
  n=$(io_count "$pid" rchar)
  [[ -z $n ]] || ((n >= read_before + 5))
}
pausing_or_ended() { pausing "$1" || [[ ! -e /proc/$1 ]]; }
if open_dialog; then
  settle 15 "$dialog_shown" dialog_screen
  find_program || fail "the program is not seen running in the pane"
  read_before=$(io_count "$pid" rchar) written_before=$(io_count "$pid" wchar)
  tm send-keys -t merix x F1 Escape
  if ! wait_until 15 keys_read; then
    fail "the program did not read the keys x, F1 and ESC"
  elif ! wait_until 15 pausing_or_ended "$pid"; then
    fail "the program did not go back to waiting after x, F1 and ESC"
  else
    still=$(pane)
    [[ $still == *'[Q]uit ? '* && $still != *DONE-1* && $(io_count "$pid" wchar) == "$written_before" ]] ||
      { fail "x, F1 or ESC ended the dialog; the pane was:"; printf '%s\n' "$still"; }
  fi
  tm send-keys -t merix W
fi
finish_run 0 'Program Completed Normally' 15
same_listings 'W (without stripping)'
cmp -s "$work/kept/MERIX.DAT" "$database" || fail "W: the work database was not kept"

# q (lower case): the run ends at once, the listings untouched; the switch
# being still set, the work database is erased.
open_dialog && tm send-keys -t merix q
finish_run 0 'Program Completed Normally' 5
same_listings 'q (quit)'
[[ -e $database ]] && fail "q: the work database was not erased"

# C: the count lines go, everything else of the listings stays; the work
# database is erased at the end.
cp -p "$work/kept/MERIX.DAT" "$database"
open_dialog && tm send-keys -t merix C
finish_run 0 'Program Completed Normally' 15
for f in "${listings[@]}"; do
  cmp -s <(awk '!/Downloaded -> /' "$work/kept/$f") <(awk 1 "$dirs/$f") ||
    fail "C: $f is not its former contents without the count lines"
done
[[ -e $database ]] && fail "C: the work database was not erased"
term_end
