# Helpers shared by the terminal tests (sourced, not run: the name is not
# *.sh, so it is no test of its own). A test calls
#   term_begin NAME "$@"
# with its own name and its two arguments (the program, the source tree):
# it gets a fresh copy of the sample BBS in $work/bbs, its own tmux server,
# and everything is removed again when the script exits.
#
# Runs happen in an interactive shell in an 80 x 25 pane. Each run_in_pane
# clears the pane, writes the marker MARK-n, runs the commands and then
# writes EXIT-n=<code> and DONE-n; the terminal modes before and after go to
# $work/stty-before-n and $work/stty-after-n. finish_run checks what every
# run must leave behind: its exit code, the same terminal modes, the shell's
# screen back with the end message between the marker and the exit code.

# Installs tmux when it is missing and the test runs as root; otherwise
# fails with the apt-get line to run.
ensure_tmux() {
  command -v tmux >/dev/null 2>&1 && return 0
  if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null 2>&1; then
    apt-get install -y tmux >/dev/null || { echo "FAIL: apt-get install -y tmux failed"; exit 1; }
  else
    echo "FAIL: tmux is missing; install it with: sudo apt-get install -y tmux"
    exit 1
  fi
}

term_begin() {
  term_name=$1
  merix=${2:?usage: $term_name.sh PATH-OF-MERIX SOURCE-DIR}
  local src=${3:?usage: $term_name.sh PATH-OF-MERIX SOURCE-DIR}
  [[ -x $merix ]] || { echo "FAIL: $merix is not an executable"; exit 1; }
  merix=$(realpath "$merix")
  [[ -d $src/sample/bbs ]] || { echo "FAIL: no sample BBS in $src/sample/bbs"; exit 1; }

  ensure_tmux

  work=$(mktemp -d)
  socket="merix-$term_name-$$"
  trap term_cleanup EXIT
  cp -r "$src/sample/bbs" "$work/bbs"
  # The run lock's place, the test's own, for the runs in the pane and
  # those the script starts itself.
  export MERIX_LOCK_DIR=$work/locks
  mkdir "$MERIX_LOCK_DIR"
  failures=0
  run_number=0
}

term_cleanup() {
  local socket_path
  socket_path=$(tm display-message -p '#{socket_path}' 2>/dev/null)
  tm kill-server >/dev/null 2>&1
  [[ -n $socket_path ]] && rm -f "$socket_path"
  # A run cut short may still be writing its last files for a moment.
  rm -rf "$work" 2>/dev/null || { sleep 0.5; rm -rf "$work"; }
}

tm() { tmux -L "$socket" -f /dev/null "$@"; }

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The test's verdict: its exit status.
term_end() {
  if ((failures > 0)); then
    echo "$term_name.sh: $failures failure(s)"
    exit 1
  fi
  echo "$term_name.sh: passed"
  exit 0
}

# The pane as text; "-e" adds the attributes as escape sequences.
pane() { tm capture-pane -t merix -p "$@"; }

# The start of an attribute sequence in a pane captured with "-e", for
# patterns such as ${sgr}44m (blue background).
# shellcheck disable=SC2034  # used by the scripts that source this file
sgr=$'\e\\[[0-9;]*'

