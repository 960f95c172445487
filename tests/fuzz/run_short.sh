#!/usr/bin/env bash
# run_short.sh TARGET SEEDS RUNS: runs a fuzz target over its seed corpus
# (every regression input lives there) and then RUNS generated inputs from
# a fixed seed, in a scratch corpus, so the repository's corpus stays as it
# is. Fails on any crash, sanitizer report, leak or input taking over 10 s.
set -uo pipefail
target="$(realpath "$1")" seeds="$(realpath "$2")" runs="$3"
# Each input gets its own temp directory: a memory file system keeps that cheap.
[ -w /dev/shm ] && export TMPDIR=/dev/shm
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
cd "$work"
"$target" -runs="$runs" -seed=1 -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
  -print_final_stats=1 "$work/corpus" "$seeds" > log 2>&1
status=$?
grep -E "stat::number_of_executed_units|^Done|ERROR|SUMMARY|Test unit written" log
[ "$status" -eq 0 ] || { tail -n 60 log; exit "$status"; }
