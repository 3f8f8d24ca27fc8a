#!/usr/bin/env python3
"""Checks that every include of the libraries' code runs downward.

The floors are read from the block of the README's Layout section: one floor
a line, the top floor first, the folders of a floor before the dash (a line
that starts with a space goes on with the description above it). A file
may include the files of its own folder and of every floor beneath its own;
a folder on its own floor beside it, or on any floor above, is out of reach.
Every folder under camdrive/ must stand on a floor, and the libraries never
include the tools or the tests.

Usage: check_floors.py SOURCE_DIR
Exits with 1 and names each file and line that breaks the order.
"""

import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
FOLDER = re.compile(r"^[a-z_]+(/[a-z_]+)*/?$")
SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cpp", ".inc"}
# Folders of the source tree that the libraries' code never includes.
OUTSIDE = ("tools/", "tests/", "examples/", "scripts/")


def read_floors(readme):
    """The floors, bottom first: each a list of folders, without the slash."""
    text = readme.read_text(encoding="utf-8")
    layout = re.search(r"^## Layout\n(.*?)(?=^## )", text, re.M | re.S)
    if layout is None:
        sys.exit(f"{readme}: no '## Layout' section; the floors are listed there")
    block = re.search(r"^```text\n(.*?)^```", layout.group(1), re.M | re.S)
    if block is None:
        sys.exit(f"{readme}: the Layout section has no ```text block listing the floors")
    floors = []
    for line in block.group(1).splitlines():
        if line[:1].isspace():
            continue  # the description of the floor above goes on
        folders = line.split("—")[0].split()
        if not folders:
            continue
        for folder in folders:
            if not FOLDER.match(folder):
                sys.exit(f"{readme}: '{folder}' in the floors block is not a folder; "
                         "write each floor as its folders, a dash and what it holds")
        floors.append([folder.rstrip("/") for folder in folders])
    floors.reverse()
    return floors


def place(path, folders):
    """The listed folder that holds path (longest match), or None."""
    best = None
    for folder in folders:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    floors = read_floors(root / "README.md")
    level = {folder: i for i, floor in enumerate(floors) for folder in floor}
    problems = []

    for folder in sorted(level):
        if not (root / folder).is_dir():
            problems.append(f"README.md: the floor folder {folder}/ does not exist")
    for child in sorted((root / "camdrive").iterdir()):
        name = f"camdrive/{child.name}"
        if child.is_dir() and name not in level:
            problems.append(f"{name}/: on no floor; add it to the floors in README.md's Layout")

    for folder in sorted(level):
        for file in sorted((root / folder).rglob("*")):
            if file.suffix not in SOURCE_SUFFIXES or not file.is_file():
                continue
            relative = file.relative_to(root).as_posix()
            own = place(relative, level)
            lines = file.read_text(encoding="utf-8", errors="replace").splitlines()
            for number, line in enumerate(lines, 1):
                match = INCLUDE.match(line)
                if match is None:
                    continue
                target = match.group(1)
                where = f"{relative}:{number}: includes \"{target}\""
                if ".." in target.split("/") or "/" not in target:
                    problems.append(f"{where}: name it from the source root")
                    continue
                other = place(target, level)
                if other is None:
                    if target.startswith(OUTSIDE) or target.startswith("camdrive/"):
                        problems.append(f"{where}, which stands on no floor")
                    continue
                if other == own:
                    continue
                if level[other] == level[own]:
                    problems.append(f"{where}: {other}/ stands beside {own}/ on the same floor; "
                                    "move what both need down a floor")
                elif level[other] > level[own]:
                    problems.append(f"{where}: {other}/ is a floor above {own}/; "
                                    "move what it needs down a floor")

    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} problem(s) with the floors "
              "(floors, top first: " + " | ".join(" ".join(f) for f in reversed(floors)) + ")")
        return 1
    print("every include runs downward: " + " | ".join(" ".join(f) for f in reversed(floors)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
