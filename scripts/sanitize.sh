#!/usr/bin/env bash
# Sanitizer stage of CI: the whole test suite built with AddressSanitizer + UndefinedBehavior-
# Sanitizer (build-asan/), and the threaded tests without a window built with ThreadSanitizer
# (build-tsan/). Any sanitizer report fails its test, and so the stage.
#   scripts/sanitize.sh [asan|tsan]   (default: both)
#   scripts/sanitize.sh asan-build|asan-tests|tsan-build|tsan-tests   (one half of a stage:
#   .ci/run builds the next tree while the tests of the last one run)
#   scripts/sanitize.sh asan-program   (the program alone with AddressSanitizer + UndefinedBehavior-
#   Sanitizer, no tests, in build-asan-prog/: the tree scripts/monkey.py runs on; not part of CI)
# JOBS (default: all cores) may be set in the environment.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${JOBS:-$(nproc)}
what=${1:-all}
# shellcheck source=stage.sh
. "$root/scripts/stage.sh"

# ThreadSanitizer runs every test without a window (ctest label "gui" marks those that need
# one): the capture, save, timer, socket, settings and crash-report tests start threads of
# their own, and the rest cost little. Of the window tests it runs those labelled "tsan" (the
# window's driver calls while a camera streams). The two slow-link tests (label "slow_link")
# spend three and a half minutes each waiting on a throttled link, which alone would set the
# length of the stage: the camera thread's wait for an image, its stop and the link's byte
# count are run under ThreadSanitizer by the other INDI camera tests, so these two run in the
# plain and AddressSanitizer suites only.
tsan_select=(-LE 'gui|slow_link')
tsan_window_select=(-L tsan)
asan_dir=$root/build-asan
tsan_dir=$root/build-tsan
asan_program_dir=$root/build-asan-prog

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

configure() {   # <build dir> <sanitizers> [cmake arguments...]
  # -O1 with line tables only: half the compile time of -O2 -g, and the reports still name
  # file and line. Sources in unity batches (cmake/OrvUnity.cmake): a quarter less again.
  local dir=$1 sanitizers=$2
  shift 2
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DORV_SANITIZE="$sanitizers" -DORV_BUILD_BENCH=OFF -DORV_UNITY=ON "${launcher[@]}" "$@" >/dev/null
}

# The AddressSanitizer tree is compiled by clang where its sanitizer runtimes are installed
# (Debian: clang, libclang-rt-14-dev): it builds that tree in about a quarter less processor
# time than GCC, and it checks the same. The plain tree stays GCC's, so both compilers see
# every source. ThreadSanitizer stays on GCC: clang's reports races inside the OpenMP runtime
# the RAW decoder loads, which is not instrumented.
asan_compiler=()
if command -v clang++ >/dev/null && ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.asan-x86_64.a >/dev/null 2>&1; then
  asan_compiler=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
fi

run_ctest() {   # <build dir> <ctest arguments...>
  local dir=$1
  shift
  # As in setup.sh: each test runs once, on a display and in a private space of its own
  # (tests/run_isolated.sh), never on the user's desktop.
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 "$@"
}

asan_build() {
  configure "$asan_dir" address,undefined "${asan_compiler[@]}"
  stage asan-build cmake --build "$asan_dir" -j "$jobs"
}

asan_program_build() {
  configure "$asan_program_dir" address,undefined "${asan_compiler[@]}" -DORV_BUILD_TESTS=OFF
  stage asan-program-build cmake --build "$asan_program_dir" -j "$jobs"
}

asan_tests() {
  # The program's crash handler owns the fatal signals (its tests check the reports it writes).
  # Leaks of the libraries themselves at exit (toolkit, fonts, GL driver, D-Bus) are theirs,
  # named in the suppression file; anything of ours still fails.
  ASAN_OPTIONS=allow_user_segv_handler=1:detect_leaks=1:detect_stack_use_after_return=0:check_initialization_order=1:strict_init_order=1 \
  LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    stage asan-tests run_ctest "$asan_dir"
  prune_build "$asan_dir"
}

tsan_build() {
  configure "$tsan_dir" thread
  # Only the executables of the selected tests: each test is built by the target of its name.
  local targets
  targets=$( (ctest --test-dir "$tsan_dir" -N "${tsan_select[@]}"; ctest --test-dir "$tsan_dir" -N "${tsan_window_select[@]}") |
    sed -n 's/^ *Test *#[0-9]*: //p' | sort -u)
  # shellcheck disable=SC2086
  stage tsan-build cmake --build "$tsan_dir" -j "$jobs" --target $targets
}

tsan_tests() {
  # The tests without a window and the window tests run at the same time, each ctest with its
  # own options: each set ends on one long test (the longest window test alone takes most of
  # its set's time), so one after the other the processors would wait twice. The window tests'
  # output is shown once both have ended, so the two do not interleave.
  local window_log rc=0 window_rc=0 window_pid
  window_log=$(mktemp)
  # The toolkit, the X libraries and the GL driver are not instrumented: the C-library calls
  # they make (locks, string and memory calls) are not reported; every access of our own code
  # still is.
  OPENCV_FOR_THREADS_NUM=1 LIBGL_ALWAYS_SOFTWARE=1 \
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=0:ignore_noninstrumented_modules=1:suppressions=$root/scripts/tsan.supp \
    stage tsan-window-tests run_ctest "$tsan_dir" "${tsan_window_select[@]}" > "$window_log" 2>&1 &
  window_pid=$!
  # OpenCV's own thread pool is not instrumented: one thread, so its work runs on ours (the
  # tests take the count from this variable under TSan, tests/opencv_thread_count.cpp).
  OPENCV_FOR_THREADS_NUM=1 \
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=0:suppressions=$root/scripts/tsan.supp \
    stage tsan-tests run_ctest "$tsan_dir" "${tsan_select[@]}" || rc=$?
  wait "$window_pid" || window_rc=$?
  cat "$window_log"
  rm -f "$window_log"
  [ $rc -eq 0 ] && [ $window_rc -eq 0 ] || return 1
  prune_build "$tsan_dir"
}

case "$what" in
  asan) asan_build; asan_tests ;;
  tsan) tsan_build; tsan_tests ;;
  all)  asan_build; asan_tests; tsan_build; tsan_tests ;;
  asan-build) asan_build ;;
  asan-tests) asan_tests ;;
  tsan-build) tsan_build ;;
  tsan-tests) tsan_tests ;;
  asan-program) asan_program_build ;;
  *) echo "usage: $0 [asan|tsan|asan-build|asan-tests|tsan-build|tsan-tests|asan-program]" >&2; exit 2 ;;
esac
