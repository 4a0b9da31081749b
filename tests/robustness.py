#!/usr/bin/env python3
"""Every document of the shared corpus and every generated hostile input
through the built pagetxt, under several option sets.

Usage: robustness.py PAGETXT CORPUS [options]   (--help lists them)

A run passes when it ends by itself within its time and memory bound, with
exit status 0 and nothing on standard error, or, where the input nests more
than 4095 open elements, with status 1 and exactly DEPTH_MESSAGE; and when it
loses no output (see check_output). Hostile inputs take their expected status
from the generator's MANIFEST.tsv, corrected by OVERRIDES. Corpus documents
are expected to exit 0; a depth exit is accepted there too, as long as its
output checks out, and reported, since none is known to nest that deep.

Deeply nested inputs (DEEP_SHAPES) must also take no more time per byte than
the same body at a depth of 10, within DEEP_RATIO_BOUND: both are timed in
the same worker, in turns, so that a search that walks the open elements on
every tag shows as a ratio and not as an absolute time.

Inputs full of invalid or undefined bytes (DECODE_SHAPES) must take no more
time per byte, read or written, than valid text of the same encoding, within
DECODE_RATIO_BOUND, timed the same way: a decoder that rescans its input
after each error shows as a ratio.

Exit status: 0 when every run passed, 1 otherwise, 77 when CORPUS is missing.
Python 3 standard library only.
"""

import argparse
import concurrent.futures
import fnmatch
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

C1_CONTROL = re.compile("[\u0080-\u009f]")
DEPTH_MESSAGE = b"pagetxt: max node depth reached: 4096\n"
SKIPPED = 77
MB = 1024 * 1024

OPTION_SETS = [
    ("none", []),
    ("-a -r -w 20", ["-a", "-r", "-w", "20"]),
    ("-8 -i -I -l -d -x", ["-8", "-i", "-I", "-l", "-d", "-x"]),
    ("-s/-u", ["-s", "div p, li@0, #main", "-u", ".ad, img"]),
    ("-b", ["-b", "https://example.org/a/b/"]),
]

# Where the manifest's status is not what the program is meant to give:
# input -> (expected exit, reason).
OVERRIDES = {
    "long-names-closed-4096.html": (
        0, "an end tag's name is cut at 255 bytes like the element's own name, so each "
           "end tag closes its element and the depth stays 1"),
}

# Hang and blow-up guards, not benchmarks. TIME_SCALE is raised for slow
# builds (--time-scale).
TIME_SCALE = 1.0
# Off for builds whose allocator holds freed memory back (the sanitizers').
MEMORY_BOUNDS = True


def time_bound(size):
    return (20.0 + 2.0 * size / MB) * TIME_SCALE


def memory_bound_kib(size):
    return 256 * 1024 + 8 * size // 1024


# Runs one program at a time for a pool worker. It is a small process of its
# own because a child's peak memory (ru_maxrss) starts at that of the process
# that spawned it, which for the worker would include the outputs it checks.
SPAWNER = r"""
import json, os, select, shutil, signal, sys, time
binary = sys.argv[1]
base_env = dict(os.environ)
# What any child's figure starts from: the peak of this process itself.
floor = 0
if shutil.which("true"):
    _, _, usage = os.wait4(os.posix_spawn(shutil.which("true"), ["true"], base_env), 0)
    floor = usage.ru_maxrss
for line in sys.stdin:
    job = json.loads(line)
    env = dict(base_env)
    for key, extra in job["env"].items():
        env[key] = (env[key] + ":" + extra) if env.get(key) else extra
    created = os.O_WRONLY | os.O_CREAT | os.O_TRUNC
    actions = [(os.POSIX_SPAWN_OPEN, 0, job["stdin"], os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, job["out"], created, 0o600),
               (os.POSIX_SPAWN_OPEN, 2, job["err"], created, 0o600),
               (os.POSIX_SPAWN_OPEN, 3, job["fd3"], created, 0o600)]
    start = time.monotonic()
    pid = os.posix_spawn(binary, job["argv"], env, file_actions=actions,
                         setsigdef=(signal.SIGPIPE,))
    pidfd = os.pidfd_open(pid)
    poller = select.poll()
    poller.register(pidfd, select.POLLIN)
    timed_out = not poller.poll(int(job["timeout"] * 1000))
    if timed_out:
        os.kill(pid, signal.SIGKILL)
    _, status, usage = os.wait4(pid, 0)
    seconds = time.monotonic() - start
    os.close(pidfd)
    reply = {"status": os.waitstatus_to_exitcode(status), "seconds": seconds,
             "maxrss": usage.ru_maxrss, "timed_out": timed_out, "floor": floor}
    sys.stdout.write(json.dumps(reply) + "\n")
    sys.stdout.flush()
"""


