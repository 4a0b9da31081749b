"""pagetxt.render against the command line, byte for byte, under every option
set of the recorded digests: the corpus sample and the generated pages."""

import concurrent.futures
import os

import pytest

import pagetxt
from conftest import OPTION_SETS, link_lines, run_command, text_bytes


def outcome_of(call):
    """What a call gave: (text, links, message), the message None when whole."""
    try:
        result = call()
    except pagetxt.RenderError as error:
        return error.text, error.links, str(error)
    if isinstance(result, str):
        return result, [], None
    return result.text, result.links, None


def compare(page, args, options, by_path):
    """Mismatches of one page under one option set, as lines."""
    source = str(page)
    name = page.name
    if by_path:
        plain = run_command([*args, source])
        exported = run_command([*args, "-x", source])
        text, _, message = outcome_of(lambda: pagetxt.render_file(source, **options))
        linked = outcome_of(lambda: pagetxt.render_file_links(source, **options))
    else:
        html = page.read_bytes()
        plain = run_command(args, page)
        exported = run_command([*args, "-x"], page)
        text, _, message = outcome_of(lambda: pagetxt.render(html, **options))
        linked = outcome_of(lambda: pagetxt.render_links(html, **options))
    problems = []
    if text_bytes(text) != plain.out:
        problems.append(f"{name} {args}: text differs from standard output")
    want = plain.err.decode("utf-8", "surrogateescape").rstrip("\n") or None
    if message != want:
        problems.append(f"{name} {args}: message {message!r}, the command line's {want!r}")
    if (plain.status != 0) != (message is not None):
        problems.append(f"{name} {args}: exit status {plain.status}, message {message!r}")
    # The references as data: the text stays render()'s, the links are -x's.
    if text_bytes(linked[0]) != plain.out:
        problems.append(f"{name} {args}: render_links text differs from standard output")
    if link_lines(linked[1]) != exported.fd3:
        problems.append(f"{name} {args}: links differ from descriptor 3")
    return problems


def compare_all(pages, by_path):
    jobs = [(page, args, options) for page in pages for args, options in OPTION_SETS]
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
        found = pool.map(lambda job: compare(*job, by_path), jobs)
        problems = [line for lines in found for line in lines]
    assert not problems, "\n".join(problems[:20])


def test_corpus_sample_as_the_command_line_renders_it(binary, sample_pages):
    compare_all(sample_pages, by_path=False)


def test_generated_pages_as_the_command_line_renders_them(binary, hostile_pages):
    compare_all(hostile_pages, by_path=False)


def test_files_by_path_as_the_command_line_renders_operands(binary, hostile_pages):
    # The messages name the path as the command line names an operand.
    cut = [p for p in hostile_pages if p.name.startswith(("depth-", "many-", "charset"))]
    assert cut
    compare_all(cut[:12], by_path=True)


def test_sample_holds_links_hidden_references_and_cut_documents(binary, sample_pages,
                                                                hostile_pages):
    """The comparison above is only as strong as what the pages hold."""
    kinds = set()
    hidden = cut = 0
    for page in sample_pages + hostile_pages[:40]:
        text, links, message = outcome_of(
            lambda: pagetxt.render_links(page.read_bytes(), hide=".ad, img"))
        kinds.update(link.kind for link in links)
        hidden += sum(link.hidden for link in links)
        cut += message is not None
    assert {"link", "img"} <= kinds
    assert hidden > 0
    assert cut > 0


@pytest.mark.parametrize("args, options", OPTION_SETS)
def test_sample_page_under_each_set(binary, tmp_path, page, args, options):
    path = tmp_path / "page.html"
    path.write_bytes(page)
    run = run_command([*args, "-x"], path)
    result = pagetxt.render_links(page, **options)
    assert link_lines(result.links) == run.fd3
    assert text_bytes(result.text) == run_command(args, path).out
