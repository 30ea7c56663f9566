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

# build_arch ARCH [cmake options...]: configures and builds into build/ARCH.
build_arch() {
  local arch="$1"
  shift
  require_toolchain
  cmake -S "$QUILLET_ROOT" -B "$BUILD_ROOT/$arch" \
    -DCMAKE_TOOLCHAIN_FILE="$QUILLET_ROOT/cmake/toolchain-$arch-mingw.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DQUILLET_WINE_LOADER="$WINE_LOADER" "$@" >/dev/null
  cmake --build "$BUILD_ROOT/$arch" -j"$(nproc)"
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

stop_xvfb() {
  if [ -n "${XVFB_PID:-}" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
}
