#!/usr/bin/env bash
# The logrotate stanza that the README shows, run by logrotate itself on a
# copy of the sample board whose download log grows in three steps with a
# rotation after each of the first two (copytruncate, numbered, the older
# part compressed): with DLLOG_ARCHIVE, the run writes the DIR files and
# the work database that the log in one piece gives.
# Usage: logrotate.sh MERIX_BINARY SOURCE_DIR
set -uo pipefail
merix=$1 src=$2
command -v logrotate >/dev/null 2>&1 || PATH=$PATH:/usr/sbin
command -v logrotate >/dev/null 2>&1 || { echo "logrotate is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MERIX_LOCK_DIR=$work/locks  # the run lock's place, the test's own
mkdir "$MERIX_LOCK_DIR"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

run() {  # board
  MERIX_DRIVE_C=$1 "$merix" 'C:\PCB\MERIX.CFG' </dev/null >"$1.log" 2>&1 || fail "run on $1 ended with $?: $(tail -3 "$1.log")"
}

cp -r "$src/sample/bbs" "$work/whole"
run "$work/whole"

board=$work/rotated
cp -r "$src/sample/bbs" "$board"
log=$board/PCB/MAIN/DOWNLOAD.TXT
lines=$(wc -l <"$src/sample/bbs/PCB/MAIN/DOWNLOAD.TXT")
third=$((lines / 3))
# The stanza as the README shows it, on this board's log.
sed -n '/^# \/etc\/logrotate.d\/bbs$/,/^}$/p' "$src/README.md" | sed "s#/srv/bbs#$board#" >"$work/bbs.conf"
grep -q copytruncate "$work/bbs.conf" || fail "no logrotate stanza found in the README"
chmod 644 "$work/bbs.conf"
head -n "$third" "$src/sample/bbs/PCB/MAIN/DOWNLOAD.TXT" >"$log"
logrotate -f -s "$work/state" "$work/bbs.conf" || fail "logrotate failed"
sed -n "$((third + 1)),$((2 * third))p" "$src/sample/bbs/PCB/MAIN/DOWNLOAD.TXT" >>"$log"
logrotate -f -s "$work/state" "$work/bbs.conf" || fail "logrotate failed"
tail -n +"$((2 * third + 1))" "$src/sample/bbs/PCB/MAIN/DOWNLOAD.TXT" >>"$log"
[[ -f $log.1 && -f $log.2.gz ]] || fail "logrotate left $(ls "$board/PCB/MAIN")"

# The configuration line as the README shows it.
sed -n '/^DLLOG_ARCHIVE /p' "$src/README.md" | head -1 | sed 's/$/\r/' >>"$board/PCB/MERIX.CFG"
grep -q '^DLLOG_ARCHIVE C:' "$board/PCB/MERIX.CFG" || fail "no DLLOG_ARCHIVE line found in the README"
run "$board"
grep -q 'Older part of the log: .*DOWNLOAD.TXT.2.gz' "$board.log" || fail "the log names no older part: $(cat "$board.log")"
for f in PCB/DIR/DIR1 PCB/DIR/DIR2 PCB/DIR/GAMES1 PCB/MERIX.DAT; do
  cmp -s "$work/whole/$f" "$board/$f" || fail "$f differs from the run on the log in one piece"
done
((failed == 0)) && echo "the rotated log counts as the log in one piece"
exit "$failed"
