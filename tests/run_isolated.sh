#!/usr/bin/env bash
# Runs one test executable in a private space of its own, removed again however the run ends:
#   - HOME (empty but for Desktop), every XDG folder (config, data, cache, state, runtime,
#     desktop) and TMPDIR inside one folder made here in $TMPDIR, so that settings, databases,
#     the save folder, caches, recently-used lists and the peers' temporary folders never touch
#     the user's;
#   - no session bus (its address names a socket nobody listens on), settings kept in memory,
#     files reached without a virtual-file-system daemon, no accessibility bus: nothing reaches
#     the user's desktop session through D-Bus and no daemon is started for the test;
#   - an X display of its own: a private Xvfb, so that the test's windows, input and screenshots
#     never meet the user's desktop, 1600x1200 at 24 bits unless ORV_TEST_SCREEN names another
#     size (e.g. 1920x1080x24). ORV_TEST_DISPLAY=current runs on $DISPLAY instead (to watch a
#     test); the test's screenshots are then not taken.
# The test program gets SIGKILL should this script be killed; a keeper outside it removes the
# folder once the script, the test program and everything it started have gone. On SIGINT,
# SIGTERM or SIGHUP the test program is ended (SIGTERM, SIGKILL a few seconds later) and the
# folder removed before the script ends with the signal. What the test program leaves running
# when it ends is killed.
# Without a folder of its own nothing is run: the test's fixtures clear folders under HOME.
#   run_isolated.sh PROGRAM ARGS...
set -u
# This script ends (as on SIGTERM, below) when whoever started it goes, a CTest killed by a
# time-out or by SIGKILL too: it runs again in place with that parent-death signal.
if [ "${ORV_ISOLATED_PARENT:-}" != "$PPID" ]; then
  ORV_ISOLATED_PARENT=$PPID exec setpriv --pdeathsig TERM bash "$0" "$@"
fi
unset ORV_ISOLATED_PARENT
tmp=${TMPDIR:-/tmp}
if ! space=$(mktemp -d "$tmp/orv-test.XXXXXX" 2>&1) || [ ! -d "$space" ]; then
  echo "run_isolated.sh: cannot make a private HOME in '$tmp' (${space:-mktemp failed}); nothing was run." >&2
  exit 2
fi
home="$space/home"
xvfb=""
child=""

cleanup() {
  if [ -n "$xvfb" ]; then
    kill -TERM "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    xvfb=""
  fi
  rm -rf -- "$space"
}
trap cleanup EXIT

# The keeper: reads until every holder of descriptor 9 (this script, the test program and what
# it started) has closed it, then removes the folder. It runs in a session of its own and is no
# child of this script, so that neither a Ctrl-C nor a CTest time-out, which kills the test's
# process group and every process descended from it, reaches it.
exec 9> >(exec >/dev/null 2>&1 setsid -f bash -c 'trap "" INT TERM HUP; cat; rm -rf -- "$1"' keeper "$space")

refuse() {
  echo "run_isolated.sh: $*; nothing was run." >&2
  exit 2
}

# The space lets other users through to what a test makes for them (the sshd peer's account
# reaches its home in TMPDIR) and lists nothing; HOME and the runtime folder are the user's alone.
chmod 711 "$space" || refuse "cannot set the mode of '$space'"
mkdir -m 700 "$home" "$home/Desktop" "$space/runtime" || refuse "cannot make the folders of '$space'"
mkdir -m 711 "$space/tmp" || refuse "cannot make '$space/tmp'"

export HOME="$home"
# The test programs check this name against HOME: a HOME that is not it is replaced by a
# folder of the program's own (tests/private_home.cpp).
export ORV_TEST_PRIVATE_HOME="$home"
export XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache"
export XDG_STATE_HOME="$home/.local/state" XDG_DESKTOP_DIR="$home/Desktop" XDG_RUNTIME_DIR="$space/runtime"
export TMPDIR="$space/tmp"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$space/runtime/no-session-bus"
export GSETTINGS_BACKEND=memory GIO_USE_VFS=local GVFS_DISABLE_FUSE=1 NO_AT_BRIDGE=1 GTK_A11Y=none
unset SESSION_MANAGER
# The main window checks for a newer release at start: in tests it asks a closed loopback port,
# never the real service.
export ORV_VERSION_SERVICE="${ORV_VERSION_SERVICE:-http://127.0.0.1:1}"

if [ "${ORV_TEST_DISPLAY:-}" = current ]; then
  [ -n "${DISPLAY:-}" ] || refuse "ORV_TEST_DISPLAY=current, but DISPLAY is not set"
  unset ORV_TEST_OWN_DISPLAY
else
  command -v Xvfb >/dev/null || refuse "Xvfb is missing (Debian package xvfb)"
  screen=${ORV_TEST_SCREEN:-1600x1200x24}
  [[ "$screen" =~ ^[0-9]+x[0-9]+x[0-9]+$ ]] || refuse "ORV_TEST_SCREEN='$screen' is not WIDTHxHEIGHTxDEPTH"
  # Xvfb takes the first free display number itself and writes it once it accepts clients.
  # (It ends, and removes its lock, when this script ends in any way.)
: >"$space/display"
  setpriv --pdeathsig TERM Xvfb -displayfd 3 -screen 0 "$screen" +extension GLX -noreset -nolisten tcp \
    3>"$space/display" >"$space/xvfb.log" 2>&1 9>&- </dev/null &
  xvfb=$!
  number=""
  until read -r number <"$space/display"; do
    kill -0 "$xvfb" 2>/dev/null || { xvfb=""; refuse "Xvfb did not start: $(cat "$space/xvfb.log")"; }
    sleep 0.02
  done
  unset WAYLAND_DISPLAY XAUTHORITY
  export DISPLAY=":$number" ORV_TEST_OWN_DISPLAY=":$number" GDK_BACKEND=x11 LIBGL_ALWAYS_SOFTWARE=1
fi

on_signal() {
  if [ -n "$child" ] && kill -0 "$child" 2>/dev/null; then
    kill -TERM "$child" 2>/dev/null
    for _ in $(seq 200); do
      kill -0 "$child" 2>/dev/null || break
      sleep 0.05
    done
    kill -KILL "$child" 2>/dev/null
    wait "$child" 2>/dev/null
  fi
  cleanup
  trap - EXIT "$1"
  kill -s "$1" $$
}
for signal in INT TERM HUP; do
  # shellcheck disable=SC2064
  trap "on_signal $signal" "$signal"
done

# A test program of the build runs below orv_peer_launcher (beside it in tests/bin): it is
# killed when a signal handed on does not end it or this script goes, and what it leaves
# running is killed after it (the launcher is their subreaper). Another program runs directly.
launcher="$(dirname -- "$1")/orv_peer_launcher"
runner=()
[ -x "$launcher" ] && [ "$(basename -- "$1")" != orv_peer_launcher ] && runner=("$launcher" --test)
# In the background so that a signal to this script is handled at once; the signals a
# background job would ignore are given back to the test program, and so is standard input.
exec 8<&0
setpriv --pdeathsig KILL env --default-signal=INT,QUIT "${runner[@]}" "$@" <&8 8<&- &
child=$!
exec 8<&-
wait "$child"
rc=$?
child=""
exit $rc
