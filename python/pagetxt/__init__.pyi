import os
from typing import IO, Final, Protocol, Union

__version__: Final[str]

DEPTH_LIMIT: Final[int]
READ_ERROR: Final[int]
OUT_OF_MEMORY: Final[int]
INTERNAL_ERROR: Final[int]

class _BinaryReader(Protocol):
    def readinto(self, buffer: memoryview, /) -> int | None: ...

_Html = Union[bytes, bytearray, memoryview, str]
_Source = Union[str, bytes, os.PathLike[str], os.PathLike[bytes], _BinaryReader, IO[bytes]]

class Link(tuple[str, str]):
    """A link reference: a (kind, url) pair, with .hidden telling a hidden reference apart."""
    @property
    def kind(self) -> str: ...
    @property
    def url(self) -> str: ...
    @property
    def hidden(self) -> bool: ...

class Result(tuple[str, list[Link]]):
    """A document's text and link references: (text, links)."""
    @property
    def text(self) -> str: ...
    @property
    def links(self) -> list[Link]: ...

class RenderError(Exception):
    """A document was cut short; .text and .links hold what was rendered before."""
    text: str
    links: list[Link]
    status: int

class SelectorWarning(UserWarning): ...

def render(
    html: _Html,
    /,
    *,
    width: int = 77,
    wrap: bool = False,
    ansi: bool = False,
    utf8_rules: bool = False,
    link_numbers: bool = False,
    link_targets: bool = False,
    listing: bool = False,
    dedupe: bool = False,
    base: str | None = None,
    charset: str | None = None,
    show: str | None = None,
    hide: str | None = None,
) -> str: ...
def render_links(
    html: _Html,
    /,
    *,
    width: int = 77,
    wrap: bool = False,
    ansi: bool = False,
    utf8_rules: bool = False,
    link_numbers: bool = False,
    link_targets: bool = False,
    listing: bool = False,
    dedupe: bool = False,
    base: str | None = None,
    charset: str | None = None,
    show: str | None = None,
    hide: str | None = None,
) -> Result: ...
def render_file(
    source: _Source,
    /,
    *,
    width: int = 77,
    wrap: bool = False,
    ansi: bool = False,
    utf8_rules: bool = False,
    link_numbers: bool = False,
    link_targets: bool = False,
    listing: bool = False,
    dedupe: bool = False,
    base: str | None = None,
    charset: str | None = None,
    show: str | None = None,
    hide: str | None = None,
) -> str: ...
def render_file_links(
    source: _Source,
    /,
    *,
    width: int = 77,
    wrap: bool = False,
    ansi: bool = False,
    utf8_rules: bool = False,
    link_numbers: bool = False,
    link_targets: bool = False,
    listing: bool = False,
    dedupe: bool = False,
    base: str | None = None,
    charset: str | None = None,
    show: str | None = None,
    hide: str | None = None,
) -> Result: ...

class Renderer:
    """A renderer with options set once, for many documents, from any number of threads."""
    def __init__(
        self,
        *,
        width: int = 77,
        wrap: bool = False,
        ansi: bool = False,
        utf8_rules: bool = False,
        link_numbers: bool = False,
        link_targets: bool = False,
        listing: bool = False,
        dedupe: bool = False,
        base: str | None = None,
        charset: str | None = None,
        show: str | None = None,
        hide: str | None = None,
    ) -> None: ...
    def render(self, html: _Html, /) -> str: ...
    def render_links(self, html: _Html, /) -> Result: ...
    def render_file(self, source: _Source, /) -> str: ...
    def render_file_links(self, source: _Source, /) -> Result: ...
