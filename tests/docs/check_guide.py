#!/usr/bin/env python3
"""Checks the train author's guide (docs/authoring.md and its Japanese
version) against the code and the example train.

  check_guide.py sections EN JA
      the two files have the same numbered sections, the same named blocks
      (with the same contents) and the same checked tables, in the same order
  check_guide.py examples EN JA --bench B --train T --source S --timerstop L --work W
      every named block runs: file= excerpts are in the example train's files,
      example=curves is what `camdrive-bench curves` prints, a fault= block put
      into a copy of the example train makes `check` report exactly the next
      findings block, a scenario= block run on the bench starts exactly the
      sounds of the next starts block
  check_guide.py sounds EN JA --bench B --train T --source S --timerstop L --work W
      the effect sound table lists the sounds camdrive loads (by its start-up
      log), and its last column is what the bench's run of
      examples/sample.scn starts
"""
import argparse
import re
import shutil
import subprocess
import sys
from pathlib import Path

FENCE = re.compile(r"^```(\S*)(.*)$")
HEADING = re.compile(r"^(#{2,6}) (\d+(?:\.\d+)*)\.? ")
MARKER = re.compile(r"^<!-- (\w+): (.+) -->$")
failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


class Block:
    def __init__(self, line, lang, attributes, text):
        self.line = line
        self.lang = lang
        self.attributes = attributes
        self.text = text

    def name(self):
        return " ".join(f"{k}={v}" if v is not None else k for k, v in self.attributes.items())


def blocks(path):
    """Fenced blocks with attributes (`fault=X`, `findings`), in file order."""
    found = []
    lines = path.read_text(encoding="utf-8").split("\n")
    i = 0
    while i < len(lines):
        match = FENCE.match(lines[i])
        if not match:
            i += 1
            continue
        start = i
        body = []
        i += 1
        while i < len(lines) and lines[i] != "```":
            body.append(lines[i])
            i += 1
        i += 1
        attributes = {}
        for word in match.group(2).split():
            key, _, value = word.partition("=")
            attributes[key] = value if _ else None
        if attributes:
            found.append(Block(start + 1, match.group(1), attributes, body))
    return found


def outline(path):
    """Numbered headings and checked-table markers, in file order."""
    items = []
    for number, line in enumerate(path.read_text(encoding="utf-8").split("\n"), 1):
        heading = HEADING.match(line)
        if heading:
            items.append((f"{'#' * len(heading.group(1))} {heading.group(2)}", number))
        marker = MARKER.match(line)
        if marker:
            items.append((f"marker {marker.group(1)}: {marker.group(2)}", number))
    return items


def table_after(path, marker):
    """The rows of the table right after the marker line, as lists of cells."""
    lines = path.read_text(encoding="utf-8").split("\n")
    index = lines.index(f"<!-- {marker} -->")
    rows = []
    for line in lines[index + 1 :]:
        if not line.startswith("|"):
            break
        rows.append([cell.strip() for cell in line.strip().strip("|").split("|")])
    return rows[2:]  # the header and its rule


def check_sections(en, ja):
    a, b = outline(en), outline(ja)
    if [x for x, _ in a] != [x for x, _ in b]:
        for (x, lx), (y, ly) in zip(a + [("(end)", 0)] * len(b), b + [("(end)", 0)] * len(a)):
            if x != y:
                fail(f"{en.name}:{lx} has {x!r} where {ja.name}:{ly} has {y!r}")
                break
    numbers = [x for x, _ in a if x.startswith("## ")]
    expected = [f"## {i}" for i in range(1, len(numbers) + 1)]
    if numbers != expected:
        fail(f"{en.name}: the sections are numbered {numbers}, not 1 to {len(numbers)}")
    ba, bb = blocks(en), blocks(ja)
    if [x.name() for x in ba] != [x.name() for x in bb]:
        fail(f"named blocks differ: {[x.name() for x in ba]} against {[x.name() for x in bb]}")
    for x, y in zip(ba, bb):
        if x.text != y.text and x.name() == y.name():
            fail(f"block {x.name()} at {en.name}:{x.line} differs from {ja.name}:{y.line}")
    for marker in [m for m, _ in a if m.startswith("marker ")]:
        text = marker[len("marker ") :]
        # The names a table lists: its first column, and for a key table
        # with sections the key column too.
        columns = 2 if text in ("keys: notch.txt", "keys: AtsMotorConfig.txt") else 1
        names = lambda rows: [[re.findall(r"`([^`]+)`", cell) for cell in row[:columns]] for row in rows]
        if names(table_after(en, text)) != names(table_after(ja, text)):
            fail(f"the table after <!-- {text} --> lists other names in the two files")


def run(command, cwd=None):
    result = subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=600)
    return result.returncode, result.stdout, result.stderr


def fresh_train(args, work):
    train = work / "TRAIN"
    if train.exists():
        shutil.rmtree(train)
    shutil.copytree(args.train, train)
    return train


def findings_of(output):
    lines = []
    inside = False
    for line in output.split("\n"):
        if line.startswith("configuration errors:") or line.startswith("warnings:"):
            inside = True
            continue
        if inside and line.startswith("  "):
            lines.append(line.strip())
        elif inside:
            inside = False
    return lines


