#!/usr/bin/env bash
# Holds the coroutines of src/ to the three habits that keep g++ 12 from destroying the
# temporaries of a `co_await` operand twice (STYLE.md, "Coroutines under GCC 12"). The
# fault only shows as a rare double free at run time, so the forms are refused here:
#   1. a race or blocking job built inside the operand (`co_await base::with_timeout(...)`,
#      `co_await (a || b)`): build it as a named local and await `std::move(local)`;
#   2. a `co_await` inside the parentheses of if, while, for or switch, or inside `?:`,
#      unless it awaits a named local (`co_await std::move(race)`, `co_await race`);
#   3. a lambda written inside the operand.
# Usage: scripts/check-coroutines.sh [source root]; prints each offence, fails if any.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
src=${1:-$here/src}

exec python3 - "$src" <<'PY'
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
# The helpers that build a race or hand a job to the blocking pool.
BUILDERS = re.compile(r"\b(with_timeout|race_until|race_deadline|run_blocking|unless_run_ends)\s*[(<]")
# A lambda's introducer: captures, then parameters, a body, `mutable` or a return type;
# not a subscript, which follows a name, a call or another subscript.
LAMBDA = re.compile(r"(?:^|[^\w)\]\s])\s*\[[^\[\]]*\]\s*(\(|\{|mutable\b|->)")
NAMED = re.compile(r"\s*(std::move\(\s*[A-Za-z_][A-Za-z_0-9]*\s*\)|[A-Za-z_][A-Za-z_0-9]*)\s*$")
AWAIT = re.compile(r"\bco_await\b")
CONTROL = re.compile(r"\b(if|while|for|switch)\s*(constexpr\s*)?\(")


def blank(text):
    """The text with comments, string and character literals blanked out, lines kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            k = text.find("(", i)
            close = ")" + text[i + 2:k] + '"'
            j = text.find(close, k)
            j = n if j < 0 else j + len(close)
            out.append('"' + re.sub(r"[^\n]", " ", text[i + 1:j - 1]) + '"')
            i = j
        elif c in "\"'":
            # A digit separator (1'000) is no character literal.
            if c == "'" and i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum() and not text[i - 1].isalpha():
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (j - i - 1) + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def closing(text, start):
    """The index of the bracket that closes the one at `start`."""
    depth = 0
    for j in range(start, len(text)):
        if text[j] in "([{":
            depth += 1
        elif text[j] in ")]}":
            depth -= 1
            if depth == 0:
                return j
    return len(text)


def operand(text, start):
    """The operand of the co_await that ends at `start`: up to the end of its expression."""
    depth = 0
    for j in range(start, len(text)):
        c = text[j]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                return text[start:j]
            depth -= 1
        elif depth == 0 and c in ";,?:" and not text.startswith("::", j) and not text.startswith("::", j - 1):
            return text[start:j]
    return text[start:]


def statement(text, at):
    """The statement around `at`: from the last ; { } before it to the next ; at its depth."""
    begin = max(text.rfind(c, 0, at) for c in ";{}") + 1
    depth = 0
    for j in range(at, len(text)):
        c = text[j]
        if c in "([":
            depth += 1
        elif c in ")]":
            depth -= 1
        elif depth <= 0 and c in ";{}":
            return text[begin:j]
    return text[begin:]


def joins(body):
    """Whether the operand is a parenthesised race or join of awaitables: (a || b), (a && b)."""
    lead = body.lstrip()
    if not lead.startswith("("):
        return False
    group = lead[: closing(lead, 0) + 1]
    depth = 0
    for j, c in enumerate(group):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif depth == 1 and group.startswith(("||", "&&"), j):
            return True
    return False


problems = []
for path in sorted(root.rglob("*")):
    if path.suffix not in (".cpp", ".h", ".hpp", ".cc") or not path.is_file():
        continue
    text = blank(path.read_text(encoding="utf-8", errors="replace"))
    line_of = lambda at: text.count("\n", 0, at) + 1
    where = lambda at: f"check-coroutines: src/{path.relative_to(root).as_posix()}:{line_of(at)}"
    inside_control = []
    for m in CONTROL.finditer(text):
        open_at = m.end() - 1
        inside_control.append((open_at, closing(text, open_at)))
    for m in AWAIT.finditer(text):
        at = m.start()
        body = operand(text, m.end())
        named = NAMED.match(body) is not None
        if BUILDERS.search(body) or joins(body):
            problems.append(f"{where(at)}: a race or blocking job built inside the co_await operand; name it first")
        if LAMBDA.search(body):
            problems.append(f"{where(at)}: a lambda inside the co_await operand; name it first")
        if named:
            continue
        if any(open_at < at < close_at for open_at, close_at in inside_control):
            problems.append(f"{where(at)}: co_await inside the parentheses of if, while, for or switch; await a named local")
        elif "?" in statement(text, at):
            problems.append(f"{where(at)}: co_await inside ?:; await a named local")

for problem in problems:
    print(problem)
if problems:
    print(f"check-coroutines: {len(problems)} form(s) that g++ 12 miscompiles")
    sys.exit(1)
PY
