#!/usr/bin/env bash
# The DIR-phase screen on a real terminal (tmux, 80 x 25): its headings,
# labels and values on their rows and in their colours, the banner on row
# 25; before it, the summary of the download log alone on row 24; after
# the run the shell's screen and the terminal modes are back, with the
# reason of the end before the end message.
#
# To hold the screen still: the conference's second DIR file is a
# directory, whose open fails; the failure is reported on the screen and
# followed by a three-second pause (one attempt), then the run ends with
# 83. The paths are short so that the report fits on the row of the last
# file action.
#
# Usage: dir_screen.sh PATH-OF-MERIX SOURCE-DIR
set -u
source "$(dirname "$0")/lib.bash"
term_begin dir_screen "$@"

bbs=$work/bbs
printf '               Archivers and utilities\r\n\r\nPKZ204G.EXE    202574  07-01-92  PKZIP 2.04g archiver, self-extracting\r\n                               | The standard archiver for DOS.\r\n\032' >"$bbs/D1"
mkdir "$bbs/H"
write_dir_list "$bbs/PCB/DIR/DIR.LST" 'C:\D1' 'Archivers and utilities' 'C:\H' 'Held listing'

start_shell
run_in_pane "RETRY_COUNT=1 '$merix' 'C:\\PCB\\MERIX.CFG'"

# No work database yet: the log is read first, and its summary stands on
# row 24 during the pause that ends that phase, in place of the phase's
# title.
summary_row() {
  local got
  got=$(row_of "$screen" 24)
  [[ ${got%"${got##*[! ]}"} == '8 Files with 1 or more Downloads written.' ]] ||
    mismatch "row 24 after the download log is '$got', expected '8 Files with 1 or more Downloads written.'"
}
settle 20 'or more Downloads written' summary_row

rule=$(awk 'BEGIN { r = "▀"; printf "%s %s %s %s", x(13), x(8), x(8), x(48) }
            function x(n,  s) { s = ""; while (n-- > 0) s = s r; return s }')
# Row: the text the row must show (trailing blanks ignored), or a regex
# when it begins with "~".
expected=(
  1 'Scanning work file for Match to: PKZ204G.EXE'
  3 'Filename      Size     Date     File Description'
  4 "$rule"
  5 'PKZ204G.EXE    202574  07-01-92  PKZIP 2.04g archiver, self-extracting'
  6 '                               | The standard archiver for DOS.'
  11 'Last File Action'
  12 'Rewriting: C:\D1.$$$ DOS error [ACCESS DENIED] on file [C:\H] during [OPEN]'
  13 '~^# of Files Left to Match: [0-9]+$'
  14 'Current Dir File: Archivers and utilities'
  15 'Current Conference: Main Board'
  21 'Press <ESC> to Abort'
  22 '~^Elapsed Time : [0-9]+ Seconds$'
  23 '~^Updated \([0-9]+\) Entries in file -> D1 +Total Dir Entries Updated : +[0-9]+$'
  24 'The Sample Board - Dir File Processing.'
  25 '            MERIX Ver 2.2ß - download counts for your file listings'
)
dir_phase_screen() {
  local i n want got
  for ((i = 0; i < ${#expected[@]}; i += 2)); do
    n=${expected[i]} want=${expected[i + 1]}
    got=$(row_of "$screen" "$n")
    got=${got%"${got##*[! ]}"}
    if [[ $want == "~"* ]]; then
      [[ $got =~ ${want#"~"} ]] || mismatch "row $n is '$got', expected to match '${want#"~"}'"
    else
      [[ $got == "$want" ]] || mismatch "row $n is '$got', expected '$want'"
    fi
  done
  # Rows the screen leaves empty between its parts.
  for n in 2 7 8 9 10 16 17 18 19 20; do
    got=$(row_of "$screen" "$n")
    [[ -z ${got// /} ]] || mismatch "row $n should be empty, it shows '$got'"
  done
  [[ $screen == *MARK-1* ]] && mismatch "the shell's text shows through the program's screen"

  # Colours: the heading brown, the rule white, "<ESC>" blinking light red
  # on blue, the banner on blue.
  [[ $(row_of "$colours" 3) =~ ^${sgr}33m ]] || mismatch "the heading is not brown: $(printf '%q' "$(row_of "$colours" 3)")"
  [[ $(row_of "$colours" 4) =~ ^${sgr}97m▀ ]] || mismatch "the rule is not white: $(printf '%q' "$(row_of "$colours" 4)")"
  [[ $(row_of "$colours" 21) =~ ${sgr}5m(${sgr}m)*${sgr}91m(${sgr}m)*${sgr}44m'<ESC>' ]] ||
    mismatch "<ESC> is not blinking light red on blue: $(printf '%q' "$(row_of "$colours" 21)")"
  [[ $(row_of "$colours" 25) =~ ${sgr}44m' '+MERIX ]] || mismatch "the banner is not on blue: $(printf '%q' "$(row_of "$colours" 25)")"
}
settle 20 'DOS error \[ACCESS DENIED\] on file \[C:\\H\]' dir_phase_screen

if finish_run 83 'Program Ended abnormally... Error code 83 returned.' 20; then
  # The reason of the end stays in sight after the run: the error text
  # and the name of the listing that could not be opened, before the end
  # message.
  reason=$(awk '/ C:\\H *$/ { print NR; exit }' <<<"$final")
  ended=$(awk 'index($0, "Program Ended abnormally") { print NR; exit }' <<<"$final")
  if [[ -z $reason ]] || ! ((reason < ended)); then
    fail "the reason of the end (an error text and C:\H) is not shown before the end message after the run"
  fi
fi
[[ -e $bbs/D1.BAK ]] || fail "the first DIR file was not rewritten before the failure"
term_end
