# Shared by the run and test commands: where things are, which Wine runs the
# program here, and the build.
QUILLET_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_ROOT="${QUILLET_BUILD_DIR:-$QUILLET_ROOT/build}"

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

require_toolchain() {
  local tool
  for tool in i686-w64-mingw32-g++-posix x86_64-w64-mingw32-g++-posix i686-w64-mingw32-windres \
              wine cmake Xvfb wixl msiinfo; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "error: '$tool' is missing. Run scripts/install-deps.sh (or the README's commands) first." >&2
      exit 1
    fi
  done
}

# Quillet ships as a 32-bit program. Some kernels (paravirtualised ones among
# them) cannot execute 32-bit code at all, so 32-bit Wine cannot start; there
# the same sources are built for x86-64 and run under 64-bit Wine instead.
# Sets RUN_ARCH, WINE_LOADER and WINEARCH.
detect_wine_arch() {
  if [ -z "${QUILLET_RUN_ARCH:-}" ] && /usr/lib/wine/wine --version >/dev/null 2>&1; then
    RUN_ARCH=i686
  else
    RUN_ARCH="${QUILLET_RUN_ARCH:-x86_64}"
  fi
  if [ "$RUN_ARCH" = i686 ]; then
    WINE_LOADER=/usr/lib/wine/wine
    export WINEARCH=win32
  else
    WINE_LOADER=/usr/lib/wine/wine64
    export WINEARCH=win64
  fi
}

# configure_arch ARCH [cmake options...]: configures build/ARCH.
configure_arch() {
  local arch="$1"
  shift
  require_toolchain
  cmake -S "$QUILLET_ROOT" -B "$BUILD_ROOT/$arch" \
    -DCMAKE_TOOLCHAIN_FILE="$QUILLET_ROOT/cmake/toolchain-$arch-mingw.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DQUILLET_WINE_LOADER="$WINE_LOADER" "$@" >/dev/null
}

# build_arch ARCH [cmake options...]: configures and builds everything into
# build/ARCH.
build_arch() {
  configure_arch "$@"
  cmake --build "$BUILD_ROOT/$1" -j"$(nproc)"
}

# Starts Xvfb on a free display when there is none; sets DISPLAY and XVFB_PID.
start_xvfb_if_needed() {
  XVFB_PID=""
  [ -n "${DISPLAY:-}" ] && return 0
  local fifo
  fifo="$(mktemp -u)"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  local display
  read -r display <"$fifo"
  rm -f "$fifo"
  export DISPLAY=":$display"
}

# run_without_network COMMAND...: runs COMMAND in a network namespace of its
# own in which only loopback is up, so that nothing it starts can reach past
# this machine, not even for a name lookup. An unprivileged user namespace
# serves where a plain one is refused.
run_without_network() {
  local how
  for how in "unshare -n" "unshare -rn"; do
    if $how true 2>/dev/null; then
      $how sh -c 'ip link set lo up && exec "$@"' isolated "$@"
      return
    fi
  done
  echo "error: cannot run without a network here (unshare -n is refused)" >&2
  return 1
}

stop_xvfb() {
  if [ -n "${XVFB_PID:-}" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
}

# The command to see what is on a virtual display: a picture of its screen.
screen_picture_command() {
  echo "import -window root -display $DISPLAY screen.png"
}

# runs_windowless ARGUMENTS...: true when Quillet reads an input and an output
# path from these arguments (the word after a switch beginning with i, and the
# word after one beginning with o), so that it converts without a window.
runs_windowless() {
  local pending="" input="" output="" arg
  for arg in "$@"; do
    case "$pending" in
      i) [ -n "$arg" ] && input=1; pending=""; continue ;;
      o) [ -n "$arg" ] && output=1; pending=""; continue ;;
    esac
    case "${arg#[-/]}" in
      i*) pending=i ;;
      o*) pending=o ;;
    esac
  done
  [ -n "$input" ] && [ -n "$output" ]
}

# run_with_time_limit SECONDS PICTURE_FOLDER COMMAND...: runs COMMAND, a Wine
# program of $WINEPREFIX, and returns its exit code. A message box on a
# virtual display waits for ever, since nobody sees it: a run still going
# after SECONDS (0: no limit) leaves a picture of the screen in
# PICTURE_FOLDER, says where, ends every program of the prefix and returns 124.
run_with_time_limit() {
  local limit="$1" folder="$2"
  shift 2
  local status=0
  if [ "$limit" -eq 0 ]; then
    "$@" || status=$?
    return $status
  fi
  "$@" &
  local pid=$! tick
  for ((tick = 0; tick < limit * 10; tick++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid" || status=$?
    return $status
  fi
  local picture
  picture="$(mktemp --suffix=.png "$folder/screen-XXXXXX")"
  echo "error: the program still runs after $limit s, waiting for an answer nobody can give on the virtual display $DISPLAY" >&2
  if import -window root -display "$DISPLAY" "$picture" 2>/dev/null; then
    echo "       what it shows: $picture" >&2
  else
    rm -f "$picture"
    echo "       (no picture: import could not read the display)" >&2
  fi
  echo "       ending it (wineserver -k in $WINEPREFIX)" >&2
  wineserver -k 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  return 124
}