# Row n (1-25) of a captured pane.
row_of() {
  local -a rows
  mapfile -t rows <<<"$1"
  (($2 >= 1 && $2 <= ${#rows[@]})) && printf '%s\n' "${rows[$2 - 1]}"
  return 0
}

# Polls the pane every 0.1 s until it matches the extended regular
# expression; prints the last pane seen. $1: seconds, $2: regex, $3: "-e"
# to match the pane with its attributes.
wait_for() {
  local tries=$(($1 * 10)) regex=$2 flags=${3:-} text
  while :; do
    text=$(pane ${flags:+"$flags"})
    if [[ $text =~ $regex ]]; then
      printf '%s\n' "$text"
      return 0
    fi
    ((--tries > 0)) || break
    sleep 0.1
  done
  printf '%s\n' "$text"
  return 1
}

# The program draws its screen a frame at a time, and a frame can reach the
# pane in pieces: a capture taken as soon as the text waited for shows may
# hold the rows below it from the frame before, or half drawn. A test that
# reads a screen therefore names a check and waits until one capture
# passes it:
#   settle SECONDS TRIGGER CHECK [-e]
# captures the pane as text ($screen) and with its attributes ($colours)
# until TRIGGER (an extended regex, matched against $colours with "-e",
# else $screen) matches and CHECK, a function that calls mismatch for every
# cell or row that is not as expected, finds nothing. It gives up after
# SECONDS, or once the screen the trigger matched has gone again (the
# program went on), and then reports the mismatches of the last capture
# that the trigger matched as failures, with that pane. The assertions stay
# as strict as they are: they only get more than one capture to hold on.
settle() {
  local seconds=$1 trigger=$2 check=$3 flags=${4:-}
  local end=$((SECONDS + seconds)) seen=0 text last_screen="" last_colours="" m
  local -a last_mismatches=()
  while :; do
    screen=$(pane)
    colours=$(pane -e)
    if [[ $flags == -e ]]; then text=$colours; else text=$screen; fi
    if [[ $text =~ $trigger ]]; then
      seen=1
      mismatches=()
      "$check"
      ((${#mismatches[@]} == 0)) && return 0
      last_screen=$screen last_colours=$colours
      last_mismatches=("${mismatches[@]}")
    elif ((seen)); then
      break
    fi
    ((SECONDS < end)) || break
    sleep 0.1
  done
  if ((!seen)); then
    fail "no screen matched '$trigger' within $seconds s; the pane was:"
    printf '%s\n' "$screen"
  else
    for m in "${last_mismatches[@]}"; do fail "$m"; done
    echo "the pane was:"
    printf '%s\n' "$last_screen"
    screen=$last_screen colours=$last_colours
  fi
  return 1
}

# Notes a difference during a settle check.
mismatch() { mismatches+=("$*"); }

# Runs the command every 0.05 s until it succeeds (0) or $1 seconds have
# gone by (1).
wait_until() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.05
  done
}

# Sets $pid to the program under test as the pane's shell runs it now (its
# child), for the counters the kernel keeps on it: what it has read and
# written, and where it waits. Fails while the shell runs anything else.
# Only builtins: it is also polled in a tight loop.
find_program() {
  pid=""
  read -r pid _ <"/proc/$pane_shell/task/$pane_shell/children"  # one line, no newline
  [[ -n $pid && /proc/$pid/exe -ef $merix ]] || { pid="" && return 1; }
}
# $1: pid, $2: rchar (bytes read) or wchar (bytes written).
io_count() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/io" 2>/dev/null; }
# True while the process sleeps in a timed pause (not in a read or a poll).
pausing() { [[ $(cat "/proc/$1/wchan" 2>/dev/null) == *nanosleep* ]]; }
stopped() {
  local stat
  read -r stat <"/proc/$1/stat" 2>/dev/null || return 1
  stat=${stat##*) }
  [[ ${stat%% *} == T ]]
}

# Bytes typed into the pane that no program has read yet.
unread_input() {
  python3 -c 'import fcntl, os, struct, sys, termios
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
print(struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, bytes(4)))[0])' \
    "$(tm display-message -p -t merix '#{pane_tty}')"
}

# True while process $1 has the file $2 open, has read from it and has
# bytes of it still to read: the offset of the open past 0 and short of
# the file's size $3. Only builtins.
reading_file() {
  local fd key value
  for fd in "/proc/$1/fd/"*; do
    [[ $fd -ef $2 ]] || continue
    while read -r key value; do
      [[ $key == pos: ]] && ((value > 0 && value < $3)) && return 0
    done <"/proc/$1/fdinfo/${fd##*/}" 2>/dev/null
  done
  return 1
}

# Stops the program the pane's shell runs (SIGSTOP; its pid in $pid) while
# it is in the middle of the file $1, trying for $2 seconds: 0 once it is
# stopped there, 1 when it never was (it is left running). A key sent to a
# program stopped there is in its input before it reads on, however slowly
# the machine goes. The file is looked at every few milliseconds, as the
# program may read it in well under a second; the pane's shell must not
# take stopped programs as jobs: "set +m" first.
stop_in_file() {
  local file=$1 end=$((SECONDS + $2)) size idle
  size=$(stat -c %s "$file") || return 1
  exec {idle}<> <(:)  # a pipe nobody writes to: read -t on it is a short pause
  pid=""
  while ((SECONDS < end)); do
    if [[ -n $pid && -e /proc/$pid ]] || find_program && reading_file "$pid" "$file" "$size"; then
      kill -STOP "$pid" 2>/dev/null
      if wait_until 10 stopped "$pid" && reading_file "$pid" "$file" "$size"; then
        exec {idle}<&-
        return 0
      fi
      kill -CONT "$pid" 2>/dev/null
    fi
    read -r -t 0.002 -u "$idle" _ || :
  done
  exec {idle}<&-
  return 1
}

# An interactive shell in an 80 x 25 pane with a clean environment; drive
# C: of the program is the copy of the sample.
start_shell() {
  tm new-session -d -s merix -x 80 -y 25 \
    "env -i PATH=\"$PATH\" HOME=\"$work\" TERM=screen HISTFILE= MERIX_DRIVE_C=\"$work/bbs\" MERIX_LOCK_DIR=\"$work/locks\" bash --norc --noprofile" ||
    { echo "FAIL: tmux cannot start a session"; exit 1; }
  tm set-option -t merix status off >/dev/null
  tm resize-window -t merix -x 80 -y 25 >/dev/null 2>&1
  wait_for 5 '[$#] *$' >/dev/null || { echo "FAIL: the shell in the pane gives no prompt"; exit 1; }
  pane_shell=$(tm display-message -p -t merix '#{pane_pid}')
}

# Runs a command line in the pane's shell between the markers (see the top
# of the file). The line typed only sources a script, so the markers seen
# on the screen are the commands' output, never the typed text.
run_in_pane() {
  run_number=$((run_number + 1))
  local n=$run_number
  cat >"$work/run-$n.sh" <<EOF
cd '$work'
printf '\\033[H\\033[2J'
stty -g >'$work/stty-before-$n'
echo MARK-$n
$1
echo EXIT-$n=\$?
stty -g >'$work/stty-after-$n'
echo DONE-$n
EOF
  tm send-keys -t merix ". '$work/run-$n.sh'" Enter
}

# Waits for the end of the last run and checks it. $1: expected exit code
# (an extended regex such as "82|85" when either is right),
# $2: the end message the program leaves on the shell's screen, $3: seconds
# to wait. The pane after the run is left in $final (not to be called in a
# subshell: its failures must count).
finish_run() {
  local expected=$1 message=$2 seconds=$3 n=$run_number
  if ! final=$(wait_for "$seconds" $'(^|\n)DONE-'"$n"$'(\n|$)'); then
    fail "run $n did not end within $seconds s; the pane was:"
    printf '%s\n' "$final"
    return 1
  fi
  local code
  code=$(awk -v p="EXIT-$n=" 'index($0, p) == 1 { print substr($0, length(p) + 1); exit }' <<<"$final")
  [[ $code =~ ^($expected)$ ]] || fail "run $n ended with exit code '$code', expected $expected"
  if ! cmp -s "$work/stty-before-$n" "$work/stty-after-$n"; then
    fail "run $n: the terminal modes differ after the run: $(cat "$work/stty-before-$n") before, $(cat "$work/stty-after-$n") after"
  fi
  # The shell's screen is back: the marker on top, then the end message,
  # then the exit code.
  local mark end exit_line
  mark=$(awk -v t="MARK-$n" '$0 == t { print NR; exit }' <<<"$final")
  end=$(awk -v t="$message" 'index($0, t) { print NR; exit }' <<<"$final")
  exit_line=$(awk -v p="EXIT-$n=" 'index($0, p) == 1 { print NR; exit }' <<<"$final")
  if [[ $mark != 1 || -z $end || -z $exit_line ]] || ! ((mark < end && end < exit_line)); then
    fail "run $n: the shell's screen with the marker, '$message' and the exit code in that order is not back; the pane was:"
    printf '%s\n' "$final"
  fi
  [[ $final == *"MERIX Ver 2.2ß"* ]] && fail "run $n: the program's screen was left on the terminal"
  return 0
}

# A DIR list file (96-byte records: path 30, 30 unused, description 35,
# 1 unused) with the given path/description pairs.
write_dir_list() {
  local file=$1
  shift
  : >"$file"
  while (($# >= 2)); do
    awk -v p="$1" -v d="$2" 'BEGIN {
      printf "%-30.30s", p; for (i = 0; i < 30; i++) printf "%c", 0
      printf "%-35.35s%c", d, 0 }' >>"$file"
    shift 2
  done
}
