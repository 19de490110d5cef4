#!/usr/bin/env python3
"""Fails when a C++ function of the tree is longer than the house allows.

A function's length is its lines from the first of its signature to its
closing brace, as universal-ctags finds them. Data tables written as a
function (a list of layouts, a table of cases) may be longer: they are named,
each with its reason, in scripts/long-tables.txt as "path function" (a test
as "TEST_F(Suite,Case)").
"""
import json
import subprocess
import sys
from pathlib import Path

MOST_LINES = 60
TEST_MACROS = {"TEST", "TEST_F", "TEST_P"}
ROOT = Path(__file__).resolve().parent.parent


def exceptions():
    allowed = set()
    for line in (ROOT / "scripts" / "long-tables.txt").read_text().splitlines():
        line = line.split("#", 1)[0].strip()
        if line:
            path, function = line.split()
            allowed.add((path, function))
    return allowed


def functions():
    sources = subprocess.run(
        ["git", "ls-files", "*.cpp", "*.h", "*.cc"], cwd=ROOT, check=True,
        capture_output=True, text=True).stdout
    tags = subprocess.run(
        ["ctags-universal", "--output-format=json", "--fields=+neS", "--kinds-C++=f",
         "--languages=C++", "--langmap=C++:+.h", "-L", "-", "-f", "-"],
        cwd=ROOT, input=sources, check=True, capture_output=True, text=True).stdout
    for line in tags.splitlines():
        tag = json.loads(line)
        if tag.get("_type") == "tag" and "end" in tag:
            yield tag["path"], name_of(tag), tag["line"], tag["end"] - tag["line"] + 1


def name_of(tag):
    """A function's name; a test's is its macro with the suite and case."""
    name = tag["name"]
    if name in TEST_MACROS:
        name += "".join(tag.get("signature", "").split())
    return name


def main():
    allowed = exceptions()
    long = [(path, name, first, lines) for path, name, first, lines in functions()
            if lines > MOST_LINES and (path, name) not in allowed]
    for path, name, first, lines in sorted(long):
        print(f"{path}:{first}: {name} has {lines} lines (at most {MOST_LINES})")
    return 1 if long else 0


if __name__ == "__main__":
    sys.exit(main())
