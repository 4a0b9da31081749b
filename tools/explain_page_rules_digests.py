#!/usr/bin/env python3
"""Explains the recorded digests that changed when pages came to be read as
their authors meant them (references that end where they can no longer be
one, options outside a selection list, list numbers, link targets without
stray white space, password fields, words around images, controls and
skipped content, soft hyphens and carriage returns, unquoted values that
begin with "/").

The rules landed one commit at a time. For every corpus and generated
document, under every recorded option set, this renders the document with
the program of each step below and, where two neighbouring steps differ,
checks that the document holds what that step's rules read: a bare "&"
before a byte that ends a reference, an option, a password field, and so
on. Steps with more than one rule name those whose construct is there.

For two steps a rewrite of the document shows the change as well: the
document without its script and style elements, and without its soft
hyphens and with its carriage returns made line feeds, rendered by the
program before the step, gives what the step's program gives (marked
"rewritten: same"; "rewritten: differs" where the rewrite reaches too far,
such as a CR in a value that is written).

It checks first that the program that recorded the old digests and the
one the first rule was built on give the same outputs on every document:
the commits before the merge of the reliability work stand on the latter.

Prints one line for each changed document and option set, the rules that
changed it, and a tally; exits 1 if a change is not so explained.

Usage: tools/explain_page_rules_digests.py CORPUS
  CORPUS: the folder the tests read (PAGETXT_CORPUS, e.g. ../shared/corpus).
  Builds each step's program with tests/digest_baseline.sh (reused from
  ${TMPDIR:-/tmp}/pagetxt-baseline-<commit>); the last step is build/pagetxt.
"""

import collections
import concurrent.futures
import os
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent

# As in tests/recorded_output_test.cpp.
OPTION_SETS = [
    [],
    ["-a", "-r", "-w", "20"],
    ["-8", "-i", "-I", "-l", "-d", "-x"],
    ["-s", "div p, li@0, pre", "-u", ".ad, img", "-b", "https://example.org/a/b"],
    ["-r", "-w", "1", "-a", "-i"],
]

I = re.I | re.S
# What each rule reads: a document whose output a rule changed holds it.
RULES = {
    "references": re.compile(rb"&#?[A-Za-z0-9]*(?:[^A-Za-z0-9;<]|$)", re.S),
    "slash value": re.compile(rb"<[A-Za-z][^>]*=[ \t\n\f\r]*/", I),
    "options": re.compile(rb"<option", I),
    "password": re.compile(rb"password", I),
    "own text": re.compile(rb"<(?:img|input|button|option|select|textarea|a[ \t\n\f\r/>])", I),
    "script": re.compile(rb"<(?:script|style)", I),
    # Edges of white space or controls, or a tab, line end or reference
    # within (a reference may give any of them).
    "link targets": re.compile(
        rb"(?:href|src|data)[ \t\n\f\r]*=[ \t\n\f\r]*(?:"
        rb"\"(?:[\x00-\x20]|[^\"]*[\x00-\x20&]\"|[^\"]*[\t\n\r&])"
        rb"|'(?:[\x00-\x20]|[^']*[\x00-\x20&]'|[^']*[\t\n\r&])"
        rb"|[^\"'\s>]*&)", I),
    "list numbers": re.compile(rb"<ol[^>]*(?:start|type|reversed)|<li[^>]*(?:value|type)", I),
    "soft hyphens": re.compile(rb"\xc2\xad|&shy|&#0*173|&#x0*ad", I),
    "carriage returns": re.compile(rb"\r|&#0*13|&#x0*d", I),
}

# The steps: the program before, then one commit per group of rules.
STEPS = [
    ("recorded", "5f7f470", []),
    ("base", "c5fe1a2", []),
    ("references, / values", "4f19fdd", ["references", "slash value"]),
    ("options, passwords, own text", "5774bc5", ["options", "password", "own text"]),
    ("script and style", "4ff4847", ["script"]),
    ("link targets", "d3b040a", ["link targets"]),
    ("list numbers", "d6980a3", ["list numbers"]),
    ("merge of the reliability work", "e75aef1", []),
    ("soft hyphens, carriage returns", None, ["soft hyphens", "carriage returns"]),
]


RAW_TEXT = re.compile(
    rb"<(script|style)(?:[ \t\n\f\r/][^>]*)?>.*?(?:</\1[ \t\n\f\r/]*[^>]*>|\Z)", I)
SOFT_HYPHEN = re.compile(rb"\xc2\xad|&shy;|&#0*173;|&#x0*ad;", re.I)


def without_raw_text(html):
    """The document without its script and style elements: the program
    before wrote a space for an empty one."""
    return RAW_TEXT.sub(b"", html)


def as_new_rules_read(html):
    """The document without its soft hyphens, and with every CR LF pair and
    lone CR a line feed: outside preformatted text these are white space
    either way."""
    return SOFT_HYPHEN.sub(b"", html).replace(b"\r\n", b"\n").replace(b"\r", b"\n")


# Rewrites that make a step's change plain: the program before the step
# renders the rewritten document as the step's program renders the document.
REWRITES = {
    "script and style": without_raw_text,
    "soft hyphens, carriage returns": as_new_rules_read,
}