def starts_of(output):
    lines = output.split("\n")
    begin = lines.index("sounds played (starts):") + 1
    starts = {}
    for line in lines[begin:]:
        if not line.startswith("  ") or line.strip() == "none":
            break
        name, count = line.split()
        starts[name] = int(count)
    return starts


def check_examples(args, path):
    work = Path(args.work) / path.stem
    work.mkdir(parents=True, exist_ok=True)
    found = blocks(path)
    used = set()
    for i, block in enumerate(found):
        where = f"{path.name}:{block.line}"
        attributes = block.attributes
        if "file" in attributes:
            used.add(i)
            source = Path(args.source) / "examples/train" / attributes["file"]
            lines = source.read_text(encoding="utf-8").split("\n")
            n = len(block.text)
            if not any(lines[k : k + n] == block.text for k in range(len(lines) - n + 1)):
                fail(f"{where}: the block is not in examples/train/{attributes['file']} as it stands")
        elif attributes.get("example") == "curves":
            used.add(i)
            code, out, err = run([args.bench, "curves", args.train, str(work / "curves")])
            printed = [line for line in out.rstrip("\n").split("\n") if not line.startswith("plot:")]
            if code != 0 or printed != block.text:
                fail(f"{where}: camdrive-bench curves prints (exit {code}):\n" + out + err)
        elif "fault" in attributes or "scenario" in attributes:
            used.add(i)
            expected = found[i + 1] if i + 1 < len(found) else None
            kind = "findings" if "fault" in attributes else "starts"
            if expected is None or kind not in expected.attributes:
                fail(f"{where}: a {kind} block must follow")
                continue
            used.add(i + 1)
            if "fault" in attributes:
                train = fresh_train(args, work)
                text = "\n".join(block.text) + "\n"
                encoding = attributes.get("encoding") or "utf-8"
                (train / attributes["fault"]).write_bytes(text.encode(encoding))
                code, out, err = run([args.bench, "check", "TRAIN"], cwd=work)
                if sorted(findings_of(out)) != sorted(expected.text):
                    fail(f"{where}: check on the example train with this file reports:\n" + out + err)
            else:
                scenario = work / (attributes["scenario"] + ".scn")
                scenario.write_text("\n".join(block.text) + "\n", encoding="utf-8")
                code, out, err = run([args.bench, "run", args.train, str(scenario), str(work / "out"),
                                      "--sub-plugin", args.timerstop])
                wanted = {line.split()[0]: int(line.split()[1]) for line in expected.text}
                if code != 0 or starts_of(out) != wanted:
                    fail(f"{where}: the run of this scenario reports (exit {code}):\n" + out + err)
    for i, block in enumerate(found):
        if i not in used:
            fail(f"{path.name}:{block.line}: block {block.name()} is of no kind this test runs")


def logged_sounds(out_folder, motor):
    """The effect sound files camdrive's start-up log says it loaded, in the
    run's copy of the train (somewhere under OUT/run)."""
    log = next((out_folder / "run").rglob("XAudio2初期化ログ.txt"))
    run_folder = log.parent
    names = set()
    prefix = "ファイル名："
    for line in log.read_text(encoding="utf-8").splitlines():
        if line.startswith(prefix):
            name = Path(line[len(prefix):]).relative_to(run_folder).as_posix()
            if not name.startswith(motor):
                names.add(name)
    return names


def check_sounds(args, en, ja):
    work = Path(args.work) / "sounds"
    work.mkdir(parents=True, exist_ok=True)
    scenario = Path(args.source) / "examples/sample.scn"
    out_folder = work / "out"
    code, out, err = run([args.bench, "run", args.train, str(scenario), str(out_folder), "--sub-plugin", args.timerstop])
    if code != 0:
        fail("the bench's run of examples/sample.scn failed:\n" + out + err)
        return
    starts = starts_of(out)
    # The sounds camdrive loads, from its own log: on the example train, and
    # on a copy without air/sap.wav, where it takes the other air loop.
    loaded = logged_sounds(out_folder, "motor/")
    train = fresh_train(args, work)
    (train / "air" / "sap.wav").unlink()
    empty = work / "load.scn"
    empty.write_text("spec 8\ninitialize\n", encoding="utf-8")
    other = work / "other"
    code, out, err = run([args.bench, "run", str(train), str(empty), str(other)])
    loaded |= logged_sounds(other, "motor/")
    for path in (en, ja):
        rows = table_after(path, "sounds: effect")
        files = [re.findall(r"`([^`]+)`", row[0])[0].replace("\\", "/") for row in rows]
        if sorted(files) != sorted(loaded):
            fail(f"{path.name}: the sound table lists {sorted(files)}; camdrive loads {sorted(loaded)}")
        for row, name in zip(rows, files):
            shown = int(row[-1])
            played = starts.get(name, 0)
            if shown != played:
                fail(f"{path.name}: the sound table says {name} starts {shown} times in sample.scn; "
                     f"the bench's run starts it {played} times")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("what", choices=["sections", "examples", "sounds"])
    parser.add_argument("en", type=Path)
    parser.add_argument("ja", type=Path)
    for option in ("--bench", "--train", "--source", "--timerstop", "--work"):
        parser.add_argument(option)
    args = parser.parse_args()
    if args.what == "sections":
        check_sections(args.en, args.ja)
    elif args.what == "examples":
        for path in (args.en, args.ja):
            check_examples(args, path)
    else:
        check_sounds(args, args.en, args.ja)
    if failures:
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
