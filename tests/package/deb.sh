#!/usr/bin/env bash
# The install layout and the Debian package of a build:
#   - cmake --install into a scratch prefix puts the binary, the gzipped
#     manual page, the example configuration and bash completion in place;
#   - cpack -G DEB makes merix_VERSION_ARCH.deb with the package's fields,
#     and dpkg-deb -x of it holds the binary (its --version runs), the
#     compressed manual page and the copyright file;
#   - the packaged example configuration runs the sample BBS to a normal end;
#   - the packaged bash completion offers the tools and the switches;
#   - lintian (when installed) reports no error.
#
# Usage: deb.sh BUILD-DIR SOURCE-DIR
set -u
build=$(realpath "${1:?usage: deb.sh BUILD-DIR SOURCE-DIR}")
src=$(realpath "${2:?usage: deb.sh BUILD-DIR SOURCE-DIR}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MERIX_LOCK_DIR=$work/locks  # the run lock's place, the test's own
mkdir "$MERIX_LOCK_DIR"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

version=$(awk -F'[ )]' '/^project\(merix VERSION/ { print $3; exit }' "$src/CMakeLists.txt")
[[ -n $version ]] || fail "no project version in CMakeLists.txt"

# cmake --install
cmake --install "$build" --prefix "$work/prefix" >/dev/null || fail "cmake --install failed"
for f in bin/merix share/man/man1/merix.1.gz share/doc/merix/examples/merix.cfg \
  share/doc/merix/copyright share/bash-completion/completions/merix; do
  [[ -f $work/prefix/$f ]] || fail "cmake --install: no $f"
done

# cpack -G DEB
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1) ||
  { fail "cpack failed:"; cat "$work/cpack.log"; }
arch=$(dpkg --print-architecture)
deb=$work/pkg/merix_${version}_$arch.deb
if [[ ! -f $deb ]]; then
  fail "no $deb; cpack made: $(ls "$work/pkg" 2>/dev/null)"
  exit 1
fi
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == merix ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)', expected $version"
[[ $(field Section) == utils ]] || fail "Section is '$(field Section)'"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer is '$(field Maintainer)'"
[[ $(field Recommends) == *bash-completion* ]] || fail "Recommends is '$(field Recommends)'"
# dpkg-shlibdeps found the C and C++ libraries the binary links.
[[ $(field Depends) =~ libc6\ \(\>=\ [0-9] && $(field Depends) =~ libstdc\+\+6 ]] ||
  fail "Depends is '$(field Depends)'"

root=$work/unpacked
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
[[ -x $root/usr/bin/merix ]] || fail "no executable usr/bin/merix in the package"
got=$("$root/usr/bin/merix" --version) || fail "the packaged merix --version failed"
[[ $got == "MERIX Ver $version"* ]] || fail "the packaged merix --version says '$got'"
man=$root/usr/share/man/man1/merix.1.gz
if gzip -t "$man" 2>/dev/null; then
  zcat "$man" | grep -q '^\.TH MERIX 1' || fail "the packaged manual page is no merix(1)"
  zcat "$man" | cmp -s - "$src/doc/merix.1" || fail "the packaged manual page is not doc/merix.1"
else
  fail "no gzipped manual page usr/share/man/man1/merix.1.gz"
fi
[[ -s $root/usr/share/doc/merix/copyright ]] || fail "no usr/share/doc/merix/copyright"

# The example configuration, as packaged, on a fresh copy of the sample BBS.
cp -r "$src/sample/bbs" "$work/bbs"
cp "$root/usr/share/doc/merix/examples/merix.cfg" "$work/bbs/PCB/MERIX.CFG"
MERIX_DRIVE_C=$work/bbs "$root/usr/bin/merix" 'C:\PCB\MERIX.CFG' </dev/null >"$work/run.log" 2>&1
code=$?
((code == 0)) || { fail "the example configuration ends with $code:"; tail -5 "$work/run.log"; }
grep -q 'Downloaded ->' "$work/bbs/PCB/DIR/DIR1" || fail "the example configuration annotated nothing"

# Bash completion: the words offered after "merix <words>" for the last word.
offers() {
  bash -c 'source "$1"; shift; COMP_WORDS=(merix "$@"); COMP_CWORD=$#; _merix; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$root/usr/share/bash-completion/completions/merix" "$@"
}
while IFS='|' read -r words expected; do
  # shellcheck disable=SC2086  # the words are split on purpose
  got=$(offers $words | sort | tr '\n' ' ')
  [[ $got == "$expected " ]] || fail "completion of 'merix $words' offers '$got', expected '$expected'"
done <<'EOF_CASES'
--s|--show --show-db
--h|--help --html
CFG /N|/NEW /NOTAG
CFG /|/CLEAR /DB /NEW /NOTAG
--html F -|--ice --user= -o
--show F --|--ice --user=
CFG /n|/new /notag
CFG /Cl|/CLEAR
CFG --dry-run=su|--dry-run=summary
CFG --dry-run = |diff full summary
CFG --dry-run = d|diff
--show-db F --format=j|--format=json
CFG --u|--user=
EOF_CASES
(cd "$work" && got=$(offers --show-db un) && [[ $got == unpacked ]]) ||
  fail "completion of a file name after --show-db offers '$(cd "$work" && offers --show-db un)'"

# lintian: no error (warnings are listed).
if command -v lintian >/dev/null 2>&1; then
  lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || { fail "lintian reports errors:"; cat "$work/lintian.log"; }
  grep -E '^[WE]:' "$work/lintian.log"
else
  echo "lintian is not installed: the package is not linted"
fi

if ((failures > 0)); then
  echo "deb.sh: $failures failure(s)"
  exit 1
fi
echo "deb.sh: passed"
