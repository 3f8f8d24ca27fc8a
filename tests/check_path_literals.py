#!/usr/bin/env python3
"""Checks that no narrow string that is not ASCII becomes a path in tools/ or platform/.

A narrow string given to std::filesystem::path is read in the system's own
narrow encoding: UTF-8 on Linux, the active code page on Windows, so there a
Japanese file name names another file. Such a name must go through
platform::pathFromUtf8 (platform/utf8_path.h).

Flagged, in the C++ files of tools/ and platform/:
  - a narrow string literal holding a byte above 0x7F next to `/` or `/=`
    (joined to a path), or given to `path(...)`;
  - a name bound anywhere in the source tree to such a literal
    (`kStartupLogName = "..."`) used the same way.
Literals that are only printed or compared are left alone; u8"", u"", U"" and
L"" literals are not narrow.

Usage: check_path_literals.py SOURCE_DIR
Exits with 1 and names each file and line.
"""

import pathlib
import re
import sys

SUFFIXES = {".h", ".hpp", ".cpp", ".c", ".inc"}
CHECKED = ("tools", "platform")
# Where the names of such literals may be defined (tools include all of these).
DEFINING = ("camdrive", "host", "platform", "timerstop", "tools")
IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z_0-9]*")
STRING_START = re.compile(r'(u8|u|U|L)?(R)?"')


def tokens(text):
    """(kind, value, line, narrow_non_ascii) for identifiers, strings and operators; comments and directives left out."""
    i, line, n = 0, 1, len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            at_line_start = True
            i += 1
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if at_line_start and c == "#":
            # A directive, with its continuation lines.
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    line += 1
                    i += 1
                i += 1
            continue
        at_line_start = False
        if text.startswith("//", i):
            i = text.find("\n", i)
            i = n if i < 0 else i
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += text.count("\n", i, end)
            i = end
            continue
        match = STRING_START.match(text, i)
        if match and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            prefix, raw = match.group(1) or "", match.group(2)
            start = match.end()
            if raw:
                delimiter = text[start : text.index("(", start)]
                end = text.index(")" + delimiter + '"', start) + len(delimiter) + 2
                body = text[start + len(delimiter) + 1 : end - len(delimiter) - 2]
            else:
                j = start
                while text[j] != '"':
                    j += 2 if text[j] == "\\" else 1
                body = text[start:j]
                end = j + 1
            narrow = prefix == ""
            yield ("string", body, line, narrow and any(ord(ch) > 0x7F for ch in body))
            line += text.count("\n", i, end)
            i = end
            continue
        if c == "'":
            j = i + 1
            while j < n and text[j] != "'":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            continue
        match = IDENTIFIER.match(text, i)
        if match:
            yield ("identifier", match.group(0), line, False)
            i = match.end()
            continue
        if text.startswith("/=", i) or text.startswith("::", i):
            yield ("operator", text[i : i + 2], line, False)
            i += 2
            continue
        yield ("operator", c, line, False)
        i += 1


def bound_names(text):
    """Names bound to a narrow literal that is not ASCII: NAME = "...", NAME{"..."}, NAME("...")."""
    names = set()
    found = list(tokens(text))
    for k in range(1, len(found) - 1):
        kind, _, _, bad = found[k + 1]
        if kind == "string" and bad and found[k][1] in ("=", "{", "(") and found[k - 1][0] == "identifier":
            names.add(found[k - 1][1])
    return names


def problems(text, names):
    """(line, what) for each narrow text that is not ASCII and becomes a path."""
    found = list(tokens(text))
    result = []
    for k, (kind, value, line, bad) in enumerate(found):
        offending = (kind == "string" and bad) or (kind == "identifier" and value in names)
        if not offending:
            continue
        before = found[k - 1][1] if k > 0 else ""
        before2 = found[k - 2][1] if k > 1 else ""
        after = found[k + 1][1] if k + 1 < len(found) else ""
        shown = f'"{value}"' if kind == "string" else value
        if before in ("/", "/=") or after == "/":
            result.append((line, f"{shown} is joined to a path"))
        elif before == "(" and before2 == "path":
            result.append((line, f"{shown} is made a path"))
    return result


# What the check must flag and leave alone, run before every check so that a
# broken check cannot pass the tree by finding nothing.
SELF_TEST = [
    ('auto p = folder / "ログ.txt";', 1),
    ('p /= "ログ";', 1),
    ('auto p = std::filesystem::path("ログ.txt");', 1),
    ('auto p = fs::path("列車") / x;', 1),
    ("auto p = folder / kLogName;", 1),
    ('auto p = folder / platform::pathFromUtf8("ログ.txt");', 0),
    ("auto p = folder / platform::pathFromUtf8(kLogName);", 0),
    ('auto p = folder / u8"ログ.txt";', 0),
    ('auto p = folder / "plain.txt";', 0),
    ('if (line == "ファイル名：") x = a / b;', 0),
    ('std::printf("%s\\n", "ログ"); // folder / "ログ"', 0),
    ('auto p = folder / R"(ログ)";', 1),
]


def self_test():
    names = bound_names('inline constexpr std::string_view kLogName = "ログ.txt";')
    failed = [f"{code!r}: {len(problems(code, names))} found, {want} expected"
              for code, want in SELF_TEST if len(problems(code, names)) != want]
    if names != {"kLogName"}:
        failed.append(f"the names bound to literals are {names}, not kLogName")
    if failed:
        sys.exit("check_path_literals.py is broken:\n  " + "\n  ".join(failed))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    self_test()
    root = pathlib.Path(sys.argv[1])
    names = set()
    for folder in DEFINING:
        for path in (root / folder).rglob("*"):
            if path.suffix in SUFFIXES:
                names |= bound_names(path.read_text(encoding="utf-8"))
    failures = []
    checked = 0
    for folder in CHECKED:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in SUFFIXES:
                continue
            checked += 1
            for line, what in problems(path.read_text(encoding="utf-8"), names):
                failures.append(f"{path.relative_to(root)}:{line}: {what}; on Windows a narrow string becomes a path in "
                                "the active code page: write platform::pathFromUtf8(...) (platform/utf8_path.h)")
    if checked == 0:
        sys.exit(f"no C++ files under {root}/tools or {root}/platform: give the source folder")
    if failures:
        print("\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
