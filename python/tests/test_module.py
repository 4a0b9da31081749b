"""The module's own face: its options and messages, str and bytes, files and
file objects, its errors, and what help() and the stubs say."""

import ast
import doctest
import errno
import inspect
import io
import os
import pathlib
import warnings

import pytest

import pagetxt
from conftest import link_lines, run_command, text_bytes

OPTIONS = {"width": 77, "wrap": False, "ansi": False, "utf8_rules": False,
           "link_numbers": False, "link_targets": False, "listing": False, "dedupe": False,
           "base": None, "charset": None, "show": None, "hide": None}
FUNCTIONS = ["render", "render_links", "render_file", "render_file_links"]


# ---- options and their messages ---------------------------------------------

@pytest.mark.parametrize("options, args", [
    ({"width": 0}, ["-w", "0"]),
    ({"width": -3}, ["-w", "-3"]),
    ({"width": 2 ** 31}, ["-w", str(2 ** 31)]),
    ({"width": 10 ** 40}, ["-w", str(10 ** 40)]),
    ({"charset": "no-such-encoding"}, ["-c", "no-such-encoding"]),
    ({"base": "relative/path"}, ["-b", "relative/path"]),
])
def test_bad_option_raises_value_error_with_the_command_lines_message(binary, options, args):
    run = run_command(args)
    assert run.status != 0
    message = run.err.decode().splitlines()[0]
    assert message.startswith("pagetxt: ")
    for make in (lambda: pagetxt.render(b"<p>x", **options), lambda: pagetxt.Renderer(**options)):
        with pytest.raises(ValueError) as raised:
            make()
        assert str(raised.value) == message


@pytest.mark.parametrize("options", [{"width": "80"}, {"width": 8.0}, {"show": b"p"},
                                     {"base": 3}, {"colour": True}])
def test_options_of_the_wrong_type_or_name_raise_type_error(options):
    with pytest.raises(TypeError):
        pagetxt.render(b"<p>x", **options)


def test_options_are_keywords_only():
    with pytest.raises(TypeError):
        pagetxt.render(b"<p>x", 80)


def test_selector_with_unsupported_syntax_warns_as_the_command_line(binary):
    message = run_command(["-s", "p > a"]).err.decode().splitlines()[0]
    assert message.startswith("pagetxt: warning: ")
    with pytest.warns(pagetxt.SelectorWarning) as caught:
        pagetxt.render(b"<p>x", show="p > a")
    assert [str(w.message) for w in caught] == [message]
    with warnings.catch_warnings():
        warnings.simplefilter("error", pagetxt.SelectorWarning)
        with pytest.raises(pagetxt.SelectorWarning):
            pagetxt.render(b"<p>x", hide="a[href]")


def test_options_set_apart_give_apart_texts(page):
    """Each keyword reaches its own option (a mixed-up table would pass the
    digest sets' combinations less surely)."""
    texts = {name: pagetxt.render(page, **{name: value}) for name, value in [
        ("wrap", True), ("ansi", True), ("utf8_rules", True), ("link_numbers", True),
        ("link_targets", True), ("listing", True), ("show", "p"), ("hide", "p")]}
    texts["base"] = pagetxt.render(page, link_targets=True, base="https://example.org/a/")
    texts["width"] = pagetxt.render(page, width=20, wrap=True)
    texts["plain"] = pagetxt.render(page)
    assert len(set(texts.values())) == len(texts)
    assert pagetxt.render(page, dedupe=True, listing=True) != pagetxt.render(
        page + b"<a href='/one'>again</a>", dedupe=True, listing=True)


# ---- str and bytes --------------------------------------------------------

@pytest.mark.parametrize("text", [
    "<p>plain ASCII</p>",
    "<p>Gr\u00fc\u00dfe \u65e5\u672c\u8a9e \U0001F600</p>",
    "\ufeff<p>after a byte order mark</p>",
    "<pre>\ttabs\r\nand CRs</pre>",
    "",
])
def test_str_gives_the_text_of_its_utf8_bytes(text):
    assert pagetxt.render(text) == pagetxt.render(text.encode())
    assert pagetxt.render_links(text) == pagetxt.render_links(text.encode())


def test_str_over_the_corpus_sample_gives_the_text_of_its_bytes(sample_pages):
    compared = 0
    for page in sample_pages:
        data = page.read_bytes()
        try:
            text = data.decode()
        except UnicodeDecodeError:
            continue
        if b"charset" in data.lower() or data.startswith((b"\xfe\xff", b"\xff\xfe")):
            continue  # bytes that declare another encoding are read in it
        compared += 1
        assert pagetxt.render(text, wrap=True) == pagetxt.render(data, wrap=True), page.name
    assert compared > len(sample_pages) // 3


