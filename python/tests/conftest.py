"""What the module's tests share: the command line to hold it to, and pages.

PAGETXT_BINARY names the pagetxt program of the same build; PAGETXT_CORPUS
the shared corpus beside the project (its tests skip without it).
PAGETXT_TEST_SAMPLE=sparse takes fewer pages, for a slow build (sanitizers);
PAGETXT_TEST_SANITIZED=1 says the module runs under a sanitizer.
"""

import os
import pathlib
import subprocess
import sys
import tempfile

import pytest

import pagetxt

BINARY = os.path.abspath(os.environ["PAGETXT_BINARY"]) if os.environ.get("PAGETXT_BINARY") else ""
CORPUS = pathlib.Path(os.environ.get("PAGETXT_CORPUS", ""))
SPARSE = os.environ.get("PAGETXT_TEST_SAMPLE") == "sparse"
SANITIZED = os.environ.get("PAGETXT_TEST_SANITIZED") == "1"

# The option sets of the recorded digests, as the command line's words and
# as the module's keywords.
OPTION_SETS = [
    ([], {}),
    (["-a", "-r", "-w", "20"], {"ansi": True, "wrap": True, "width": 20}),
    (["-8", "-i", "-I", "-l", "-d"],
     {"utf8_rules": True, "link_numbers": True, "link_targets": True, "listing": True,
      "dedupe": True}),
    (["-s", "div p, li@0, pre", "-u", ".ad, img", "-b", "https://example.org/a/b"],
     {"show": "div p, li@0, pre", "hide": ".ad, img", "base": "https://example.org/a/b"}),
    (["-r", "-w", "1", "-a", "-i"], {"wrap": True, "width": 1, "ansi": True, "link_numbers": True}),
]


class Run:
    """One run of the command line: what it wrote to 1, 2 and 3, and its status."""

    def __init__(self, out, err, fd3, status):
        self.out, self.err, self.fd3, self.status = out, err, fd3, status


def run_command(args, stdin_path=None):
    """pagetxt ARGS, standard input from `stdin_path` (or none), descriptor 3 kept."""
    with tempfile.TemporaryFile() as fd3, \
            open(stdin_path if stdin_path else os.devnull, "rb") as stdin:
        # The child's descriptor 3 is this file, whatever number it has here.
        number = fd3.fileno()
        redirect = "" if number == 3 else f"3>&{number} {number}>&-"
        done = subprocess.run(
            ["/bin/bash", "-c", f'exec "$@" {redirect}', "bash", BINARY, *args],
            stdin=stdin, capture_output=True, pass_fds=(number,), timeout=120)
        fd3.seek(0)
        return Run(done.stdout, done.stderr, fd3.read(), done.returncode)


def text_bytes(text):
    """The text as the bytes the command line writes."""
    return text.encode("utf-8", "surrogateescape")


def link_lines(links):
    """The references as descriptor 3's lines."""
    return b"".join(text_bytes(f"{link.kind}\t{link.url}\n") for link in links)


def corpus_sample(step=100 if SPARSE else 20):
    """Every `step`-th file of the html5lib corpus, in a fixed order."""
    folder = CORPUS / "html5lib"
    if not folder.is_dir():
        return []
    files = sorted(p for p in folder.rglob("*.html") if p.is_file())
    return files[::step]


@pytest.fixture(scope="session")
def binary():
    if not BINARY or not os.access(BINARY, os.X_OK):
        pytest.skip("PAGETXT_BINARY names no program")
    return BINARY


@pytest.fixture(scope="session")
def hostile_pages(tmp_path_factory):
    """The generated hostile pages, with the generator's manifest."""
    generator = CORPUS / "pathological" / "make_pathological.py"
    if not generator.is_file():
        pytest.skip("no corpus beside the project")
    folder = tmp_path_factory.mktemp("hostile")
    subprocess.run([sys.executable, str(generator), str(folder)], check=True,
                   stdout=subprocess.DEVNULL)
    return sorted(p for p in folder.glob("*.html")
                  if not SPARSE or p.stat().st_size < 1_000_000)


@pytest.fixture(scope="session")
def sample_pages():
    pages = corpus_sample()
    if not pages:
        pytest.skip("no corpus beside the project")
    return pages


PAGE = ("<html><head><title>Sample</title></head><body><h1>Heading</h1>"
        "<p>Text with <a href='/one'>a link</a>, <a href='two.html'>another</a> and "
        "<img src='p.png' alt='a picture'>.</p><ul><li>item<li>item two</ul>"
        "<p class=ad>An <a href='/ad'>advertisement</a></p>"
        "<div hidden><a href='/secret'>hidden</a></div>"
        "<p>A paragraph long enough to be wrapped at the default width of the terminal, "
        "which is seventy-seven columns.</p><hr>"
        "<table><tr><th>a<th>b<tr><td>1<td>2</table><pre>  kept\n  as is</pre>"
        "<p>Gr\u00fc\u00dfe, \u65e5\u672c\u8a9e, &eacute;&mdash;&#x263A;</p></body></html>"
        .encode())


@pytest.fixture
def page():
    return PAGE


def rss_bytes():
    """This process's resident set, from /proc."""
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