def baseline(commit):
    out = subprocess.run(["bash", str(ROOT / "tests/digest_baseline.sh"), commit],
                         check=True, stdout=subprocess.PIPE, text=True)
    return out.stdout.strip()


def generated_documents():
    """As generated_documents() in tests/recorded_output_test.cpp."""
    pieces = [
        b"word", b" ", b"  \n\t ", b"\n", b"\t", b"&amp;", b"&#10;", b"&#0;", b"&#x263A;", b"&bogus;",
        b"&lt;", b"&", b"\xc3\xa9t\xc3\xa9", b"\0", b"\r", b"\x7f", b"\x01",
        b"<b>", b"</b>", b"<i>", b"</i>", b"<a href=\"/x\">", b"</a>", b"<br>", b"<p>", b"</p>",
        b"<pre>", b"</pre>", b"<pre>\n", b"<xmp>", b"</xmp>", b"<listing>", b"</listing>",
        b"<div>", b"</div>", b"<ul><li>", b"</li></ul>", b"<table><tr><td>", b"</td></tr></table>",
        b"<![CDATA[ cd\n  ata ]]>", b"<script>x < y</script>", b"<style>p{}</style>",
        b"<span hidden>", b"</span>", b"<!-- c -->", b"<h1>", b"</h1>", b"<blockquote>",
        b"</blockquote>", b"<img src=i.png alt=\"pic\">", b"<input value=v>", b"<hr>",
    ]
    seed = 20261222

    def next_(n):
        nonlocal seed
        seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
        return (seed >> 16) % n

    documents = []
    for d in range(120):
        html = bytearray()
        wanted = 20 + next_(400)
        for _ in range(wanted):
            html += pieces[next_(len(pieces))]
            if next_(60) == 0:
                run = bytearray()
                while len(run) < 20000 + next_(30000):
                    run += b"\t x\n" if next_(3) == 0 else b"text "
                    if next_(50) == 0:
                        run += b"&amp;"
                html += run
        documents.append(("generated/%03d" % d, bytes(html)))
    return documents


def corpus_documents(corpus):
    """As corpus_documents() in tests/recorded_output_test.cpp."""
    root = pathlib.Path(corpus) / "html5lib"
    found = []
    for path in sorted(root.rglob("*")):
        if not path.is_file() or path.name == "LICENSE":
            continue
        html = path.read_bytes()
        if html.count(b"<") >= 4096:
            continue
        found.append((str(path.relative_to(root)), html))
    return found


def render(program, options, html):
    """Standard output and descriptor 3, as the recorded test digests them."""
    with tempfile.TemporaryFile() as fd3:
        out = subprocess.run([program, *options], input=html, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, pass_fds=(), timeout=120,
                             preexec_fn=lambda: os.dup2(fd3.fileno(), 3)).stdout
        fd3.seek(0)
        return out, fd3.read()


def explain(programs, name, html):
    """Lines for each option set whose output some step changed, and
    whether every change is explained."""
    lines, explained = [], True
    for number, options in enumerate(OPTION_SETS):
        outputs = [None] * len(programs)
        for step in (0, 1, len(programs) - 1):
            outputs[step] = render(programs[step], options, html)
        if outputs[0] != outputs[1]:
            lines.append("%s set %d: the recorded program and the base differ" % (name, number))
            explained = False
        if outputs[1] == outputs[-1]:
            continue
        for step in range(2, len(programs) - 1):
            outputs[step] = render(programs[step], options, html)
        rules = []
        for step in range(2, len(STEPS)):
            if outputs[step - 1] == outputs[step]:
                continue
            label, _, step_rules = STEPS[step]
            held = [rule for rule in step_rules if RULES[rule].search(html)]
            rewrite = REWRITES.get(label)
            if held and rewrite is not None:
                same = render(programs[step - 1], options, rewrite(html)) == outputs[step]
                rules.append("+".join(held) + (" (rewritten: same)" if same else " (rewritten: differs)"))
            elif held:
                rules.append("+".join(held))
            else:
                rules.append("UNEXPLAINED(%s)" % label)
                explained = False
        lines.append("%s set %d: %s" % (name, number, ", ".join(rules)))
    return lines, explained


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    corpus = sys.argv[1]
    programs = [baseline(commit) if commit else str(ROOT / "build/pagetxt")
                for _, commit, _ in STEPS]
    documents = corpus_documents(corpus) + generated_documents()
    tally = collections.Counter()
    changed_documents = set()
    failures = 0
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() // 2 or 1) as pool:
        jobs = [pool.submit(explain, programs, name, html) for name, html in documents]
        for job in jobs:
            lines, explained = job.result()
            for line in lines:
                print(line)
                name, rules = line.split(": ", 1)
                changed_documents.add(name.rsplit(" set ", 1)[0])
                for rule in rules.split(", "):
                    tally[rule] += 1
            failures += not explained
    print("%d documents changed; outputs changed, by the rules that changed them:"
          % len(changed_documents))
    for rule, count in sorted(tally.items(), key=lambda item: -item[1]):
        print("  %5d  %s" % (count, rule))
    if failures:
        print("%d documents with changes not explained" % failures)
        return 1
    print("every change is explained")
    return 0


if __name__ == "__main__":
    sys.exit(main())
