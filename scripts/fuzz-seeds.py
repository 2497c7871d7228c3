#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target from the tests: the string literals of the
test files that exercise its parser (adjacent literals joined, as the compiler joins them),
one file per distinct text. Targets whose input has several parts get the literals of one
source line joined by their separator. Usage: fuzz-seeds.py SOURCE_DIR OUT_DIR"""

import hashlib
import pathlib
import re
import sys

# target: (test files, glob patterns under the source tree; separator joining the
# literals of one line, or None for one seed per literal)
TARGETS = {
    "json_reader": (["tests/base/json_reader*_test.cpp", "tests/base/record_test.cpp"], None),
    "records": (["tests/listener/*records_test.cpp", "tests/listener/agent_config_test.cpp", "tests/runner/state_test.cpp",
                 "tests/runner/apply_test.cpp", "tests/journey/model/run_result_test.cpp"], None),
    "spec_load": (["tests/spec_model/**/*.cpp", "examples/journeys/*.toml"], None),
    "url": (["tests/base/url_test.cpp", "tests/journey/page/host_guard_test.cpp"], None),
    "rfc3339": (["tests/base/time_test.cpp", "tests/journey/model/run_result_test.cpp"], None),
    "duration": (["tests/core/duration_test.cpp"], None),
    "glob": (["tests/core/glob_test.cpp"], "\n"),
    "label_selector": (["tests/core/label_selector_test.cpp"], None),
    "agent_toml": (["tests/runner/config/file_test.cpp", "tests/runner/config/run_config_test.cpp"], None),
    "command_line": (["tests/cli/parse_test.cpp", "tests/cli/help_test.cpp"], "\0"),
    "script_check": (["tests/journey/script/check_test.cpp", "tests/journey/run/runner_test.cpp",
                      "examples/journeys/*.toml"], None),
}

SIMPLE_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "\\": "\\", "\"": "\"", "'": "'",
                  "a": "\a", "b": "\b", "f": "\f", "v": "\v", "?": "?"}


def decode_escapes(body):
    """The bytes of an ordinary literal: characters as UTF-8, \\x and octal escapes as
    single bytes, \\u and \\U as the character's UTF-8."""
    out, i = bytearray(), 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode("utf-8", "surrogateescape")
            i += 1
            continue
        e = body[i + 1]
        if e == "x":
            m = re.match(r"[0-9a-fA-F]+", body[i + 2:])
            out.append(int(m.group(0), 16) & 0xFF)
            i += 2 + len(m.group(0))
        elif e in "uU":
            width = 4 if e == "u" else 8
            out += chr(int(body[i + 2:i + 2 + width], 16)).encode("utf-8", "surrogatepass")
            i += 2 + width
        elif e in "01234567":
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            out.append(int(m.group(0), 8) & 0xFF)
            i += 1 + len(m.group(0))
        else:
            out += SIMPLE_ESCAPES.get(e, e).encode("utf-8")
            i += 2
    return bytes(out)


def literals_by_line(source):
    """(line number, bytes) of every string literal, adjacent literals joined."""
    found, i, line, n = [], 0, 1, len(source)
    pending, pending_line, last_end = None, 0, 0
    while i < n:
        c = source[i]
        if c == "\n":
            line += 1
            i += 1
            continue
        if source.startswith("//", i):
            i = source.find("\n", i) if source.find("\n", i) != -1 else n
            continue
        if source.startswith("/*", i):
            end = source.find("*/", i + 2)
            end = n if end == -1 else end + 2
            line += source.count("\n", i, end)
            i = end
            continue
        if c == "'" and i > 0 and source[i - 1].isalnum() and i + 1 < n and source[i + 1].isalnum():
            i += 1  # a digit separator
            continue
        if c == "'":
            j = i + 1
            while j < n and source[j] != "'":
                j += 2 if source[j] == "\\" else 1
            i = j + 1
            continue
        raw = re.match(r'(?:u8|u|U|L)?R"([^(\s]{0,16})\(', source[i:])
        if raw and (i == 0 or not (source[i - 1].isalnum() or source[i - 1] == "_")):
            close = ")" + raw.group(1) + '"'
            start = i + raw.end()
            end = source.find(close, start)
            text, after = source[start:end].encode("utf-8", "surrogateescape"), end + len(close)
        elif c == '"':
            j = i + 1
            while j < n and source[j] != '"':
                j += 2 if source[j] == "\\" else 1
            text, start, after = decode_escapes(source[i + 1:j]), i, j + 1
        else:
            i += 1
            continue
        between = source[last_end:i]
        if pending is not None and re.fullmatch(r"\s*", between):
            pending += text
        else:
            if pending is not None:
                found.append((pending_line, pending))
            pending, pending_line = text, line
        line += source.count("\n", i, after)
        last_end = after
        i = after
    if pending is not None:
        found.append((pending_line, pending))
    return found


def main():
    root, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    for target, (patterns, separator) in TARGETS.items():
        seeds = set()
        for pattern in patterns:
            for path in sorted(root.glob(pattern)):
                text = path.read_text(encoding="utf-8", errors="surrogateescape")
                if path.suffix != ".cpp":
                    seeds.add(text.encode("utf-8", "surrogateescape"))
                    continue
                literals = literals_by_line(text)
                if separator is None:
                    seeds.update(t for _, t in literals)
                    continue
                by_line = {}
                for number, t in literals:
                    by_line.setdefault(number, []).append(t)
                for parts in by_line.values():
                    seeds.add(separator.encode().join(parts))
        folder = out / target
        folder.mkdir(parents=True, exist_ok=True)
        for seed in seeds:
            (folder / hashlib.sha1(seed).hexdigest()).write_bytes(seed)
        print(f"{target}: {len(seeds)} seeds")


if __name__ == "__main__":
    main()
