"""HTML documents as terminal text, in process.

The pagetxt renderer as a Python module: the text of a page as the pagetxt
command writes it, from bytes, a str, a file or a file object, and its link
references as data.

    >>> import pagetxt
    >>> pagetxt.render(b"<h1>Hello</h1><p>A <a href='/x'>link</a>.</p>", link_numbers=True)
    '\\nHello\\n\\n  A link[1].\\n\\n'
    >>> pagetxt.render_links(b"<a href='/x'>link</a>", base="https://example.org/").links
    [pagetxt.Link(kind='link', url='https://example.org/x')]

render() gives the text, render_links() the text and the references;
render_file() and render_file_links() read a path or a binary file object.
A Renderer keeps a set of options for many documents. Every call lets go
of the GIL while it renders.
"""

from ._pagetxt import (
    DEPTH_LIMIT,
    INTERNAL_ERROR,
    OUT_OF_MEMORY,
    READ_ERROR,
    Link,
    RenderError,
    Renderer,
    Result,
    SelectorWarning,
    __version__,
    render,
    render_file,
    render_file_links,
    render_links,
)

__all__ = [
    "DEPTH_LIMIT",
    "INTERNAL_ERROR",
    "OUT_OF_MEMORY",
    "READ_ERROR",
    "Link",
    "RenderError",
    "Renderer",
    "Result",
    "SelectorWarning",
    "__version__",
    "render",
    "render_file",
    "render_file_links",
    "render_links",
]
