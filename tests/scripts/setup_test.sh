#!/usr/bin/env bash
# scripts/setup.sh with cmake and the program replaced by recorders: "run" builds the launcher
# and what it needs (not every test and benchmark) and starts it with the arguments given, or
# says why it cannot start without a display; "build" builds everything; "test" runs each test
# once, never on the shell's display. Then .ci/run in a checkout of stand-ins: it removes the
# plain build tree it made, by the name setup.sh used, and no other.
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# Everything below is written inside $work: without a folder of its own the test fails.
if ! work=$(mktemp -d "${TMPDIR:-/tmp}/orv-setup-test.XXXXXX") || [ ! -d "$work" ]; then
  echo "FAIL: cannot make a temporary folder in ${TMPDIR:-/tmp}"
  exit 1
fi
trap 'rm -rf -- "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Recording stand-ins: cmake notes its arguments, the launcher notes its own.
mkdir -p "$work/path" "$work/build/bin"
touch "$work/build/build.ninja"
cat > "$work/path/cmake" <<'STUB'
#!/usr/bin/env bash
echo "cmake $*" >> "$SETUP_TEST_LOG"
STUB
cat > "$work/path/ctest" <<'STUB'
#!/usr/bin/env bash
echo "ctest $* DISPLAY=${DISPLAY:-}" >> "$SETUP_TEST_LOG"
STUB
cat > "$work/path/xvfb-run" <<'STUB'
#!/usr/bin/env bash
echo "xvfb-run $*" >> "$SETUP_TEST_LOG"
STUB
chmod +x "$work/path/ctest" "$work/path/xvfb-run"
cat > "$work/build/bin/Orvantel-Zivizuv" <<'STUB'
#!/usr/bin/env bash
echo "launcher $*" >> "$SETUP_TEST_LOG"
STUB
chmod +x "$work/path/cmake" "$work/build/bin/Orvantel-Zivizuv"
# Every listed package counts as installed: nothing is fetched.
cat > "$work/path/dpkg-query" <<'STUB'
#!/usr/bin/env bash
echo "install ok installed"
STUB
chmod +x "$work/path/dpkg-query"

# run_setup [env options and assignments] command...
run_setup() {
  : > "$work/log"
  (
    export PATH="$work/path:$PATH" SETUP_TEST_LOG="$work/log" BUILD_DIR="$work/build" JOBS=2
    env "$@"
  )
}

run_setup DISPLAY=:99 bash "$root/scripts/setup.sh" run -D2 > "$work/out" 2>&1 || fail "run exited with $?: $(cat "$work/out")"
grep -qx "cmake --build $work/build -j 2 --target Orvantel-Zivizuv" "$work/log" ||
  fail "run built more than the program: $(cat "$work/log")"
grep -qx "launcher -D2" "$work/log" || fail "run did not start the launcher with -D2: $(cat "$work/log")"

if run_setup -u DISPLAY bash "$root/scripts/setup.sh" run > "$work/out" 2>&1; then
  fail "run without a display succeeded"
fi
grep -q "needs a graphical desktop" "$work/out" || fail "no word of the missing display: $(cat "$work/out")"
grep -q "^launcher" "$work/log" && fail "the program was started without a display"

run_setup bash "$root/scripts/setup.sh" build > "$work/out" 2>&1 || fail "build exited with $?"
grep -qx "cmake --build $work/build -j 2" "$work/log" || fail "build did not build everything: $(cat "$work/log")"

# The tests: each once (a failure fails the run), and on the displays run_isolated.sh makes,
# whatever display the shell has.
for display in :0 ""; do
  run_setup DISPLAY="$display" bash "$root/scripts/setup.sh" test > "$work/out" 2>&1 || fail "test exited with $?"
  grep -qx "ctest --test-dir $work/build --output-on-failure -j 2 --timeout 600 DISPLAY=$display" "$work/log" ||
    fail "test with DISPLAY='$display' did not run ctest once for each test: $(cat "$work/log")"
  grep -q "^xvfb-run" "$work/log" && fail "test with DISPLAY='$display' started a shared display: $(cat "$work/log")"
done

# .ci/run in a checkout whose scripts are stand-ins: setup.sh makes the build tree it is asked
# for (a CMake tree of this checkout), the other stages do nothing.
checkout="$work/checkout"
mkdir -p "$checkout/.ci" "$checkout/scripts"
cp "$root/.ci/run" "$checkout/.ci/run"
cp "$root/scripts/stage.sh" "$checkout/scripts/stage.sh"
cat > "$checkout/scripts/setup.sh" <<'STUB'
#!/usr/bin/env bash
here=$(cd "$(dirname "$0")/.." && pwd)
tree=${BUILD_DIR:-$here/build}
mkdir -p "$tree"
echo "CMAKE_HOME_DIRECTORY:INTERNAL=$here" > "$tree/CMakeCache.txt"
STUB
for stub in sanitize.sh fuzz.sh; do printf '#!/usr/bin/env bash
exit 0
' > "$checkout/scripts/$stub"; done
# ci_run [assignments...]: .ci/run there; its output in $work/out.
ci_run() { env -u ORV_KEEP_BUILDS "$@" bash "$checkout/.ci/run" > "$work/out" 2>&1 || fail "ci run ($*) exited with $?: $(cat "$work/out")"; }

mkdir "$checkout/build"
echo "the developer's own" > "$checkout/build/keep"
ci_run BUILD_DIR="$work/elsewhere"
[ -f "$checkout/build/keep" ] || fail "with BUILD_DIR elsewhere, .ci/run removed the checkout's build/"
[ -e "$work/elsewhere" ] && fail "with BUILD_DIR elsewhere, .ci/run kept the tree it built there"
ci_run
[ -f "$checkout/build/keep" ] || fail ".ci/run removed a build/ that was there before it"
rm -rf "$checkout/build"
ci_run
[ -e "$checkout/build" ] && fail ".ci/run kept the build/ it made"
# A folder in the tree's place that is not a build tree of the checkout stays, whoever made it.
mkdir "$work/foreign"
echo "CMAKE_HOME_DIRECTORY:INTERNAL=/somewhere/else" > "$work/foreign/CMakeCache.txt"
( ORV_PRUNE_BUILDS=1; . "$checkout/scripts/stage.sh"; prune_build "$work/foreign" ) > /dev/null
[ -d "$work/foreign" ] || fail "prune_build removed a tree of another checkout"

[ "$failures" -eq 0 ] && echo "setup.sh: all checks passed"
exit "$failures"
