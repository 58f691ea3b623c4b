#!/usr/bin/env bash
# tests/run_isolated.sh gives a test the whole private space (HOME, every XDG folder, TMPDIR,
# no session bus, settings in memory, an X display of its own unless ORV_TEST_DISPLAY=current
# asks for the shell's) and removes it however the run ends: the test program's end, SIGTERM,
# SIGINT, SIGHUP or SIGKILL of the script or of whoever started it, a CTest time-out, the test
# program ending with it. The scripts' own
# tests fail, writing nothing, when TMPDIR is missing; what a test program leaves running is
# ended after it; a TMPDIR whose name holds a space serves
# the sshd peer.
#   isolation_test.sh <test binary folder>
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bin=$(cd "${1:?usage: isolation_test.sh <test binary folder>}" && pwd) || exit 1
if ! work=$(mktemp -d "${TMPDIR:-/tmp}/orv-isolation-test.XXXXXX") || [ ! -d "$work" ]; then
  echo "FAIL: cannot make a temporary folder in ${TMPDIR:-/tmp}"
  exit 1
fi
trap 'rm -rf -- "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
isolated=$root/tests/run_isolated.sh
scratch="$work/tmp"
mkdir "$scratch"

# until_true <what> <command...>: waits for the state (a minute at most, then says so).
until_true() {
  local what=$1
  shift
  for _ in $(seq 3000); do
    "$@" && return 0
    sleep 0.02
  done
  fail "$what"
  return 1
}
empty() { [ -z "$(ls -A "$1")" ]; }

# The space a test sees.
DISPLAY=:4242 TMPDIR="$scratch" bash "$isolated" bash -c 'env > "$0"; xdpyinfo > "$0.display" 2>&1' "$work/env" ||
  fail "run_isolated.sh failed: $(cat "$work/env.display" 2>/dev/null)"
