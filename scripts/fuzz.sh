#!/usr/bin/env bash
# Fuzzes the readers of files that come from outside (the FITS reader, the simulated camera's
# folder reader, the TIFF reader, the reading of ASTAP's output, the INDIGO library's reader of
# a server's stream) with clang's libFuzzer, under AddressSanitizer and UBSan.
#   - builds the targets in a build folder of their own (FUZZ_BUILD_DIR, default build-fuzz);
#   - replays every saved input under tests/fuzz/crashes/<target>/ (files that once crashed
#     a reader or exhausted its memory: they must stay fixed);
#   - runs each target for FUZZ_SECONDS (default 8) on the seeds in tests/fuzz/seeds/<target>/,
#     from a fixed random seed (FUZZ_SEED, default 1): the short run walks the same inputs on
#     every machine, only more or fewer of them, so it never fails by chance on a tree that a
#     long run with that seed (and with others) found clean.
# Before a reader changes lands, fuzz it for an hour: FUZZ_SECONDS=3600 FUZZ_SEED=0 (0: a new
# seed each run).
# A failure leaves libFuzzer's reproducer in <build>/fuzz/artifacts/; once the reader is fixed,
# add it to tests/fuzz/crashes/<target>/.
#   scripts/fuzz.sh [build|run]   (default: both)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-8}
seed=${FUZZ_SEED:-1}
jobs=${JOBS:-$(nproc)}
# Every target tests/fuzz/CMakeLists.txt declares.
mapfile -t targets < <(sed -n 's/^orv_add_fuzzer(fuzz_\([A-Za-z0-9_]*\).*/\1/p' "$root/tests/fuzz/CMakeLists.txt")
# shellcheck source=stage.sh
. "$root/scripts/stage.sh"

if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  echo "fuzz.sh: clang with libFuzzer (Debian: clang, libclang-rt-14-dev) is not installed; not fuzzing." >&2
  exit 0
fi

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$build_dir/build.ninja" ]; then
  # -O1 with line tables only, as the sanitizer trees: the readers are fuzzed as well, and the
  # reports still name file and line.
  cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
    -DORV_FUZZ=ON -DORV_BUILD_TESTS=OFF -DORV_BUILD_BENCH=OFF
fi
what=${1:-all}   # build | run | all
if [ "$what" != run ]; then
  stage fuzz-build cmake --build "$build_dir" -j "$jobs" --target "${targets[@]/#/fuzz_}"
fi
[ "$what" = build ] && exit 0

# A reader may take the memory a real image needs, never what a lying header claims.
limits=(-rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=20)
artifacts=$build_dir/fuzz/artifacts
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fuzz_one() {   # <target>: its saved inputs replayed, then fuzzed
  local target=$1 binary saved
  binary=$build_dir/fuzz/fuzz_$target
  saved=("$root/tests/fuzz/crashes/$target"/*)
  if [ -e "${saved[0]}" ]; then
    echo "== $target: replaying ${#saved[@]} saved input(s)"
    "$binary" "${limits[@]}" "${saved[@]}" || return 1
  fi
  echo "== $target: fuzzing for ${seconds}s"
  # New inputs go to a scratch corpus; the committed seeds stay as they are.
  mkdir -p "$work/$target"
  "$binary" "${limits[@]}" -seed="$seed" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts/$target-" "$work/$target" "$root/tests/fuzz/seeds/$target" || return 1
}

fuzz_all() {
  # Called through `stage`, where errexit does not apply: every failure returns explicitly.
  # Each target runs on a core of its own (at most $jobs at once, each fuzzer is one process),
  # its output kept apart and printed in order once all have ended.
  local target failed=0
  for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
      wait -n || true
    done
    ( fuzz_one "$target" > "$work/$target.log" 2>&1; echo $? > "$work/$target.status" ) &
  done
  wait
  for target in "${targets[@]}"; do
    cat "$work/$target.log"
    if [ "$(cat "$work/$target.status" 2>/dev/null)" != 0 ]; then
      echo "== $target: failed" >&2
      failed=1
    fi
  done
  return $failed
}
stage fuzz-run fuzz_all
echo "fuzz.sh: no reader crashed"
