#!/usr/bin/env bash
# One entry point for setting up, building, running and testing Orvantel Zivizuv on Debian 12.
#   scripts/setup.sh run    install what is missing, build the program, start it through its launcher
#   scripts/setup.sh test   install what is missing, build everything, run every test once, each on an
#                           X display of its own (a private Xvfb; ORV_TEST_DISPLAY=current: on $DISPLAY)
#   scripts/setup.sh build  install what is missing and build everything
# BUILD_DIR (default: build) and JOBS (default: all cores) may be set in the environment.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}
jobs=${JOBS:-$(nproc)}

install_missing() {
  local wanted missing=()
  wanted=$(grep -v '^\s*#' "$root/scripts/packages.txt" | grep -v '^\s*$')
  for pkg in $wanted; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing Debian packages: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
}

# build [target]: everything, or only the named target and what it needs.
build() {
  install_missing
  if [ ! -f "$build_dir/build.ninja" ]; then
    # The compiler cache (installed with the packages, used wherever it is there) makes a
    # rebuild after a pull take seconds, and the builds of a later CI run on the same machine
    # about a minute each.
    local launcher=()
    if command -v ccache >/dev/null; then
      launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
  fi
  cmake --build "$build_dir" -j "$jobs" ${1:+--target "$1"}
}

run_program() {
  # The launcher needs the main binary, which brings its font, catalogue and sample frames:
  # no tests or benchmarks are built for a run.
  build Orvantel-Zivizuv
  if [ -z "${DISPLAY:-}" ]; then
    echo "The program needs a graphical desktop: DISPLAY is not set (without one GTK reports" \
         "'Unable to initialize GTK+' and the program ends)." >&2
    exit 1
  fi
  exec "$build_dir/bin/Orvantel-Zivizuv" "$@"
}

run_tests() {
  build
  # Each test runs once: a failure fails the run. tests/run_isolated.sh gives every test its
  # own private space and X display (a private Xvfb; Mesa's software renderer serves OpenGL),
  # whatever display this shell has.
  ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" --timeout 600
}

case "${1:-}" in
  run)   shift; run_program "$@" ;;
  test)  run_tests ;;
  build) build ;;
  deps)  install_missing ;;
  *) echo "usage: $0 run|test|build|deps" >&2; exit 2 ;;
esac
