#!/usr/bin/env bash
# scripts/folder_graph.py on a small tree of its own: an include that climbs a layer (by the
# source root or beside the file), in a sub-folder that is a layer of its own, is named with
# file:line and fails; includes of the same or a lower layer, of system headers and of names
# not in the tree pass. Then on the program's own tree, where no include may climb.
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
script=$root/scripts/folder_graph.py
work=$(mktemp -d "${TMPDIR:-/tmp}/orv-folder-graph-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

tree=$work/tree
mkdir -p "$tree/base/sub" "$tree/base/inner" "$tree/top" "$tree/tests"
cat > "$tree/CMakeLists.txt" <<'CMAKE'
set(ORV_SOURCE_DIRS
  base
  base/sub   # a layer inside a folder
  top
)
CMAKE
printf '#pragma once\n' > "$tree/top/top.h"
printf '#pragma once\n' > "$tree/base/sub/sub.h"
printf '#pragma once\n' > "$tree/base/inner/inner.h"
cat > "$tree/base/low.h" <<'SRC'
#pragma once
#include <vector>
#include "inner/inner.h"
#include "not/in/the/tree.h"
SRC
cat > "$tree/base/sub/sub.cpp" <<'SRC'
#include "sub.h"
#include "base/low.h"
SRC
cat > "$tree/top/top.cpp" <<'SRC'
#include "top.h"
#include "base/sub/sub.h"
#include "../base/low.h"
SRC
# The tests are not layered.
printf '#include "top/top.h"\n' > "$tree/tests/t.cpp"

out=$(python3 "$script" "$tree" 2>&1)
rc=$?
[ $rc -eq 0 ] || fail "a tree without climbs: exit $rc, output: $out"
echo "$out" | grep -qx 'top: base base/sub' || fail "the graph of top: $out"
echo "$out" | grep -qx 'base/sub: base' || fail "the graph of base/sub: $out"
echo "$out" | grep -qx 'No include climbs a layer.' || fail "no climb reported: $out"

# Three climbs: by the source root, beside the file, and into a sub-folder's own layer.
cat >> "$tree/base/low.h" <<'SRC'
#include "top/top.h"
SRC
printf '#include "../../top/top.h"\n' >> "$tree/base/sub/sub.cpp"
printf '#pragma once\n#include "../sub/sub.h"\n' > "$tree/base/inner/inner.h"
out=$(python3 "$script" "$tree" 2>&1)
rc=$?
[ $rc -eq 1 ] || fail "a tree with climbs: exit $rc, output: $out"
echo "$out" | grep -q '^3 include(s) climb a layer:$' || fail "the count of climbs: $out"
echo "$out" | grep -qF 'base/low.h:5: base includes top ("top/top.h")' || fail "the climb by the root: $out"
echo "$out" | grep -qF 'base/sub/sub.cpp:3: base/sub includes top ("../../top/top.h")' ||
  fail "the climb beside the file: $out"
echo "$out" | grep -qF 'base/inner/inner.h:2: base includes base/sub ("../sub/sub.h")' ||
  fail "the climb into the sub-folder: $out"

# The program's own tree.
out=$(python3 "$script" "$root" 2>&1)
rc=$?
[ $rc -eq 0 ] || fail "the program's tree has includes that climb a layer:
$out"

[ $failures -eq 0 ] && echo "all folder graph checks passed"
exit $((failures > 0))