def test_str_is_utf8_whatever_it_declares():
    text = "<meta charset=iso-8859-1><p>caf\u00e9</p>"
    assert "caf\u00e9" in pagetxt.render(text)
    assert "caf\u00c3\u00a9" in pagetxt.render(text.encode())
    with pytest.raises(ValueError):
        pagetxt.render(text, charset="utf-8")


def test_bytes_are_decoded_as_the_command_line_decodes_them():
    latin = "<p>caf\u00e9</p>".encode("latin-1")
    assert "caf\u00e9" in pagetxt.render(latin)  # not UTF-8: windows-1252
    assert "caf\u00e9" in pagetxt.render(latin, charset="latin1")
    assert "\u0441\u044b\u0440" in pagetxt.render("<p>\u0441\u044b\u0440".encode("koi8-r"),
                                                 charset="koi8-r")
    utf16 = "\ufeff<p>\u65e5\u672c</p>".encode("utf-16-le")
    assert "\u65e5\u672c" in pagetxt.render(utf16, charset="koi8-r")  # the mark wins


def test_lone_surrogates_and_bytes_like_objects():
    # As the bytes they stand for, read as UTF-8.
    assert pagetxt.render("<p>a\udce9b") == pagetxt.render(b"<p>a\xe9b", charset="utf-8")
    assert "\ufffd" in pagetxt.render("<p>a\udce9b")
    assert "\ufffd" in pagetxt.render("<p>a\ud800b")
    assert pagetxt.render(bytearray(b"<p>x")) == pagetxt.render(memoryview(b"<p>x")) == \
        pagetxt.render(b"<p>x")
    with pytest.raises(TypeError):
        pagetxt.render(12)
    with pytest.raises(TypeError):
        pagetxt.render(None)


# ---- references as data -------------------------------------------------------

def test_links_are_pairs_with_hidden_told_apart(page):
    result = pagetxt.render_links(page, hide=".ad", link_numbers=True,
                                  base="https://example.org/d/")
    text, links = result
    assert text == result.text == pagetxt.render(page, hide=".ad", link_numbers=True,
                                                 base="https://example.org/d/")
    visible = [link for link in links if not link.hidden]
    hidden = [link for link in links if link.hidden]
    assert visible == [("link", "https://example.org/one"), ("link", "https://example.org/d/two.html"),
                       ("img", "https://example.org/d/p.png")]
    assert hidden == [("link", "https://example.org/ad"), ("link", "https://example.org/secret")]
    assert links == visible + hidden  # as descriptor 3 lists them
    kind, url = links[0]
    assert (kind, url) == (links[0].kind, links[0].url)
    # links[n - 1] is reference n.
    assert "another[2]" in text
    assert "References" not in text


def test_listing_only_when_asked(page):
    assert "References" in pagetxt.render_links(page, listing=True).text
    assert pagetxt.render_links(page, listing=True).text == pagetxt.render(page, listing=True)
    assert pagetxt.render_links(b"<p>no links").links == []


def test_control_bytes_of_a_target_come_as_descriptor_3_has_them(binary, tmp_path):
    page = tmp_path / "p.html"
    page.write_bytes(b"<a href='a&#9;b&#1;c'>x</a><img src='\xe2\x98\xba.png'>")
    links = pagetxt.render_links(page.read_bytes()).links
    assert link_lines(links) == run_command(["-x"], page).fd3
    assert links[0].url == "ab%01c"  # a tab is no part of a URL


# ---- files and file objects --------------------------------------------------

class Trickle(io.RawIOBase):
    """A file object that gives a few bytes at a time."""

    def __init__(self, data, step):
        self.data, self.step, self.at = data, step, 0

    def readable(self):
        return True

    def readinto(self, buffer):
        chunk = self.data[self.at:self.at + self.step]
        buffer[:len(chunk)] = chunk
        self.at += len(chunk)
        return len(chunk)


def test_file_path_and_file_objects_give_the_text_of_the_bytes(tmp_path, page):
    path = tmp_path / "page.html"
    path.write_bytes(page * 50)
    want = pagetxt.render_links(page * 50, link_numbers=True)
    sources = [str(path), path, bytes(path), open(path, "rb"), open(path, "rb", buffering=0),
               io.BytesIO(page * 50), Trickle(page * 50, 1), Trickle(page * 50, 4097)]
    for source in sources:
        assert pagetxt.render_file_links(source, link_numbers=True) == want, source
        if hasattr(source, "close"):
            source.close()
    assert pagetxt.render_file(path, link_numbers=True) == want.text


def test_file_object_read_from_where_it_stands(page):
    stream = io.BytesIO(b"<p>skipped</p>" + page)
    stream.read(len(b"<p>skipped</p>"))
    assert pagetxt.render_file(stream) == pagetxt.render(page)