class Input:
    def __init__(self, name, path, size, expected, kind, note=""):
        self.name = name
        self.path = path
        self.size = size
        self.expected = expected  # 0 or 1
        self.kind = kind  # "hostile" or "corpus"
        self.note = note
        self.option_sets = list(OPTION_SETS)
        self.fatal_point = None  # shortest prefix that hits the depth limit
        # Option label -> KiB above the runs' floor, where memory is bounded
        # by design rather than by the size.
        self.memory_bound = None


# ---- the option scanner's toggles, to know what a run writes

def scan_options(args):
    """The toggles in force, and whether -s or -u may hide text."""
    flags = {letter: False for letter in "adiIlrx"}
    selecting = False
    words = iter(args)
    for word in words:
        if not word.startswith("-") or word in ("-", "--"):
            break
        for i, letter in enumerate(word[1:], 1):
            if letter in flags:
                flags[letter] = not flags[letter]
            elif letter in "bsuw":
                if letter in "su":
                    selecting = True
                if i == len(word) - 1:
                    next(words, None)
                break
    return flags, selecting


# ---- running the binary (in a pool worker)

worker = {}


def init_worker(binary, root, time_scale, memory_bounds):
    global TIME_SCALE, MEMORY_BOUNDS
    TIME_SCALE = time_scale
    MEMORY_BOUNDS = memory_bounds
    directory = tempfile.mkdtemp(prefix="w%d-" % os.getpid(), dir=root)
    spawner = subprocess.Popen([sys.executable, "-S", "-c", SPAWNER, binary],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    worker.update(dir=directory, spawner=spawner)


def run_binary(stdin_path, args, size, env=None):
    directory = worker["dir"]
    files = {k: os.path.join(directory, k) for k in ("out", "err", "fd3")}
    job = {"argv": ["pagetxt"] + args, "stdin": stdin_path, "timeout": time_bound(size),
           "env": env or {}, **files}
    spawner = worker["spawner"]
    spawner.stdin.write(json.dumps(job) + "\n")
    spawner.stdin.flush()
    result = json.loads(spawner.stdout.readline())
    for key, path in files.items():
        with open(path, "rb") as f:
            result[key] = f.read()
    return result


def prefix_file(path, length):
    """The first `length` bytes of `path` as a file of the worker's own."""
    with open(path, "rb") as f:
        data = f.read(length)
    prefix = os.path.join(worker["dir"], "prefix")
    with open(prefix, "wb") as f:
        f.write(data)
    return prefix


def depth_exit(result):
    return result["status"] == 1 and result["err"] == DEPTH_MESSAGE and not result["timed_out"]


def find_fatal_point(path, size):
    """The length of the shortest prefix of `path` whose run hits the depth
    limit: a prefix either holds the fatal start tag or it does not."""
    if not depth_exit(run_binary(path, [], size)):
        return None
    low, high = 0, size  # the prefix of `low` bytes passes, that of `high` is fatal
    while high - low > 1:
        middle = (low + high) // 2
        if depth_exit(run_binary(prefix_file(path, middle), [], middle)):
            high = middle
        else:
            low = middle
    return high


# ---- checks

ANSI_TAIL = re.compile(rb"(?:\033\[[0-9;]*m)+\Z")
ANSI = re.compile(rb"\033\[[0-9;]*m")
RESET = b"\033[0m"
ENTRY = re.compile(rb" (\d+)\. (.*) \(([a-z0-9]+)\)\Z")


def parse_entries(lines, first):
    """Listing entries from lines[first:], numbered from 1, up to the first
    line that is not one. Returns (entries, index of that line)."""
    entries = []
    i = first
    while i < len(lines):
        m = ENTRY.match(lines[i])
        if not m or int(m.group(1)) != len(entries) + 1:
            break
        entries.append((m.group(3), m.group(2)))
        i += 1
    return entries, i


def split_listing(out):
    """(document text, listing entries as (kind, url), error) for a run
    with -l or -x; entries are None when no listing ends the output."""
    at = out.rfind(b"\nReferences\n\n")
    if at < 0:
        return out, None, None
    lines = out[at + len(b"\nReferences\n\n"):].split(b"\n")
    visible, i = parse_entries(lines, 0)
    hidden = []
    if lines[i:i + 4] == [b"", b"", b"Hidden references", b""]:
        hidden, i = parse_entries(lines, i + 4)
    if lines[i:] != [b""]:
        return out, None, "listing: unexpected line %r" % lines[i][:80]
    return out[:at], visible + hidden, None


def check_listing(out, fd3, flags):
    """With -x every descriptor-3 line is one listing entry, in order."""
    document, entries, error = split_listing(out)
    if error:
        return document, [error]
    if not fd3:
        if entries:
            return document, ["a listing of %d entries but nothing on descriptor 3" % len(entries)]
        return document, []
    if not fd3.endswith(b"\n"):
        return document, ["descriptor 3 does not end with a line end"]
    exported = [tuple(line.split(b"\t", 1)) for line in fd3[:-1].split(b"\n")]
    if entries is None:
        return document, ["%d lines on descriptor 3 but no listing" % len(exported)]
    failures = []
    if exported != entries:
        first = next((k for k, (a, b) in enumerate(zip(exported, entries)) if a != b),
                     min(len(exported), len(entries)))
        failures.append("descriptor 3 (%d lines) and listing (%d entries) differ at entry %d"
                        % (len(exported), len(entries), first + 1))
    if flags["d"] and len({url for _, url in entries}) != len(entries):
        failures.append("with -d a target is listed twice")
    return document, failures


def normal_words(data):
    return b" ".join(data.split())


def check_output(inp, args, result):
    """What a completed run must have written."""
    flags, selecting = scan_options(args)
    out = result["out"]
    failures = []
    if flags["a"]:
        out = ANSI_TAIL.sub(b"", out)
    document = out
    if flags["x"]:
        document, found = check_listing(out, result["fd3"], flags)
        failures += found
    elif result["fd3"]:
        failures.append("descriptor 3 written without -x")
    # Whatever the input, valid UTF-8 without C1 controls, -a's escapes apart.
    for where, data in (("standard output", ANSI.sub(b"", out)), ("descriptor 3", result["fd3"])):
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError as error:
            failures.append("%s is not UTF-8 at byte %d: %r"
                            % (where, error.start, data[max(0, error.start - 20):error.start + 20]))
            continue
        c1 = C1_CONTROL.search(text)
        if c1:
            failures.append("%s holds the C1 control U+%04X" % (where, ord(c1.group())))
    # A last line is ended unless nothing visible was written since the start or
    # since a <pre> began: it may hold indentation and styles alone.
    last_line = document[document.rfind(b"\n") + 1:]
    if ANSI.sub(b"", last_line).strip(b" "):
        failures.append("the text does not end with a line end: ...%r" % document[-40:])
    # Words the generator names are checked where nothing may hide or split them.
    if inp.kind == "hostile" and not selecting and not flags["r"]:
        if "must be in the output" in inp.note:
            for word in re.findall(r"'([a-z]+)'", inp.note):
                if word.encode() not in out:
                    failures.append("%r is missing from the output" % word)
        if re.search(r"every word must be|all of it must be", inp.note) and not flags["a"]:
            with open(inp.path, "rb") as f:
                if normal_words(f.read()) != normal_words(document):
                    failures.append("the output's words are not the input's")
    return failures


def check_fatal_output(inp, args, result, prefix_result):
    """A depth exit keeps everything written before it: its output is that
    of the run over the input cut just before the fatal tag, less what only
    the end of a complete run adds (a last line end and the listing). Both
    write out the pending word and end with the reset of a style still on."""
    flags, _ = scan_options(args)
    out, complete = result["out"], prefix_result["out"]
    failures = []
    if result["fd3"]:
        failures.append("descriptor 3 written before a depth exit")
    if out.endswith(RESET) != complete.endswith(RESET):
        failures.append("the style reset differs from that of the input cut before the fatal tag")
    if out.endswith(RESET):
        out, complete = out[:-len(RESET)], complete[:-len(RESET)]
    if flags["x"]:
        complete, found = check_listing(complete, prefix_result["fd3"], flags)
        failures += ["cut input: " + f for f in found]
    elif flags["l"]:
        complete = split_listing(complete)[0]
    if out != complete and out + b"\n" != complete:
        if complete.startswith(out):
            return failures + ["%d bytes written before the fatal tag are missing"
                               % (len(complete) - len(out))]
        return failures + ["the output (%d bytes) is not that of the input cut before the "
                           "fatal tag (%d bytes)" % (len(out), len(complete))]
    return failures


def run_and_check(inp, label, args, env):
    """One run: its record (input, options, seconds, KiB, failures)."""
    size, expected = inp.size, inp.expected
    result = run_binary(inp.path, args, size, env)
    failures = []
    if result["timed_out"]:
        failures.append("killed after %.0f s" % time_bound(size))
    elif result["status"] < 0:
        failures.append("ended by signal %d" % -result["status"])
    else:
        if inp.kind == "corpus" and depth_exit(result):
            expected = 1
        if result["status"] != expected:
            failures.append("exit %d, expected %d" % (result["status"], expected))
        wanted_err = DEPTH_MESSAGE if expected == 1 else b""
        if result["err"] != wanted_err:
            failures.append("stderr %r, expected %r" % (result["err"][:300], wanted_err))
    if result["seconds"] > time_bound(size):
        failures.append("took %.1f s, bound %.1f s" % (result["seconds"], time_bound(size)))
    bound = memory_bound_kib(size)
    if inp.memory_bound is not None and MEMORY_BOUNDS:
        bound = result["floor"] + inp.memory_bound[label]
    if result["maxrss"] > bound:
        failures.append("peak memory %d KiB, bound %d KiB" % (result["maxrss"], bound))
    if not failures:
        if expected == 0:
            failures += check_output(inp, args, result)
        else:
            failures += check_fatal(inp, args, result)
    record = {"input": inp.name, "options": label, "args": args,
              "seconds": result["seconds"], "kib": result["maxrss"],
              "floor_kib": result["floor"], "failures": failures,
              "depth_exit": depth_exit(result)}
    return record


def check_fatal(inp, args, result):
    point = inp.fatal_point
    if point is None:
        point = find_fatal_point(inp.path, inp.size)
    if point is None:
        return ["no prefix of the input gives the depth exit"]
    _, selecting = scan_options(args)
    if inp.name.startswith(TEXT_FIRST) and not selecting and not result["out"]:
        return ["nothing written before the depth exit"]
    cut = prefix_file(inp.path, point - 1)
    prefix = run_binary(cut, args, point - 1)
    if prefix["status"] != 0 or prefix["err"] or prefix["timed_out"]:
        return ["the input cut before the fatal tag: exit %d, stderr %r"
                % (prefix["status"], prefix["err"][:200])]
    return check_fatal_output(inp, args, result, prefix)


def run_task(inp, option_sets):
    records = []
    # The leak check at exit doubles a sanitizer run's cost on a small
    # document; the fuzz replay of the same documents checks for leaks.
    env = {"ASAN_OPTIONS": "detect_leaks=0"} if inp.kind == "corpus" else None
    for label, args in option_sets:
        records.append(run_and_check(inp, label, args, env))
    return records


def fatal_point_task(inp):
    return inp.name, find_fatal_point(inp.path, inp.size)


# ---- deep nesting against the same body at a shallow depth

DEEP_DEPTH = 4000
FLAT_DEPTH = 10
# Walking 4000 open elements on every tag costs some 35 to 140 times the
# time per byte; without any walk the ratio is about 1.
DEEP_RATIO_BOUND = 3.0
DEEP_ROUNDS = 5

# name: (head, opener, closer, body, repeats). Each body tag would walk the
# open elements: the top margins of blocks, lists and tables; stray end tags
# of an unknown name while another is open; the implied-closing searches
# stopped by an enclosing list, row, select or definition list, and a list's
# end tag with its nested-list check; a selection checked at element starts
# (-u, and -s while output waits) and after end tags (-s while output runs).
DEEP_SHAPES = {
    "margins": ("", "<div>", "</div>", "<p></p><ul></ul><table></table>", 200000),
    "unknown-stray-end": ("<x>", "<span>", "</span>", "</y>", 2000000),
    "stopped-searches": ("<li><td><option><dd><ul><tr><select><dl>", "<span>", "</span>",
                         "<li></li><td></td><option></option><dd></dd></ol>", 120000),
    "selection-start": ("", "<div>", "</div>", "<b></b>", 860000),
    "selection-end": ("", "<div>", "</div>", "<p><b>x</b></p>", 400000),
}
DEEP_OPTION_SETS = [s for s in OPTION_SETS if s[0] in ("none", "-s/-u")] + [
    ("-r -l", ["-r", "-l"])]


def deep_inputs(directory):
    """(name, deep path, flat path) per shape. The flat input reaches the same
    depth first and closes all but FLAT_DEPTH again, so that the cost of
    getting deep is the same in both."""
    pairs = []
    for name, (head, opener, closer, body, repeats) in DEEP_SHAPES.items():
        start = head + opener * DEEP_DEPTH
        paths = []
        for variant, middle in (("deep", ""), ("flat", closer * (DEEP_DEPTH - FLAT_DEPTH))):
            path = os.path.join(directory, "%s-%s.html" % (variant, name))
            with open(path, "w") as f:
                f.write(start + middle + body * repeats)
            paths.append(path)
        pairs.append((name, paths[0], paths[1]))
    return pairs


def timed_pair(slow, fast, args, bound, counted_bytes):
    """Best times of the slow and the fast input, timed in turns, until the
    ratio of their times per byte is within the bound or the rounds are out.
    counted_bytes(size, result) is how many bytes a run's time is per.
    Returns (best, kib, floor, failures, ratio)."""
    sizes = {path: os.path.getsize(path) for path in (slow, fast)}
    best, counted = {slow: None, fast: None}, {}
    failures, kib, floor, ratio = [], 0, 0, None
    for _ in range(DEEP_ROUNDS):
        for path in (fast, slow):
            result = run_binary(path, args, sizes[path])
            kib, floor = max(kib, result["maxrss"]), result["floor"]
            if result["timed_out"] or result["status"] != 0 or result["err"]:
                failures.append("%s input: exit %d, stderr %r%s"
                                % (os.path.basename(path), result["status"], result["err"][:200],
                                   ", killed" if result["timed_out"] else ""))
                break
            counted[path] = counted_bytes(sizes[path], result)
            seconds = result["seconds"]
            best[path] = seconds if best[path] is None else min(best[path], seconds)
        if failures:
            break
        ratio = (best[slow] / counted[slow]) / (best[fast] / counted[fast])
        if ratio <= bound:
            break
    return best, kib, floor, failures, ratio


def deep_task(name, deep, flat, label, args):
    """The deep input's time per byte against the flat one's."""
    best, kib, floor, failures, ratio = timed_pair(deep, flat, args, DEEP_RATIO_BOUND,
                                                   lambda size, result: size)
    if ratio is not None and ratio > DEEP_RATIO_BOUND:
        failures.append("depth %d takes %.1f times the time per byte of depth %d "
                        "(best %.3f s and %.3f s), bound %.1f"
                        % (DEEP_DEPTH, ratio, FLAT_DEPTH, best[deep], best[flat],
                           DEEP_RATIO_BOUND))
    return [{"input": "deep:" + name, "options": label, "args": args,
             "seconds": best[deep] or 0.0, "kib": kib, "floor_kib": floor, "failures": failures,
             "depth_exit": False, "deep_ratio": ratio}]

# ---- bad input against good input of the same encoding

# Some errors take the decoders' slow step, byte by byte, where valid text
# takes their fast paths, and valid UTF-8 is not even copied: 1.5 to 3.5
# times the time per byte on a busy machine. Rescanning the rest of a block
# after each error cost hundreds of times.
DECODE_RATIO_BOUND = 5.0
DECODE_SIZE = 8 * MB

# name: (head, bad unit, good unit). Each input is the head, then the unit
# until DECODE_SIZE bytes; the good unit is valid text of the same encoding.
DECODE_SHAPES = {
    "undeclared-invalid-utf8": ("<p>", b"\x80\xe9\xc3 \xf0\x9f\xff", "\u00e9t\u00e9 \u65e5".encode()),
    "utf8-declared-invalid": ("<meta charset=utf-8><p>", b"\xff\xc3\xe2\x80",
                              "\u00e9\u65e5".encode()),
    "windows-1253-undefined": ("<meta charset=windows-1253><p>", b"\xaa\xd2\xff ", b"\xe1\xe2\xe3 "),
    "shift_jis-0x80": ("<meta charset=shift_jis><p>", b"\x80", b"\x82\xa0"),
    "shift_jis-bad-trail": ("<meta charset=shift_jis><p>", b"\x81\xad", b"\x82\xa0"),
    "big5-bad-pair": ("<meta charset=big5><p>", b"\x81\x81", b"\xa4\x40"),
    "euc-kr-bad-pair": ("<meta charset=euc-kr><p>", b"\xb0\x20", b"\xb0\xa1"),
    "gb18030-cut-four-byte": ("<meta charset=gb18030><p>", b"\x81\x30\x81 ", b"\xc4\xe3\xba\xc3"),
    "iso-2022-jp-bad-escape": ("<meta charset=iso-2022-jp><p>", b"\x1b(Z", b"\x1b$B$\"\x1b(B"),
    "utf-16le-lone-surrogates": ("", b"\x00\xdc", "\u00e9t\u00e9 \u65e5".encode("utf-16le")),
}
DECODE_OPTION_SETS = [s for s in OPTION_SETS if s[0] == "none"]


def decode_inputs(directory):
    """(name, bad path, good path) per shape."""
    pairs = []
    for name, (head, bad, good) in DECODE_SHAPES.items():
        paths = []
        for variant, unit in (("bad", bad), ("good", good)):
            path = os.path.join(directory, "%s-%s.html" % (variant, name))
            with open(path, "wb") as f:
                start = b"\xff\xfe" if name.startswith("utf-16le") else head.encode()
                f.write(start + unit * ((DECODE_SIZE - len(start)) // len(unit)))
            paths.append(path)
        pairs.append((name, paths[0], paths[1]))
    return pairs


def decode_task(name, bad, good, label, args):
    """The bad input's time per byte against the good one's. A byte is one
    read or one written, whichever there are more of: an error's U+FFFD
    writes three bytes for one, a dropped byte none."""
    best, kib, floor, failures, ratio = timed_pair(
        bad, good, args, DECODE_RATIO_BOUND, lambda size, result: max(len(result["out"]), size))
    if ratio is not None and ratio > DECODE_RATIO_BOUND:
        failures.append("bad input takes %.1f times the time per byte of good input "
                        "(best %.3f s and %.3f s), bound %.1f"
                        % (ratio, best[bad], best[good], DECODE_RATIO_BOUND))
    return [{"input": "decode:" + name, "options": label, "args": args,
             "seconds": best[bad] or 0.0, "kib": kib, "floor_kib": floor, "failures": failures,
             "depth_exit": False, "decode_ratio": ratio}]

# ---- shapes whose memory is bounded by design

# A run without -l, -x and -d keeps no link target past its element and no
# attribute value past its limit: its peak stays within FLAT_KIB above what
# any child starts with, whatever the input's size. The references kept for
# the listing cost their url's bytes and at most REF_BYTES more each.
FLAT_KIB = 8 * 1024
REF_BYTES = 48
MEMORY_SIZE = 16 * MB


def memory_links(distinct):
    """Anchors to distinct targets, or to one target again and again: the
    bytes of the input and of its urls, and the count of references."""
    links, url_bytes, size = [], 0, 0
    i = 0
    while size < MEMORY_SIZE:
        url = b"https://example.org/page/%d.html" % i if distinct else b"https://example.org/same"
        link = b'<a href="' + url + b'">x</a>\n'
        links.append(link)
        url_bytes += len(url)
        size += len(link)
        i += 1
    return b"".join(links), url_bytes, i


def nested_long_targets():
    """Open media elements nested 4000 deep, each with a long target."""
    targets = [b"%d" % i + b"h" * 4096 for i in range(4000)]
    data = b"".join(b'<video src="' + t + b'">' for t in targets)
    return data, sum(map(len, targets)), len(targets)


def one_long_value(before, after):
    return before + b"v" * MEMORY_SIZE + after, 0, 0


# name: (what makes the input, [(label, args, whether the references are kept)])
MEMORY_SHAPES = {
    "links-distinct": (lambda: memory_links(True), [
        ("-i", ["-i"], False), ("-I", ["-I"], False), ("-i -I -r", ["-i", "-I", "-r"], False),
        ("-l", ["-l"], True), ("-l -d -x -i", ["-l", "-d", "-x", "-i"], True)]),
    "links-same": (lambda: memory_links(False), [
        ("-I", ["-I"], False), ("-i -r", ["-i", "-r"], False), ("-d -l", ["-d", "-l"], True)]),
    "long-alt": (lambda: one_long_value(b'<p><img alt="', b'">x'), [
        ("none", [], False), ("-r -a", ["-r", "-a"], False)]),
    "long-value": (lambda: one_long_value(b'<p><input type=password value="', b'">x'), [
        ("none", [], False)]),
    "long-class": (lambda: one_long_value(b'<p class="', b'">x'), [
        ("-s p", ["-s", "p"], False), ("-u .v", ["-u", ".v"], False)]),
    "long-href": (lambda: one_long_value(b'<p><a href="', b'">x</a>'), [
        ("-I", ["-I"], False), ("-l -I", ["-l", "-I"], False)]),
    "nested-long-targets": (lambda: nested_long_targets(), [
        ("-I", ["-I"], False), ("-l -I", ["-l", "-I"], True)]),
}


def memory_inputs(directory):
    inputs = []
    for name, (make, sets) in MEMORY_SHAPES.items():
        data, url_bytes, refs = make()
        path = os.path.join(directory, name + ".html")
        with open(path, "wb") as f:
            f.write(data)
        inp = Input("memory:" + name, path, len(data), 0, "memory")
        inp.option_sets = [(label, args) for label, args, _ in sets]
        inp.memory_bound = {label: FLAT_KIB + ((url_bytes + REF_BYTES * refs) // 1024 if kept else 0)
                            for label, _, kept in sets}
        inputs.append(inp)
    return inputs


# ---- the inputs

TEXT_FIRST = "text-first-"


def text_first_prefix():
    """Paragraphs of text, more than any output buffer holds, for the text
    written before a depth exit to be seen."""
    lines = [b"<p>before the fatal tag, paragraph %d: <b>lorem</b> ipsum dolor sit amet "
             b"consectetur adipiscing elit sed do eiusmod tempor</p>\n" % i for i in range(2500)]
    return b"".join(lines)


def hostile_inputs(directory, notes):
    inputs = []
    with open(os.path.join(directory, "MANIFEST.tsv"), encoding="utf-8") as f:
        rows = [line.rstrip("\n").split("\t") for line in f][1:]
    prefix = text_first_prefix()
    for name, size, status, options, note in rows:
        path = os.path.join(directory, name)
        expected = int(status)
        if name in OVERRIDES:
            override, reason = OVERRIDES[name]
            notes.append("override: %s: manifest says exit %d, expected %d: %s"
                         % (name, expected, override, reason))
            expected = override
        inp = Input(name, path, int(size), expected, "hostile", note)
        for words in filter(None, options.split(";")):
            args = shlex.split(words)
            if args not in [a for _, a in inp.option_sets]:
                inp.option_sets.append((words, args))
        inputs.append(inp)
        if expected == 1:
            # The same input after some text: the depth exit must keep it.
            variant = os.path.join(directory, TEXT_FIRST + name)
            with open(path, "rb") as src, open(variant, "wb") as dst:
                dst.write(prefix)
                shutil.copyfileobj(src, dst)
            first = Input(TEXT_FIRST + name, variant, os.path.getsize(variant), 1, "hostile")
            first.option_sets = inp.option_sets
            inputs.append(first)
    for name in OVERRIDES:
        if name not in {i.name for i in inputs}:
            notes.append("override for %s, which the generator no longer writes" % name)
    return inputs


def corpus_inputs(folder):
    inputs = []
    for directory, _, files in os.walk(folder):
        for name in sorted(files):
            if name.endswith(".html"):
                path = os.path.join(directory, name)
                inputs.append(Input(os.path.relpath(path, folder), path,
                                    os.path.getsize(path), 0, "corpus"))
    return sorted(inputs, key=lambda i: i.name)


# ---- the run

def summarise(records, notes, started):
    failed = [r for r in records if r["failures"]]
    print("robustness: %d runs, %d failed, %.0f s" % (len(records), len(failed),
                                                     time.monotonic() - started))
    if records:
        slow = max(records, key=lambda r: r["seconds"])
        big = max(records, key=lambda r: r["kib"])
        print("  worst time:   %.2f s, %s [%s]" % (slow["seconds"], slow["input"], slow["options"]))
        print("  worst memory: %.1f MiB, %s [%s] (no figure is below the spawner's %.1f MiB)"
              % (big["kib"] / 1024, big["input"], big["options"],
                 max(r["floor_kib"] for r in records) / 1024))
    ratios = [r for r in records if r.get("deep_ratio") is not None]
    if ratios:
        worst = max(ratios, key=lambda r: r["deep_ratio"])
        print("  deep/flat time per byte: worst %.2f, %s [%s] (bound %.1f)"
              % (worst["deep_ratio"], worst["input"], worst["options"], DEEP_RATIO_BOUND))
    ratios = [r for r in records if r.get("decode_ratio") is not None]
    if ratios:
        worst = max(ratios, key=lambda r: r["decode_ratio"])
        print("  bad/good input time per byte: worst %.2f, %s [%s] (bound %.1f)"
              % (worst["decode_ratio"], worst["input"], worst["options"], DECODE_RATIO_BOUND))
    deep = sorted({r["input"] for r in records if r["depth_exit"] and "/" in r["input"]})
    if deep:
        notes.append("corpus documents with a depth exit: " + ", ".join(deep))
    for note in notes:
        print("  " + note)
    limit = 200
    for r in failed[:limit]:
        print("FAIL %s [%s] (%s): %s" % (r["input"], r["options"], shlex.join(r["args"]),
                                         "; ".join(r["failures"])))
    if len(failed) > limit:
        print("... and %d more failed runs" % (len(failed) - limit))
    return 1 if failed else 0


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("pagetxt")
    parser.add_argument("corpus")
    parser.add_argument("--hostile-only", action="store_true",
                        help="skip the html5lib documents")
    parser.add_argument("--corpus-sets", choices=("all", "rotate"), default="all",
                        help="every option set for each corpus document, or one set "
                             "each, taken in turn")
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--time-scale", type=float, default=1.0,
                        help="multiply every time bound (for slow builds)")
    parser.add_argument("--no-memory-bounds", dest="memory_bounds", action="store_false",
                        help="check the shapes of bounded memory for status and output only "
                             "(for builds whose allocator holds freed memory back)")
    parser.add_argument("--slowest", type=int, default=0, help="list the N slowest runs")
    parser.add_argument("--only", metavar="GLOB", help="run only the inputs whose name matches")
    parser.add_argument("--keep", action="store_true", help="keep the generated inputs")
    options = parser.parse_args(argv[1:])
    started = time.monotonic()

    if not os.path.isdir(options.corpus):
        print("robustness: skipped, no corpus at %s" % options.corpus)
        return SKIPPED
    generator = os.path.join(options.corpus, "pathological", "make_pathological.py")
    documents = os.path.join(options.corpus, "html5lib")
    for needed in [generator] + ([] if options.hostile_only else [documents]):
        if not os.path.exists(needed):
            print("robustness: the corpus lacks %s" % needed)
            return 1
    binary = os.path.abspath(options.pagetxt)
    if not os.access(binary, os.X_OK):
        print("robustness: %s is not an executable" % binary)
        return 1

    root = tempfile.mkdtemp(prefix="pagetxt-robustness-")
    try:
        hostile_dir = os.path.join(root, "hostile")
        subprocess.run([sys.executable, generator, hostile_dir], check=True,
                       stdout=subprocess.DEVNULL)
        notes = []
        hostile = hostile_inputs(hostile_dir, notes)
        corpus = [] if options.hostile_only else corpus_inputs(documents)
        deep_dir = os.path.join(root, "deep")
        os.mkdir(deep_dir)
        deep = deep_inputs(deep_dir)
        decode_dir = os.path.join(root, "decode")
        os.mkdir(decode_dir)
        decode = decode_inputs(decode_dir)
        memory_dir = os.path.join(root, "memory")
        os.mkdir(memory_dir)
        hostile += memory_inputs(memory_dir)
        if options.only:
            hostile = [i for i in hostile if fnmatch.fnmatch(i.name, options.only)]
            corpus = [i for i in corpus if fnmatch.fnmatch(i.name, options.only)]
            deep = [d for d in deep if fnmatch.fnmatch("deep:" + d[0], options.only)]
            decode = [d for d in decode if fnmatch.fnmatch("decode:" + d[0], options.only)]
        if options.corpus_sets == "rotate":
            for number, inp in enumerate(corpus):
                inp.option_sets = [OPTION_SETS[number % len(OPTION_SETS)]]
        pool = concurrent.futures.ProcessPoolExecutor(
            options.jobs, initializer=init_worker,
            initargs=(binary, root, options.time_scale, options.memory_bounds))
        with pool:
            fatal = [i for i in hostile if i.expected == 1]
            points = dict(pool.map(fatal_point_task, fatal))
            for inp in fatal:
                inp.fatal_point = points[inp.name]
            # The biggest first, so that no long run starts last.
            tasks = [(inp, [s]) for inp in sorted(hostile, key=lambda i: -i.size)
                     for s in inp.option_sets]
            tasks += [(inp, inp.option_sets) for inp in corpus]
            futures = [pool.submit(deep_task, name, deep_path, flat_path, label, args)
                       for name, deep_path, flat_path in deep
                       for label, args in DEEP_OPTION_SETS]
            futures += [pool.submit(decode_task, name, bad_path, good_path, label, args)
                        for name, bad_path, good_path in decode
                        for label, args in DECODE_OPTION_SETS]
            futures += [pool.submit(run_task, inp, sets) for inp, sets in tasks]
            records = [r for f in futures for r in f.result()]
        for r in sorted(records, key=lambda r: -r["seconds"])[:options.slowest]:
            print("  %6.2f s %7.1f MiB  %s [%s]" % (r["seconds"], r["kib"] / 1024,
                                                  r["input"], r["options"]))
        return summarise(records, notes, started)
    finally:
        if options.keep:
            print("robustness: inputs kept in %s" % root)
        else:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
