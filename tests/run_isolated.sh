#!/usr/bin/env bash
# Runs one test executable with a private, empty HOME so that settings, databases and
# the save folder never touch the real user's files. The folder is removed afterwards.
# Without a folder of its own nothing is run: the test's fixtures clear folders under HOME.
set -u
tmp=${TMPDIR:-/tmp}
if ! home=$(mktemp -d "$tmp/orv-test-home.XXXXXX" 2>&1) || [ ! -d "$home" ]; then
  echo "run_isolated.sh: cannot make a private HOME in '$tmp' (${home:-mktemp failed}); nothing was run." >&2
  exit 2
fi
chmod 700 "$home"
if ! mkdir "$home/Desktop"; then
  echo "run_isolated.sh: cannot make '$home/Desktop'; nothing was run." >&2
  rm -rf -- "$home"
  exit 2
fi
export HOME="$home"
# The test programs check this name against HOME: a HOME that is not it is replaced by a
# folder of the program's own (tests/private_home.cpp).
export ORV_TEST_PRIVATE_HOME="$home"
export XDG_CONFIG_HOME="$home/.config"
export XDG_DESKTOP_DIR="$home/Desktop"
# The main window checks for a newer release at start: in tests it asks a closed loopback port,
# never the real service.
export ORV_VERSION_SERVICE="${ORV_VERSION_SERVICE:-http://127.0.0.1:1}"
"$@"
rc=$?
rm -rf -- "$home"
exit $rc
