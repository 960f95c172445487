#!/usr/bin/env bash
# The program on a real terminal (tmux, 80 x 25): its screen is shown with the
# banner on row 25 while it runs, and afterwards the shell's screen is back,
# the terminal is in the same modes as before and the end message follows the
# shell's text.
#
# Usage: banner.sh PATH-OF-MERIX SOURCE-DIR
set -u

merix=${1:?usage: banner.sh PATH-OF-MERIX SOURCE-DIR}
[[ -x $merix ]] || { echo "FAIL: $merix is not an executable"; exit 1; }
merix=$(realpath "$merix")

# shellcheck source=lib.bash
source "$(dirname "$0")/lib.bash"
ensure_tmux

work=$(mktemp -d)
socket="merix-banner-$$"
tm() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tm kill-server >/dev/null 2>&1
  sleep 0.2  # the pane's shell is gone before its folder goes
  rm -rf "$work"
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A directory given as the configuration file exists but cannot be opened:
# every attempt is reported and followed by a three-second pause, long
# enough to look at the screen.
mkdir "$work/config-dir"

# Waits until the pane (plain text, or with -e its attributes) matches the
# extended regular expression; prints the pane. $1: seconds, $2: regex.
wait_for() {
  local seconds=$1 regex=$2 flags=${3:-} pane
  local end=$((SECONDS + seconds))
  while ((SECONDS < end)); do
    pane=$(tm capture-pane -t merix -p $flags)
    if grep -Eq -- "$regex" <<<"$pane"; then
      printf '%s\n' "$pane"
      return 0
    fi
    sleep 0.2
  done
  printf '%s\n' "$pane"
  return 1
}

tm new-session -d -s merix -x 80 -y 25 "env -i PATH=\"$PATH\" HOME=\"$work\" HISTFILE= TERM=screen bash --norc --noprofile" ||
  { echo "FAIL: tmux cannot start a session"; exit 1; }
tm set-option -t merix status off >/dev/null
tm resize-window -t merix -x 80 -y 25 >/dev/null 2>&1
wait_for 5 'bash' >/dev/null || wait_for 5 '[$#] *$' >/dev/null

# The typed line splits the markers ("SHELL""-TEXT") so that only the
# commands' output matches them.
tm send-keys -t merix "cd '$work'; stty -a > before; echo SHELL\"\"-TEXT; '$merix' '$work/missing.cfg'; echo rc=\$?; stty -a > after-end; RETRY_COUNT=2 '$merix' '$work/config-dir'; stty -a > after-run; NO_COLOR=1 RETRY_COUNT=1 '$merix' '$work/config-dir'; stty -a > after-plain; echo DONE\"\"-MARK" Enter

# While the second run pauses: the program's own screen with the banner on
# row 25 in white on blue, the shell's text out of sight.
banner_screen() {
  local row25
  row25=$(row_of "$screen" 25)
  [[ $row25 == *"MERIX Ver 2.2ß"* ]] || mismatch "the banner is not on row 25: '$row25'"
  grep -q 'SHELL-TEXT' <<<"$screen" && mismatch "the shell's text shows through the program's screen"
  row25=$(row_of "$colours" 25)
  grep -q $'\e\\[[0-9;]*44m' <<<"$row25" || mismatch "row 25 is not on a blue background: $(printf '%q' "$row25")"
}
settle 15 'MERIX Ver 2\.2ß' banner_screen

# The run with NO_COLOR: the banner in reverse video, no blue.
no_colour_banner() {
  local row25
  row25=$(row_of "$colours" 25)
  grep -Eq $'\e\\[([0-9;]*;)?(3[0-7]|4[0-7]|9[0-7])(;[0-9;]*)?m' <<<"$row25" &&
    mismatch "NO_COLOR still draws colours on row 25: $(printf '%q' "$row25")"
}
nl=$'\n'
settle 20 "(^|$nl)[^$nl]*"$'\e\\[([0-9;]*;)?7(;[0-9;]*)?m'"[^$nl]*MERIX Ver 2\\.2ß" no_colour_banner -e

if ! final=$(wait_for 40 '^DONE-MARK'); then
  fail "the runs did not end; the pane was:"
  printf '%s\n' "$final"
  exit 1
fi
# The shell's whole screen, with what scrolled out of sight.
final=$(tm capture-pane -t merix -p -S -)

for f in after-end after-run after-plain; do
  if ! cmp -s "$work/before" "$work/$f"; then
    fail "terminal modes differ after the run ($f):"
    diff "$work/before" "$work/$f"
  fi
done

# The shell's screen is back: its text, then the end message where the
# cursor was, then the shell's next output.
line_of() { grep -n -m1 -F -- "$1" <<<"$final" | cut -d: -f1; }
shell=$(line_of 'SHELL-TEXT')
ended=$(line_of 'Program Ended abnormally... Error code 2 returned.')
rc=$(line_of 'rc=2')
done_mark=$(line_of 'DONE-MARK')
if [[ -z $shell || -z $ended || -z $rc || -z $done_mark ]] || ! ((shell < ended && ended < rc && rc < done_mark)); then
  fail "the shell's screen and the end message are not in order; the pane was:"
  printf '%s\n' "$final"
fi
grep -q 'MERIX Ver 2.2ß' <<<"$final" && fail "the program's screen was left on the terminal"

if ((failures > 0)); then
  echo "banner.sh: $failures failure(s)"
  exit 1
fi
echo "banner.sh: passed"
