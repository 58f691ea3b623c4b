#!/usr/bin/env bash
# scripts/folder_graph.py on a small tree of its own: an include that climbs a layer (quoted, by
# the source root or beside the file; in angle brackets, by the source root), in a sub-folder
# that is a layer of its own, is named with file:line and fails; includes of the same or a lower
# layer in either form, of system headers and of names not in the tree pass, and an angle-bracket
# name is not looked for beside the file (the compiler does not). Then on the program's own
# tree, where no include may climb.
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
script=$root/scripts/folder_graph.py
# Everything below is written inside $work: without a folder of its own the test fails.
if ! work=$(mktemp -d "${TMPDIR:-/tmp}/orv-folder-graph-test.XXXXXX") || [ ! -d "$work" ]; then
  echo "FAIL: cannot make a temporary folder in ${TMPDIR:-/tmp}"
  exit 1
fi
trap 'rm -rf -- "$work"' EXIT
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
#include <sub/sub.h>
SRC
cat > "$tree/base/sub/sub.cpp" <<'SRC'
#include "sub.h"
#include "base/low.h"
SRC
cat > "$tree/top/top.cpp" <<'SRC'
#include "top.h"
#include "base/sub/sub.h"
#include "../base/low.h"
#include <base/low.h>
SRC
# The tests are not layered.
printf '#include "top/top.h"\n' > "$tree/tests/t.cpp"

# graph <tree> <exit status> <line>...: the script's exit status on the tree, and each line
# that must stand in its output as it is.
graph() {
  local tree=$1 want=$2 out rc line
  shift 2
  out=$(python3 "$script" "$tree" 2>&1)
  rc=$?
  [ $rc -eq "$want" ] || fail "$tree: exit $rc, not $want; output:
$out"
  for line in "$@"; do
    echo "$out" | grep -qxF -- "$line" || fail "$tree: no line '$line' in:
$out"
  done
}

graph "$tree" 0 'top: base base/sub' 'base/sub: base' 'No include climbs a layer.'

# Four climbs: by the source root, beside the file, into a sub-folder's own layer, and in angle
# brackets by the source root.
cat >> "$tree/base/low.h" <<'SRC'
#include "top/top.h"
SRC
printf '#include "../../top/top.h"\n' >> "$tree/base/sub/sub.cpp"
printf '#pragma once\n#include "../sub/sub.h"\n' > "$tree/base/inner/inner.h"
printf '#include <top/top.h>\n' >> "$tree/base/sub/sub.cpp"
graph "$tree" 1 '4 include(s) climb a layer:' \
  '  base/low.h:6: base includes top ("top/top.h")' \
  '  base/sub/sub.cpp:3: base/sub includes top ("../../top/top.h")' \
  '  base/sub/sub.cpp:4: base/sub includes top (<top/top.h>)' \
  '  base/inner/inner.h:2: base includes base/sub ("../sub/sub.h")'

# The program's own tree.
graph "$root" 0 'No include climbs a layer.'

[ $failures -eq 0 ] && echo "all folder graph checks passed"
exit $((failures > 0))
