# Sourced by the CI scripts: `stage <name> <command...>` runs the command and prints how long
# it took and the disk left after it, so a slow run shows which stage grew and a full disk
# which stage filled it. The times are also appended to $ORV_STAGE_LOG when it is set (.ci/run
# prints the table at the end).
disk_free() {
  df -Ph . | awk 'NR == 2 { print $4 }'
}

stage() {
  local name=$1
  shift
  local start=$SECONDS rc=0
  echo "== stage $name"
  "$@" || rc=$?
  local took=$((SECONDS - start)) free
  free=$(disk_free)
  printf '== stage %s: %dm %02ds, %s free%s\n' "$name" $((took / 60)) $((took % 60)) "$free" \
    "$([ $rc -ne 0 ] && echo " (failed, exit $rc)")"
  if [ -n "${ORV_STAGE_LOG:-}" ]; then
    printf '%-22s %4dm %02ds  %6s free%s\n' "$name" $((took / 60)) $((took % 60)) "$free" \
      "$([ $rc -ne 0 ] && echo "  failed")" >> "$ORV_STAGE_LOG"
  fi
  return $rc
}

# prune_build <dir>: under ORV_PRUNE_BUILDS=1 (set by .ci/run) a build tree whose stage is
# done is removed; the compiler cache keeps what a rebuild needs. Only a CMake build tree of
# this checkout is removed (its CMakeCache.txt names this source folder): any other folder of
# that name is left, and said so.
prune_build() {
  [ "${ORV_PRUNE_BUILDS:-0}" = 1 ] && [ -d "$1" ] || return 0
  local source here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
  source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$1/CMakeCache.txt" 2>/dev/null)
  if [ -z "$source" ] || [ "$(cd "$source" 2>/dev/null && pwd -P)" != "$here" ]; then
    echo "== $1 is not a build tree of $here: left as it is"
    return 0
  fi
  rm -rf -- "$1"
}