def test_path_that_cannot_be_opened_raises_os_error(tmp_path):
    with pytest.raises(FileNotFoundError) as raised:
        pagetxt.render_file(tmp_path / "missing.html")
    assert raised.value.filename == tmp_path / "missing.html"
    with pytest.raises(TypeError):
        pagetxt.render_file(io.StringIO("<p>text"))
    with pytest.raises(TypeError):
        pagetxt.render_file(3.5)


def test_folder_is_a_read_error_named_as_the_command_line_names_it(binary, tmp_path):
    run = run_command([str(tmp_path)])
    with pytest.raises(pagetxt.RenderError) as raised:
        pagetxt.render_file(str(tmp_path))
    assert str(raised.value) == run.err.decode().rstrip("\n")
    assert raised.value.status == pagetxt.READ_ERROR
    assert raised.value.text == ""


class Failing(io.RawIOBase):
    """Gives `data`, then raises `error`."""

    def __init__(self, data, error):
        self.data, self.error = data, error

    def readable(self):
        return True

    def readinto(self, buffer):
        if not self.data:
            raise self.error
        chunk, self.data = self.data[:len(buffer)], self.data[len(buffer):]
        buffer[:len(chunk)] = chunk
        return len(chunk)


@pytest.mark.parametrize("error, message", [
    (OSError(errno.EIO, "disk"), "pagetxt: read: Input/output error"),
    (OSError(errno.ECONNRESET, "peer"), "pagetxt: read: Connection reset by peer"),
    (ValueError("not a file error"), "pagetxt: read: Input/output error"),
])
def test_read_error_of_a_file_object_carries_the_text_before_and_the_cause(error, message):
    head = b"<p>" + b"word " * 30000 + b"</p><p><a href=x>link</a> tail"
    with pytest.raises(pagetxt.RenderError) as raised:
        pagetxt.render_file_links(Failing(head, error), link_numbers=True)
    assert str(raised.value) == message
    assert raised.value.status == pagetxt.READ_ERROR
    assert raised.value.__cause__ is error
    # What was read before it is rendered, as the command line renders a
    # document whose input fails.
    assert raised.value.text.startswith("  word word")
    assert raised.value.text.endswith("link[1]")
    assert raised.value.text.count("word") > 10000


def test_file_object_that_gives_more_than_asked_or_not_a_number():
    class Liar(io.RawIOBase):
        def readinto(self, buffer):
            return len(buffer) + 1

    class Blocking(io.RawIOBase):
        def readinto(self, buffer):
            return None

    for source, cause in [(Liar(), ValueError), (Blocking(), BlockingIOError)]:
        with pytest.raises(pagetxt.RenderError) as raised:
            pagetxt.render_file(source)
        assert isinstance(raised.value.__cause__, cause)


def test_file_object_that_keeps_the_buffer_cannot_reach_it_after():
    kept = []

    class Keeper(io.RawIOBase):
        def readinto(self, buffer):
            kept.append(buffer)
            return 0

    assert pagetxt.render_file(Keeper()) == ""
    with pytest.raises(ValueError):
        kept[0][0]  # released: the renderer's memory is out of its reach


# ---- documents cut short -------------------------------------------------------

def test_depth_limit_raises_render_error_with_the_text_before(binary, tmp_path):
    html = b"<p>before <a href=/a>a</a></p>" + b"<div>" * 5000 + b"after"
    path = tmp_path / "deep.html"
    path.write_bytes(html)
    run = run_command(["-x", "-i"], path)
    assert run.status == 1
    with pytest.raises(pagetxt.RenderError) as raised:
        pagetxt.render_links(html, link_numbers=True)
    error = raised.value
    assert str(error) == run.err.decode().rstrip("\n") == "pagetxt: max node depth reached: 4096"
    assert error.status == pagetxt.DEPTH_LIMIT
    assert text_bytes(error.text) == run.out
    assert "before a[1]" in error.text
    assert link_lines(error.links) == run.fd3
    with pytest.raises(pagetxt.RenderError) as by_path:
        pagetxt.render_file(path)
    assert str(by_path.value) == f"pagetxt: {path}: max node depth reached: 4096"
    # The renderer is whole again for the next document.
    assert pagetxt.render(b"<p>next") == "  next\n"


# ---- Renderer ---------------------------------------------------------------

