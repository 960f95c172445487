#!/usr/bin/env bash
# Aborting on a real terminal (tmux, 80 x 25): ESC while the download log
# is read ends the run with 86, ESC while DIR files are rewritten with 82
# (or 85 between two files), Ctrl-C there as ESC; "Program Aborted!" is
# shown, the DIR file stays as it was, no temporary file is left, and the
# terminal and the shell's screen are back.
#
# Usage: abort.sh PATH-OF-MERIX SOURCE-DIR
set -u
source "$(dirname "$0")/lib.bash"
term_begin abort "$@"

bbs=$work/bbs
dirs=$bbs/PCB/DIR
config='C:\PCB\MERIX.CFG'

# A plain run (no terminal) makes the work database from the sample's log,
# so that the runs below go straight to the DIR files.
MERIX_DRIVE_C=$bbs "$merix" "$config" </dev/null >"$work/plain.log" 2>&1 ||
  { echo "FAIL: the first run failed: $(cat "$work/plain.log")"; exit 1; }

# A long listing, 200,000 entries of files the work database does not
# hold, named 60 times in the conference's DIR list: the DIR phase reads
# for seconds, and as nothing is annotated each copy is thrown away at the
# end of its file, so nearly all of that time is spent inside a file.
awk 'BEGIN {
  printf "               A long listing\r\n\r\n"
  for (i = 0; i < 200000; i++)
    printf "%-12s%9d  07-01-92  Entry number %d\r\n", sprintf("F%07d.ZIP", i), 1000 + i, i
  printf "%c", 26 }' >"$dirs/BIG"
list=()
for ((i = 0; i < 60; i++)); do list+=('C:\PCB\DIR\BIG' "Long listing $i"); done
write_dir_list "$dirs/DIR.LST" "${list[@]}"
cp -p "$dirs/BIG" "$work/BIG.before"

start_shell

# The reason of the end stays in sight: "Program Aborted!" on the shell's
# screen, after the marker and before the end message.
aborted_shown() {
  local mark aborted end
  mark=$(awk -v t="MARK-$run_number" '$0 == t { print NR; exit }' <<<"$final")
  aborted=$(awk 'index($0, "Program Aborted!") { print NR; exit }' <<<"$final")
  end=$(awk 'index($0, "Program Ended abnormally") { print NR; exit }' <<<"$final")
  if [[ -z $aborted || -z $end ]] || ! ((mark < aborted && aborted < end)); then
    fail "$1: 'Program Aborted!' is not shown before the end message after the run; the pane was:"
    printf '%s\n' "$final"
  fi
}

# Presses a key (tmux key name) once the DIR phase shows its heading, then
# checks the end of the run and that the listing is as it was.
abort_dir_phase() {
  local key=$1 what=$2
  run_in_pane "'$merix' '$config'"
  if ! screen=$(wait_for 20 $'\nFilename      Size     Date     File Description'); then
    fail "$what: the DIR-phase screen never appeared; the pane was:"
    printf '%s\n' "$screen"
    return
  fi
  tm send-keys -t merix "$key"
  finish_run '82|85' 'Program Ended abnormally... Error code 8' 20 && aborted_shown "$what"
  cmp -s "$work/BIG.before" "$dirs/BIG" || fail "$what: the DIR file was changed"
  compgen -G "$dirs/*.\$\$\$" >/dev/null && fail "$what: a temporary file was left: $(echo "$dirs"/*.\$\$\$)"
}

abort_dir_phase Escape 'ESC in the DIR phase'
abort_dir_phase C-c 'Ctrl-C in the DIR phase'

# ESC while a long download log is read (/NEW reads it whatever the date):
# a few real lines, then 2 GiB of a sparse file, NUL bytes read as lines of
# 80 characters, which take the program seconds however fast it counts. A
# busy machine may still look at the pane too late: so the program is
# stopped in the middle of the log, the key sent, and the program let go on
# only once the key waits in its input; the reading loop takes it at its
# next look at the keyboard.
log=$bbs/PCB/MAIN/DOWNLOAD.TXT
awk 'BEGIN { for (i = 0; i < 1000; i++)
  printf "(D),JOHN SMITH,12-01-1992,10:%02d,PKZ204G.EXE,Z,0,2400\r\n", i % 60 }' >"$log"
truncate -s 2G "$log"
key_waits() { (($(unread_input) > 0)); }
# Held to one processor, the run parses the log on its own thread: slower
# than on every core, so that it is met in the middle of the log also when
# the machine is too busy to look often.
cpu=$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//')
run_in_pane "set +m; taskset -c $cpu '$merix' '$config' /NEW"
# Stopped in the log, the program shows the phase's screen at the latest
# once it has gone on for a moment (frames are drawn a few times a second).
held=0 pid="" screen=""
for ((try = 0; try < 5 && !held; try++)); do
  stop_in_file "$log" 30 || break
  if screen=$(wait_for 3 'Please Standby|\[ Status \]'); then held=1; else kill -CONT "$pid"; fi
done
if ((held)); then
  tm send-keys -t merix Escape
  wait_until 20 key_waits || fail "the ESC key never reached the program's input"
elif [[ -n ${screen:-} ]]; then
  fail "the screen of the download phase never appeared; the pane was:"
  printf '%s\n' "$screen"
else
  fail "the program was never seen in the middle of the download log"
fi
[[ -n $pid ]] && kill -CONT "$pid" 2>/dev/null
finish_run 86 'Program Ended abnormally... Error code 86 returned.' 30 && aborted_shown 'ESC in the download phase'
term_end
