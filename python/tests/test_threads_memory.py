"""Renders in threads at once, the GIL let go, and memory that stays flat
over many renders in one process."""

import concurrent.futures
import os
import threading

import pytest

import pagetxt
from conftest import OPTION_SETS, SANITIZED, rss_bytes


def render_all(jobs):
    results = []
    for html, options in jobs:
        try:
            results.append(pagetxt.render_links(html, **options))
        except pagetxt.RenderError as error:
            results.append((str(error), error.text, error.links))
    return results


def test_eight_threads_at_once_give_what_one_by_one_gives(sample_pages, hostile_pages):
    pages = [p.read_bytes() for p in sample_pages[:150]]
    pages += [p.read_bytes() for p in hostile_pages if p.stat().st_size < 3_000_000]
    jobs = [(html, options) for html in pages for _, options in OPTION_SETS]
    alone = render_all(jobs)
    # Each thread takes every eighth job, the module functions' renderers
    # and one shared Renderer alike.
    shared = pagetxt.Renderer(link_numbers=True)
    start = threading.Barrier(8)

    def share(part):
        start.wait()
        mine = jobs[part::8]
        return render_all(mine), [shared.render(html) for html, _ in mine[:40]]

    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        parts = list(pool.map(share, range(8)))
    for part, (results, texts) in enumerate(parts):
        assert results == alone[part::8]
        assert texts == [shared.render(html) for html, _ in jobs[part::8][:40]]


def test_gil_is_let_go_while_a_file_is_read_and_rendered():
    """The render waits on a pipe that this thread fills: were the GIL held
    while it waits, nothing could write to it."""
    read_end, write_end = os.pipe()
    got = {}

    def render():
        got["text"] = pagetxt.render_file(f"/dev/fd/{read_end}", wrap=True)

    thread = threading.Thread(target=render)
    thread.start()
    with os.fdopen(write_end, "wb") as pipe:
        for n in range(2000):
            pipe.write(b"<p>paragraph %d</p>" % n)
            pipe.flush()
    thread.join(60)
    os.close(read_end)
    assert not thread.is_alive()
    assert got["text"].count("paragraph") == 2000


@pytest.mark.skipif(SANITIZED, reason="the sanitizer holds freed memory back")
def test_100000_renders_keep_memory_flat(page):
    renderer = pagetxt.Renderer(wrap=True, link_numbers=True)
    deep = b"<p>x" + b"<div>" * 5000

    def renders(count):
        for n in range(count):
            pagetxt.render(page)
            pagetxt.render_links(page, listing=True, dedupe=(n % 2 == 0))
            renderer.render(page.decode())
            if n % 100 == 0:
                try:
                    pagetxt.render(deep)
                except pagetxt.RenderError:
                    pass

    renders(2000)  # the pools and the allocator settle
    before = rss_bytes()
    renders(100_000 // 3)
    after = rss_bytes()
    assert after - before < 2 * 1024 * 1024, (before, after)