def test_renderer_is_the_module_functions_with_options_set_once(tmp_path, page):
    renderer = pagetxt.Renderer(wrap=True, width=30, link_numbers=True, hide=".ad")
    options = {"wrap": True, "width": 30, "link_numbers": True, "hide": ".ad"}
    path = tmp_path / "p.html"
    path.write_bytes(page)
    assert renderer.render(page) == pagetxt.render(page, **options)
    assert renderer.render(page.decode()) == pagetxt.render(page.decode(), **options)
    assert renderer.render_links(page) == pagetxt.render_links(page, **options)
    assert renderer.render_file(path) == pagetxt.render_file(path, **options)
    assert renderer.render_file_links(path) == pagetxt.render_file_links(path, **options)
    with pytest.raises(TypeError):
        renderer.render(page, wrap=False)


def test_many_option_sets_one_after_another(page):
    """The module functions keep a bounded number of option sets' renderers."""
    texts = [pagetxt.render(page, width=width, wrap=True) for width in range(1, 200)]
    again = [pagetxt.render(page, width=width, wrap=True) for width in range(1, 200)]
    assert texts == again == [pagetxt.Renderer(width=width, wrap=True).render(page)
                              for width in range(1, 200)]
    assert len(set(texts)) > 50


# ---- what help() and the stubs say -------------------------------------------

@pytest.mark.parametrize("name", FUNCTIONS)
def test_signature_and_help_name_every_option(name):
    function = getattr(pagetxt, name)
    parameters = inspect.signature(function).parameters
    first, *rest = parameters.values()
    assert first.kind == inspect.Parameter.POSITIONAL_ONLY
    assert {p.name: p.default for p in rest} == OPTIONS
    assert all(p.kind == inspect.Parameter.KEYWORD_ONLY for p in rest)
    for option in OPTIONS:
        assert option in function.__doc__
    assert "RenderError" in function.__doc__


def test_stubs_say_what_the_module_has():
    stub = ast.parse(pathlib.Path(pagetxt.__file__).with_suffix(".pyi").read_text())
    functions = {node.name: node for node in stub.body if isinstance(node, ast.FunctionDef)}
    classes = {node.name for node in stub.body if isinstance(node, ast.ClassDef)}
    assert set(functions) == set(FUNCTIONS)
    assert classes - {"_BinaryReader"} == {"Link", "Result", "RenderError", "SelectorWarning",
                                           "Renderer"}
    for name, node in functions.items():
        stubbed = [a.arg for a in node.args.kwonlyargs]
        assert stubbed == list(inspect.signature(getattr(pagetxt, name)).parameters)[1:]
        defaults = [ast.literal_eval(d) for d in node.args.kw_defaults]
        assert dict(zip(stubbed, defaults)) == OPTIONS
    assert set(pagetxt.__all__) == set(FUNCTIONS) | classes - {"_BinaryReader"} | {
        "__version__", "DEPTH_LIMIT", "READ_ERROR", "OUT_OF_MEMORY", "INTERNAL_ERROR"}
    assert (pathlib.Path(pagetxt.__file__).parent / "py.typed").exists()


def test_examples_in_the_docstring_run(binary):
    assert doctest.testmod(pagetxt).failed == 0
    assert pagetxt.__version__ == run_command(["--version"]).out.decode().split()[-1]


# ---- the text as a str ----------------------------------------------------------

@pytest.mark.parametrize("piece", [
    "plain ASCII words", "\u00e9", "\u00ff", "caf\u00e9 cr\u00e8me", "\u0100", "\u07ff", "\u0800",
    "\u65e5\u672c\u8a9e", "\ud7ff", "\ue000", "\ufffd", "\U00010000", "\U0001F600 smile",
    "\U0010FFFD", "\u00e9\u65e5\U0001F600", "x" * 7 + "\u00e9" + "y" * 9,
])
def test_text_of_every_width_is_the_str_python_makes(piece):
    """Equal to the str Python decodes from the same bytes, which also holds
    it to the narrowest kind (strs of other kinds are never equal)."""
    for count in (1, 3, 17):
        html = ("<p>" + piece * count + "</p>").encode()
        text = pagetxt.render(html)
        assert text == text_bytes(text).decode()
        assert hash(text) == hash(text_bytes(text).decode())
        assert piece * count in text


# ---- the README's example --------------------------------------------------------

def readme_block(marker):
    """The indented block after `marker` in the README, as tests/readme_block.sh reads it."""
    lines = (pathlib.Path(__file__).resolve().parents[2] / "README.md").read_text().splitlines()
    assert lines.count(marker) == 1, marker
    block, blanks, started = [], [], False
    for line in lines[lines.index(marker) + 1:]:
        if line.startswith("    "):
            block += blanks + [line[4:]]
            blanks, started = [], True
        elif not line.strip():
            if started:
                blanks.append("")
        else:
            break
    return "\n".join(block) + "\n"


def test_readme_example_prints_what_the_readme_says(capsys):
    exec(compile(readme_block("<!-- example: python -->"), "README.md", "exec"), {})
    assert capsys.readouterr().out == readme_block("<!-- output: python -->")
