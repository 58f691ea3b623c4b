#!/usr/bin/env bash
# Names where a reader would otherwise meet bare numbers. In the program's own code (every
# folder but tests/ and bench/; build trees are not in git) no log call passes its level as a
# number, no case label is a number and no engine mode is compared with or set from a number,
# but in the id tables, the headers that define the names. Each place found is named with
# file:line. First on a small tree of its own, then on the program's tree.
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
if ! work=$(mktemp -d "${TMPDIR:-/tmp}/orv-names-test.XXXXXX") || [ ! -d "$work" ]; then
  echo "FAIL: cannot make a temporary folder in ${TMPDIR:-/tmp}"
  exit 1
fi
trap 'rm -rf -- "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The headers that define the names: a number is where it belongs in them.
id_tables=(app/orv_ids.h)

# find_numbers <tree>: each place of the tree's program code where a number stands for a name,
# one line each ("file:line: what: the code"), then a summary line; exit status 1 when any.
find_numbers() {
  local tree=$1 files
  # The files that could hold one; the reading below looks past comments and string literals.
  files=$(git -C "$tree" grep -lE '\bcase\b|engine_mode|\b(log|fail|say|say_value|log_line|log_line_value|log_line_values|add_log_line|append_log)\s*\(' \
    -- '*.cpp' '*.h' '*.hpp' '*.cc' '*.c' ':!tests/' ':!bench/' "${id_tables[@]/#/:!}") || files=
  (cd "$tree" && printf '%s\n' "$files" | python3 -c '
import re, sys

# The argument that carries the level, by the name of the call (0-based).
level_argument = {"log_line": 1, "log_line_value": 2, "log_line_values": 5, "log": 1, "fail": 1, "say": 1,
                  "say_value": 2, "add_log_line": 1, "append_log": 1}
number = r"[-+]?\s*(?:0[xX][0-9a-fA-F\x27]+|[0-9][0-9\x27]*)[uUlL]*"

def code_only(s):
    """The text with comments, string and character literals blanked out, lines kept."""
    out = list(s)
    i, n = 0, len(s)
    def blank(a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "
    while i < n:
        c = s[i]
        if s.startswith("//", i):
            j = s.find("\n", i)
            j = n if j < 0 else j
            blank(i, j); i = j
        elif s.startswith("/*", i):
            j = s.find("*/", i + 2)
            j = n if j < 0 else j + 2
            blank(i, j); i = j
        elif c == "\"" and i > 0 and s[i - 1] == "R":
            m = re.match(r"\"([^()\\\s]{0,16})\(", s[i:])
            end = s.find(")" + (m.group(1) if m else "") + "\"", i)
            j = n if end < 0 else end + len(m.group(1) if m else "") + 2
            blank(i, j); i = j
        elif c == "\"" or (c == "\x27" and not (i > 0 and s[i - 1].isdigit())):
            j = i + 1
            while j < n and s[j] != c and s[j] != "\n":
                j += 2 if s[j] == "\\" else 1
            blank(i, min(j + 1, n)); i = j + 1
        else:
            i += 1
    return "".join(out)

def arguments(s, open_at):
    """The top-level arguments of the call whose ( is at open_at: [(start, end)], or None."""
    depth, start, found = 0, open_at + 1, []
    for i in range(open_at, len(s)):
        c = s[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                found.append((start, i))
                return found
        elif c == "," and depth == 1:
            found.append((start, i)); start = i + 1
    return None

call = re.compile(r"(?<![\w])(" + "|".join(level_argument) + r")\s*\(")
case = re.compile(r"\bcase\s+[(\s]*" + number + r"\s*\)?\s*(?::(?!:)|\.\.\.)")
mode = re.compile(r"\b\w*engine_mode\w*(?:\s*\(\s*\))?(?:\s*\.\s*load\s*\(\s*\))?\s*(?:==|!=|<=|>=|<|>|=(?!=))\s*" + number + r"(?![\w.])"
                  r"|(?<![\w.])" + number + r"\s*(?:==|!=|<=|>=|<|>)\s*\w*engine_mode\b")
found = []
for path in filter(None, sys.stdin.read().splitlines()):
    text = open(path, encoding="utf-8", errors="replace").read()
    lines = text.split("\n")
    s = code_only(text)
    def place(at, what):
        line = s.count("\n", 0, at) + 1
        found.append("%s:%d: %s: %s" % (path, line, what, lines[line - 1].strip()))
    for m in call.finditer(s):
        args = arguments(s, m.end() - 1)
        index = level_argument[m.group(1)]
        if args and index < len(args) and re.fullmatch(r"\s*" + number + r"\s*", s[args[index][0]:args[index][1]]):
            place(m.start(), "log level as a number")
    for m in case.finditer(s):
        place(m.start(), "numeric case label")
    for m in mode.finditer(s):
        place(m.start(), "engine mode as a number")
for f in found:
    print(f)
print("%d place(s) where a number stands for a name." % len(found) if found else "No number stands for a name.")
sys.exit(1 if found else 0)
')
}

# check <tree> <exit status> <expected output>: find_numbers on the tree, its exit status and
# all it prints.
check() {
  local tree=$1 want=$2 expected=$3 out rc
  out=$(find_numbers "$tree" 2>&1)
  rc=$?
  [ $rc -eq "$want" ] || fail "$tree: exit $rc, not $want"
  [ "$out" = "$expected" ] || fail "$tree: the output differs from the expected one:
$(diff <(echo "$expected") <(echo "$out"))"
}

tree=$work/tree
mkdir -p "$tree/app" "$tree/tests" "$tree/bench" "$tree/scripts" "$tree/build"
cat > "$tree/app/orv_ids.h" <<'SRC'
#pragma once
enum class Engine_Mode : int {};
inline constexpr Engine_Mode engine_dslr{4};
constexpr const char* family(int id) { switch (id) { case 4: return "dslr"; default: return ""; } }
SRC
cat > "$tree/app/named.cpp" <<'SRC'
#include "orv_ids.h"
// log_line("[MAIN] old", 37); case 4: engine_mode == 4
/* log_line_value("[MAIN] ", 1, 31); */
void named(int x, const char* t)
{
    log_line("[MAIN] (31, case 4: and engine_mode == 4)", Log_Level::error);
    log_line_value("[MAIN] value ", 31);
    say_value(std::string("mode ") + (x ? "a, b" : "c"), 3, Log_Level::warning);
    helper->log(t, Log_Level::info);
    log(std::log(2.0));
    int n = 1'000;
    switch (x) { case 'a': break; case Ids::engine_dslr: break; case x_max + 1: break; }
    if (engine_mode == Ids::engine_dslr || engine_modes.size() > 1 || mode == 4)
        return;
    fail(t, "file", log);
}
SRC
cat > "$tree/app/numbers.cpp" <<'SRC'
void numbers(int x, const char* t)
{
    log_line("[MAIN] a", 31);
    log_line_value(std::string("[MAIN] n=") + t, x,
                   35);
    camera->log(t, 1);
    switch (x) { case 12: break; case -1: break; }
    case 0x10:
    if (engine_mode == 4 || get_engine_mode() != 12 || 11 == engine_mode)
        return;
    frame->engine_mode = 0xFFFF;
    log_line(R"(raw "31", 31)", 37);
}
SRC
# Tests, benchmarks, scripts and build trees are not program code.
printf 'void t() { log_line("x", 31); switch (1) { case 1: break; } }\n' > "$tree/tests/t.cpp"
printf 'void b() { if (engine_mode == 4) log_line("x", 31); }\n' > "$tree/bench/b.cpp"
printf 'match x:\n    case 1:\n        pass\n' > "$tree/scripts/s.py"
printf 'void g() { switch (1) { case 1: break; } }\n' > "$tree/build/generated.cpp"
git -C "$tree" init -q && git -C "$tree" add app tests bench scripts || fail "no git tree for the fixture"

# Two labels on one line and three comparisons on another are each named.
check "$tree" 1 'app/numbers.cpp:3: log level as a number: log_line("[MAIN] a", 31);
app/numbers.cpp:4: log level as a number: log_line_value(std::string("[MAIN] n=") + t, x,
app/numbers.cpp:6: log level as a number: camera->log(t, 1);
app/numbers.cpp:12: log level as a number: log_line(R"(raw "31", 31)", 37);
app/numbers.cpp:7: numeric case label: switch (x) { case 12: break; case -1: break; }
app/numbers.cpp:7: numeric case label: switch (x) { case 12: break; case -1: break; }
app/numbers.cpp:8: numeric case label: case 0x10:
app/numbers.cpp:9: engine mode as a number: if (engine_mode == 4 || get_engine_mode() != 12 || 11 == engine_mode)
app/numbers.cpp:9: engine mode as a number: if (engine_mode == 4 || get_engine_mode() != 12 || 11 == engine_mode)
app/numbers.cpp:9: engine mode as a number: if (engine_mode == 4 || get_engine_mode() != 12 || 11 == engine_mode)
app/numbers.cpp:11: engine mode as a number: frame->engine_mode = 0xFFFF;
11 place(s) where a number stands for a name.'

# Named, the fixture passes.
git -C "$tree" rm -qf app/numbers.cpp
check "$tree" 0 'No number stands for a name.'

# The program's own tree.
if git -C "$root" rev-parse --git-dir > /dev/null 2>&1; then
  out=$(find_numbers "$root")
  rc=$?
  [ $rc -eq 0 ] || fail "a number stands for a name in the program's code:
$out"
else
  fail "$root is not a git checkout; the names are looked for with git grep"
fi

[ $failures -eq 0 ] && echo "all name checks passed"
exit $((failures > 0))
