# Shared by the scripts: makes sure the Debian packages a command needs are
# installed (apt-get as root, else the exact apt-get line and a stop), and
# builds the program.
set -euo pipefail

MERIX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

need_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    # Another apt run (a second checkout's tests) may hold the lock a while.
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" >/dev/null
  else
    echo "Missing Debian packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

# The next 29 February after now, at noon, as "YYYY-02-29 12:00:00".
next_leap_day_noon() {
  local year now
  year="$(date +%Y)"
  now="$(date +%s)"
  while ! date -d "$year-02-29 12:00:00" >/dev/null 2>&1 ||
    [ "$(date -d "$year-02-29 12:00:00" +%s)" -le "$now" ]; do
    year=$((year + 1))
  done
  echo "$year-02-29 12:00:00"
}

# build DIR [cmake options...]
build() {
  local dir="$1"
  shift
  local generator=()
  command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
  cmake -S "$MERIX_ROOT" -B "$MERIX_ROOT/$dir" "${generator[@]}" "$@" >/dev/null
  cmake --build "$MERIX_ROOT/$dir" --parallel "$(nproc)"
}
