#!/usr/bin/env bash
# A test program never touches the HOME it was started with: started by hand, with a user's
# settings and captures in that HOME, it runs in a HOME of its own and leaves theirs exactly
# as they were; and neither it nor run_isolated.sh runs anything when no private HOME can be
# made (TMPDIR unwritable), saying why.
#   private_home_test.sh <test binary folder>
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bin=${1:?usage: private_home_test.sh <test binary folder>}
if ! work=$(mktemp -d "${TMPDIR:-/tmp}/orv-private-home-test.XXXXXX"); then
  echo "cannot make a temporary folder in ${TMPDIR:-/tmp}" >&2
  exit 1
fi
trap 'rm -rf -- "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A user's HOME: settings, a database and a night's captures.
user_home="$work/user"
mkdir -p "$user_home/.Orvantel" "$user_home/Desktop/Orvantel DATA/2026-12-28/Jupiter"
printf '[General]\nfont_size=2\nsave_path=%s/Desktop/Orvantel DATA\n' "$user_home" > "$user_home/.Orvantel/main_settings.conf"
head -c 4096 /dev/urandom > "$user_home/.Orvantel/profiles.db"
head -c 65536 /dev/urandom > "$user_home/Desktop/Orvantel DATA/2026-12-28/Jupiter/22_14_07.ser"
printf 'Zivizuv Started\n' > "$user_home/Desktop/Orvantel DATA/2026-12-28/Jupiter/22_14_07.ser.txt"
listing() { (cd "$user_home" && find . -printf '%y %m %s %p\n' | sort && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
before=$(listing)
# The test programs' own folders go here, so that any left behind is seen.
scratch="$work/tmp"
mkdir "$scratch"

# run_by_hand <binary> <gtest filter>: as a user would start it from a shell.
run_by_hand() {
  env -u ORV_TEST_PRIVATE_HOME -u XDG_CONFIG_HOME HOME="$user_home" XDG_DESKTOP_DIR="$user_home/Desktop" \
    TMPDIR="$scratch" "$bin/$1" --gtest_filter="$2" > "$work/out" 2>&1 || return 1
  # A test that skipped (no display) would prove nothing.
  grep -q '^\[       OK \]' "$work/out" && ! grep -q '^\[  SKIPPED \]' "$work/out"
}
run_by_hand app_settings_files_test 'SettingsFiles.*' || fail "app_settings_files_test by hand: $(tail -5 "$work/out")"
run_by_hand mainwindow_frame_test 'Frame_Test.FirstStart*' || fail "mainwindow_frame_test by hand: $(tail -5 "$work/out")"
[ "$(listing)" = "$before" ] || fail "the HOME the tests were started with changed: $(diff <(echo "$before") <(listing))"
[ -z "$(ls -A "$scratch")" ] || fail "a test program left its folder: $(ls -A "$scratch")"

# No private HOME to be had: nothing runs, and the reason is given.
unwritable="$work/not-a-folder"
touch "$unwritable"
env -u ORV_TEST_PRIVATE_HOME HOME="$user_home" TMPDIR="$unwritable" "$bin/app_settings_files_test" > "$work/out" 2>&1
rc=$?
[ "$rc" -eq 2 ] || fail "a test program without a private HOME exited with $rc"
grep -q "needs a private HOME" "$work/out" || fail "a test program without a private HOME did not say why: $(cat "$work/out")"
grep -q "RUN" "$work/out" && fail "a test program without a private HOME ran tests"

TMPDIR="$unwritable" bash "$root/tests/run_isolated.sh" touch "$work/ran" > "$work/out" 2>&1
rc=$?
[ "$rc" -eq 2 ] || fail "run_isolated.sh without a private HOME exited with $rc"
grep -q "cannot make a private HOME" "$work/out" || fail "run_isolated.sh did not say why: $(cat "$work/out")"
[ -e "$work/ran" ] && fail "run_isolated.sh ran the test without a private HOME"
[ "$(listing)" = "$before" ] || fail "the user's HOME changed"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "private HOME: all checks passed"
