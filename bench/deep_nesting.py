#!/usr/bin/env python3
"""Time per byte of bodies nested 4000 deep against the same bodies 10 deep.

    bench/deep_nesting.py PROGRAM [--runs N] [--scale F] [--only GLOB] > table.md

Each shape is a run of openers and a body whose every tag would make a
search walk the open elements: top margins, stray end tags, implied closing
stopped by an enclosing list, row, select or definition list, a list's end
tag, selections at element starts and after end tags. Each is run under no
option, -r, -l, -s and -u; the table gives the best of 5 runs at depth 10,
the best of N at depth 4000, and the ratio of their times per byte. Python 3
standard library only.
"""

import argparse
import fnmatch
import os
import subprocess
import sys
import tempfile
import time

# name, openers' prefix, opener, body unit, repeats at scale 1
SHAPES = [
    ("margin-block", "", "<div>", "<p></p>", 1500000),
    ("unknown-stray-end", "<x>", "<span>", "</y>", 300000),
    ("selection-start", "", "<div>", "<b></b>", 300000),
    ("margin-list", "", "<div>", "<ul></ul>", 600000),
    ("margin-table", "", "<div>", "<table></table>", 400000),
    ("stray-list-end", "", "<div>", "</ul>", 1000000),
    ("li-stops-at-list", "<li><ul>", "<span>", "<li></li>", 500000),
    ("td-stops-at-row", "<td><tr>", "<span>", "<td></td>", 500000),
    ("option-stops-at-select", "<option><select>", "<span>", "<option></option>", 300000),
    ("dd-stops-at-dl", "<dd><dl>", "<span>", "<dd></dd>", 500000),
    ("list-end-stops", "<li><ul>", "<span>", "</ol>", 1000000),
    ("selection-end", "", "<div>", "<p><b>x</b></p>", 300000),
]

OPTIONS = [
    ("none", []),
    ("-r", ["-r"]),
    ("-l", ["-l"]),
    ("-s 'div p'", ["-s", "div p"]),
    ("-u 'a b c'", ["-u", "a b c"]),
]


def best(program, path, args, runs):
    times = []
    for _ in range(runs):
        with open(path, "rb") as stdin:
            start = time.perf_counter()
            subprocess.run([program] + args, stdin=stdin, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=True)
            times.append(time.perf_counter() - start)
    return min(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program")
    parser.add_argument("--runs", type=int, default=5, help="runs of each deep input")
    parser.add_argument("--scale", type=float, default=1.0, help="body repeats times this")
    parser.add_argument("--only", default="*", help="shapes whose name matches")
    options = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="pagetxt-deep-")
    print("| shape | options | depth 10 s | depth 4000 s | ratio per byte |")
    print("|---|---|---:|---:|---:|")
    for name, prefix, opener, body, repeats in SHAPES:
        if not fnmatch.fnmatch(name, options.only):
            continue
        paths = {}
        for depth in (10, 4000):
            paths[depth] = os.path.join(folder, "%s-%d.html" % (name, depth))
            with open(paths[depth], "w") as f:
                f.write(prefix + opener * depth + body * int(repeats * options.scale) + "\n")
        for label, args in OPTIONS:
            flat = best(options.program, paths[10], args, 5)
            deep = best(options.program, paths[4000], args, options.runs)
            ratio = (deep / os.path.getsize(paths[4000])) / (flat / os.path.getsize(paths[10]))
            print("| %s | %s | %.3f | %.3f | %.1f |" % (name, label, flat, deep, ratio), flush=True)
        for path in paths.values():
            os.remove(path)
    os.rmdir(folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
