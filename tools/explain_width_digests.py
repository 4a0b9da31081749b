#!/usr/bin/env python3
"""Explains the recorded digests that changed when characters from U+0300 up
were given their width in a terminal: runs the program before the change
and after it on every corpus and generated document under every recorded
option set, and checks, for each output that differs, that

  - the option set wraps (-r), or the document has a text field holding a
    character from U+0300 up (its padding counts columns now);
  - the visible text is the same: with white space, line ends and the -a
    escapes removed, both outputs hold the same bytes, in the same order;
  - every changed stretch of lines (a hunk of diff(1)), with the lines of
    the words it is part of or follows (a word cut across lines runs on to
    the first line that ends in white space or is empty; the lines of white
    space after it belong to it), holds a character from
    U+0300 up: the ones the wrap now measures. Those are the wide and
    zero-width ones and the narrow ones past U+02FF, whose words count the
    indentation of a line not yet begun.

Prints one line for each changed output and a count; exits 1 if any change
is not so explained.

Usage: tools/explain_width_digests.py OLD_PROGRAM NEW_PROGRAM CORPUS GENERATED
  GENERATED: a folder that PAGETXT_WRITE_GENERATED=FOLDER pagetxt_tests
  --gtest_filter=RecordedOutput.GeneratedDocuments wrote the generated
  documents into. OLD_PROGRAM: e.g. $(bash tests/digest_baseline.sh).
"""

import concurrent.futures
import os
import pathlib
import re
import subprocess
import sys
import tempfile

# As in tests/recorded_output_test.cpp.
OPTION_SETS = [
    [],
    ["-a", "-r", "-w", "20"],
    ["-8", "-i", "-I", "-l", "-d", "-x"],
    ["-s", "div p, li@0, pre", "-u", ".ad, img", "-b", "https://example.org/a/b"],
    ["-r", "-w", "1", "-a", "-i"],
]

MEASURED = re.compile("[\u0300-\U0010FFFF]")
FIELD = re.compile(rb"<input", re.I)
ESCAPE = re.compile("\x1b\\[[0-9;]*m")


def render(program, options, path):
    with open(path, "rb") as document:
        result = subprocess.run([program, *options], stdin=document, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, pass_fds=(), timeout=60)
    return result.stdout


def visible(output):
    """The text without white space and without the -a escapes, which every
    line repeats at its start while a style is on."""
    return re.sub(rb"\s+|\x1b\[[0-9;]*m", b"", output)


def word_start(lines, end):
    """Where the word cut across the lines before `end` begins, back over
    the lines of white space written after it: the line after the last one
    before it that ends in white space or is empty, or the one before."""
    start = end
    while start > 0 and lines[start - 1] and not lines[start - 1].strip():
        start -= 1
    while start > 0 and lines[start - 1].strip() and not lines[start - 1].endswith(" "):
        start -= 1
    return max(start - 1, 0)


def word_end(lines, start):
    """Where the word cut across the lines from `start` on ends: after the
    first line from there that ends in white space or is empty."""
    end = start
    while end < len(lines) and lines[end].strip() and not lines[end].endswith(" "):
        end += 1
    return min(end + 1, len(lines))


def hunks(old, new):
    """The changed stretches, as diff(1) finds them: (i1, i2, j1, j2), the
    lines i1 to i2 of the old (from 0, end excluded) became j1 to j2."""
    with tempfile.TemporaryDirectory() as folder:
        paths = [os.path.join(folder, name) for name in ("old", "new")]
        for path, text in zip(paths, (old, new)):
            with open(path, "wb") as file:
                file.write(text)
        result = subprocess.run(["diff", *paths], stdout=subprocess.PIPE, check=False)
    found = []
    for line in result.stdout.split(b"\n"):
        match = re.match(rb"(\d+)(?:,(\d+))?([acd])(\d+)(?:,(\d+))?$", line)
        if not match:
            continue
        a1, a2, kind, b1, b2 = match.groups()
        a1, b1 = int(a1), int(b1)
        a2 = int(a2) if a2 else a1
        b2 = int(b2) if b2 else b1
        # "a" and "d" name the line after which the other side's lines go.
        i1, i2 = (a1, a1) if kind == b"a" else (a1 - 1, a2)
        j1, j2 = (b1, b1) if kind == b"d" else (b1 - 1, b2)
        found.append((i1, i2, j1, j2))
    return found


def hunks_explained(old, new):
    # Lines as they show, without the -a escapes.
    a = ESCAPE.sub("", old.decode("utf-8", "replace")).split("\n")
    b = ESCAPE.sub("", new.decode("utf-8", "replace")).split("\n")
    for i1, i2, j1, j2 in hunks(old, new):
        # The stretch, and the lines of the words it is part of, cut across
        # lines: a word holding a measured character is wrapped by its
        # measure before and after that character.
        lines = a[word_start(a, i1):word_end(a, i2)] + b[word_start(b, j1):word_end(b, j2)]
        if not any(MEASURED.search(line) for line in lines):
            return False
    return True


def explain(old_program, new_program, path, name):
    """The lines to print for one document, and how many changed outputs
    it has and how many of them are not explained."""
    html = path.read_bytes()
    lines, changed, unexplained = [], 0, 0
    for number, options in enumerate(OPTION_SETS):
        old = render(old_program, options, path)
        new = render(new_program, options, path)
        if old == new:
            continue
        changed += 1
        reasons = []
        if "-r" not in options and not (FIELD.search(html) and MEASURED.search(
                html.decode("utf-8", "replace"))):
            reasons.append("changed without -r or a text field")
        if visible(old) != visible(new):
            reasons.append("visible text differs")
        if not hunks_explained(old, new):
            reasons.append("a changed stretch holds no character from U+0300 up")
        verdict = "; ".join(reasons) if reasons else "only lines with measured characters"
        lines.append(f"{name} set {number}: {verdict}")
        unexplained += bool(reasons)
    return lines, changed, unexplained


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    old_program, new_program, corpus, generated = sys.argv[1:]
    jobs = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
        for root in (corpus, generated):
            for path in sorted(pathlib.Path(root).rglob("*")):
                if path.is_file() and path.name != "LICENSE":
                    name = os.path.relpath(path, root)
                    jobs.append(pool.submit(explain, old_program, new_program, path, name))
        changed = unexplained = 0
        for job in jobs:
            lines, job_changed, job_unexplained = job.result()
            for line in lines:
                print(line)
            changed += job_changed
            unexplained += job_unexplained
    print(f"{changed} outputs changed, {changed - unexplained} explained, {unexplained} not")
    sys.exit(1 if unexplained else 0)


if __name__ == "__main__":
    main()