value() { sed -n "s/^$1=//p" "$work/env"; }
home=$(value HOME)
space=${home%/home}
case "$space" in "$scratch"/orv-test.*) ;; *) fail "HOME '$home' is not in a folder of the run's own in TMPDIR" ;; esac
for name in XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME XDG_DESKTOP_DIR XDG_RUNTIME_DIR TMPDIR; do
  case "$(value $name)" in "$space"/*) ;; *) fail "$name='$(value $name)' is outside the private space" ;; esac
done
case "$(value DBUS_SESSION_BUS_ADDRESS)" in "unix:path=$space/"*) ;; *) fail "the session bus is not the run's own: $(value DBUS_SESSION_BUS_ADDRESS)" ;; esac
[ "$(value GSETTINGS_BACKEND)" = memory ] || fail "settings are not kept in memory"
[ "$(value DISPLAY)" != :4242 ] && [ "$(value DISPLAY)" = "$(value ORV_TEST_OWN_DISPLAY)" ] ||
  fail "the test did not get a display of its own: DISPLAY=$(value DISPLAY)"
grep -q "^name of display: *$(value DISPLAY)" "$work/env.display" || fail "its display did not answer: $(cat "$work/env.display")"
empty "$scratch" || fail "run_isolated.sh left $(ls -A "$scratch")"
ORV_TEST_DISPLAY=current DISPLAY=:4242 TMPDIR="$scratch" bash "$isolated" bash -c 'env > "$0"' "$work/env"
[ "$(value DISPLAY)" = :4242 ] && [ -z "$(value ORV_TEST_OWN_DISPLAY)" ] ||
  fail "ORV_TEST_DISPLAY=current did not keep the display: DISPLAY=$(value DISPLAY)"

# Test programs beside the launcher, as in the build's tests/bin: one that waits to be ended,
# one that leaves a daemon running when it ends.
fake_bin="$work/bin"
mkdir "$fake_bin"
ln -s "$bin/orv_peer_launcher" "$fake_bin/orv_peer_launcher"
cat > "$fake_bin/waits" <<'PROGRAM'
#!/usr/bin/env bash
touch "$TMPDIR/made" "$HOME/made"
echo $$ > "$1.new"
mv "$1.new" "$1"
exec sleep 1000
PROGRAM
cat > "$fake_bin/leaves_a_daemon" <<'PROGRAM'
#!/usr/bin/env bash
setsid sleep 1001 > /dev/null 2>&1 < /dev/null &
echo $! > "$1"
PROGRAM
chmod +x "$fake_bin/waits" "$fake_bin/leaves_a_daemon"
TMPDIR="$scratch" bash "$isolated" "$fake_bin/leaves_a_daemon" "$work/daemon" || fail "leaves_a_daemon failed"
daemon=$(cat "$work/daemon")
until_true "the daemon $daemon the test program left still runs" bash -c "! kill -0 $daemon 2>/dev/null"

# However the run ends, the folder goes and so does the test program. The program writes its
# pid into the space and waits; the script is then signalled.
for signal in TERM INT HUP KILL; do
  rm -f "$work/pid"
  # (A background job of a script ignores SIGINT: the script is given it back.)
  env --default-signal=INT TMPDIR="$scratch" bash "$isolated" "$fake_bin/waits" "$work/pid" &
  script=$!
  until_true "the test program did not start ($signal)" test -s "$work/pid" || continue
  program=$(cat "$work/pid")
  kill -s "$signal" "$script"
  wait "$script"
  rc=$?
  [ "$rc" -eq $((128 + $(kill -l "$signal"))) ] || fail "after SIG$signal the script exited with $rc"
  until_true "after SIG$signal the test program $program still runs" bash -c "! kill -0 $program 2>/dev/null"
  until_true "after SIG$signal the space stayed: $(ls -A "$scratch")" empty "$scratch"
done

# Whoever started the script (CTest) killed: the run ends all the same.
rm -f "$work/pid"
TMPDIR="$scratch" bash -c 'bash "$0" "$1" "$2" & wait' "$isolated" "$fake_bin/waits" "$work/pid" &
starter=$!
if until_true "the test program did not start (its starter killed)" test -s "$work/pid"; then
  program=$(cat "$work/pid")
  kill -KILL "$starter"
  wait "$starter" 2>/dev/null
  until_true "with its starter killed the test program $program still runs" bash -c "! kill -0 $program 2>/dev/null"
  until_true "with its starter killed the space stayed: $(ls -A "$scratch")" empty "$scratch"
fi

# A CTest time-out kills the test's process group and every process descended from it: the
# space goes all the same. (The time limit is the state under test: the program never ends.)
rm -f "$work/pid"
ctest_dir="$work/ctest"
mkdir "$ctest_dir"
cat > "$ctest_dir/CTestTestfile.cmake" <<TESTS
add_test(times_out "$isolated" "$fake_bin/waits" "$work/pid")
set_tests_properties(times_out PROPERTIES TIMEOUT 3 ENVIRONMENT "TMPDIR=$scratch")
TESTS
ctest --test-dir "$ctest_dir" > "$work/out" 2>&1
grep -q 'Timeout' "$work/out" || fail "the CTest run did not time out: $(tail -5 "$work/out")"
if [ -s "$work/pid" ]; then
  program=$(cat "$work/pid")
  until_true "after a CTest time-out the test program $program still runs" bash -c "! kill -0 $program 2>/dev/null"
fi
until_true "after a CTest time-out the space stayed: $(ls -A "$scratch")" empty "$scratch"

# The test program's own status is the script's.
TMPDIR="$scratch" bash "$isolated" bash -c 'exit 7'
rc=$?
[ "$rc" -eq 7 ] || fail "a test program's status 7 came back as $rc"

# A TMPDIR whose name holds a space: the sshd peer makes its keys and account there.
spaced="$work/a folder with space"
mkdir "$spaced"
TMPDIR="$spaced" bash "$isolated" "$bin/peers_sshd_peer_safety_test" > "$work/out" 2>&1 ||
  fail "the sshd peer in a TMPDIR with a space: $(tail -20 "$work/out")"
grep -q '^\[  PASSED  \]' "$work/out" && ! grep -q '^\[  SKIPPED \]' "$work/out" ||
  fail "the sshd peer's tests did not all run: $(tail -20 "$work/out")"
empty "$spaced" || fail "the sshd peer's run left $(ls -A "$spaced")"

# Without a TMPDIR to work in, each script's test fails and writes nothing outside it.
missing="$work/missing"
for script in setup_test.sh folder_graph_test.sh names_test.sh; do
  if TMPDIR="$missing" bash "$root/tests/scripts/$script" > "$work/out" 2>&1; then
    fail "$script passed without a TMPDIR: $(tail -3 "$work/out")"
  fi
  grep -q "cannot make a temporary folder" "$work/out" || fail "$script did not say why it failed: $(tail -3 "$work/out")"
done
for written in /tree /path /build /log "$missing"; do
  [ -e "$written" ] && fail "a script's test without a TMPDIR wrote $written"
done
if TMPDIR="$missing" bash "$isolated" true > "$work/out" 2>&1; then
  fail "run_isolated.sh ran without a TMPDIR"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "isolation: all checks passed"
