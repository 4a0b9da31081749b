#!/usr/bin/env python3
"""Writes the generated parts of the tag table from TAGS below:
src/document/tag_table_ids.h, the `tag_id` of each tag by name (kTagP), and
src/document/tag_table_rows.inc, the rows of `tag_table`.

A tag is added, changed or removed in TAGS alone; then this is run again.
An id is the row's position in name order plus one, so a new tag moves the
ids of the tags after it: code names an id, never its number.

Usage: tools/gen_tag_table.py [--check]
  --check  write nothing; fail if a generated file is not what TAGS gives
"""

import pathlib
import re
import sys

# One row per tag name the renderer knows, in byte order of the names (the
# ids follow it). layout and parent_layout are LayoutFlags members without
# their prefix, style TextStyle members without theirs, joined by "|"; "-"
# is none.
TAGS = """
# name      layout         style      parent_layout  is_void  end_optional  margin_top  margin_bottom  indent
a           Inline         Underline  -              no       no            0           0              0
address     Block          -          -              no       no            0           0              0
area        Inline         -          -              yes      no            0           0              0
article     Block          -          -              no       no            0           0              0
aside       Block          -          -              no       no            0           0              0
audio       Inline         Underline  -              no       no            0           0              0
b           Inline         Bold       -              no       no            0           0              0
base        Inline         -          -              yes      no            0           0              0
blink       Inline         Blink      -              no       no            0           0              0
blockquote  Block          -          -              no       no            0           0              2
body        Block          -          -              no       no            0           0              0
br          -              -          -              yes      no            0           0              0
button      Inline|Button  -          -              no       no            0           0              0
cite        Inline         Italic     -              no       no            0           0              0
col         Inline         -          -              yes      no            0           0              0
colgroup    Inline         -          -              no       yes           0           0              0
datalist    Hidden         -          -              no       no            0           0              0
dd          Block          -          -              no       yes           0           0              4
del         Inline         Strike     -              no       no            0           0              0
details     Block          -          -              no       no            0           0              0
dfn         Inline         Italic     -              no       no            0           0              0
dir         List           -          -              no       no            1           1              2
div         Block          -          -              no       no            0           0              0
dl          Block|DefList  -          -              no       no            0           0              0
dt          Block          Bold       -              no       yes           0           0              0
em          Inline         Italic     -              no       no            0           0              0
embed       Inline         -          -              yes      no            0           0              0
fieldset    Block          -          -              no       no            0           0              0
figcaption  Block          -          -              no       no            0           0              0
figure      Block          -          -              no       no            1           1              4
footer      Block          -          -              no       no            0           0              0
form        Block          -          -              no       no            0           1              0
frame       Inline         -          -              yes      no            0           0              0
h1          Heading        Bold       -              no       no            1           1              -2
h2          Heading        Bold       -              no       no            1           1              -2
h3          Heading        Bold       -              no       no            1           1              -2
h4          Heading        Bold       -              no       no            1           1              -2
h5          Heading        Bold       -              no       no            1           1              -2
h6          Heading        Bold       -              no       no            1           1              -2
head        Block          -          -              no       yes           0           0              0
header      Block          -          -              no       no            0           0              0
hr          Block          -          -              yes      no            0           0              0
html        Block          -          -              no       yes           0           0              0
i           Inline         Italic     -              no       no            0           0              0
iframe      Inline         -          -              no       no            0           0              0
img         Inline         Underline  -              yes      no            0           0              0
input       Input          -          -              yes      no            0           0              0
ins         Inline         Underline  -              no       no            0           0              0
label       Inline         -          -              no       no            0           0              0
legend      Block          -          -              no       no            0           0              0
li          ListItem       -          List           no       yes           0           0              0
link        Inline         -          -              yes      no            0           0              0
main        Block          -          -              no       no            0           0              0
mark        Inline         Reverse    -              no       no            0           0              0
menu        List           -          -              no       no            1           1              2
meta        Inline         -          -              yes      no            0           0              0
nav         Block          -          -              no       no            0           0              0
object      Inline         -          -              no       no            0           0              0
ol          List|Ordered   -          -              no       no            1           1              0
option      Inline|Option  -          -              no       yes           0           0              0
p           Block          -          -              no       yes           1           1              0
param       Inline         -          -              yes      no            0           0              0
pre         Pre            -          -              no       no            1           1              4
s           Inline         Strike     -              no       no            0           0              0
script      Hidden         -          -              no       no            0           0              0
search      Block          -          -              no       no            0           0              0
section     Block          -          -              no       no            0           0              0
select      Inline|Select  -          -              no       no            0           0              0
source      Inline         -          -              yes      no            0           0              0
strike      Inline         Strike     -              no       no            0           0              0
strong      Inline         Bold       -              no       no            0           0              0
style       Hidden         -          -              no       no            0           0              0
summary     Block          -          -              no       no            0           0              0
svg         Hidden         -          -              no       no            0           0              0
table       Table          -          -              no       no            0           0              0
tbody       Inline         -          Table          no       yes           0           0              0
td          TableCell      -          TableRow       no       yes           0           0              0
template    Hidden         -          -              no       no            0           0              0
textarea    Inline         -          -              no       no            0           0              0
tfoot       Inline         -          Table          no       yes           0           0              0
th          TableCell      Bold       TableRow       no       yes           0           0              0
thead       Inline         -          Table          no       yes           0           0              0
title       Block          -          -              no       no            0           1              -2
tr          TableRow       -          Table          no       yes           0           0              0
track       Inline         -          -              yes      no            0           0              0
u           Inline         Underline  -              no       no            0           0              0
ul          List           -          -              no       no            1           1              2
var         Inline         Italic     -              no       no            0           0              0
video       Inline         Underline  -              no       no            0           0              0
wbr         Inline         -          -              yes      no            0           0              0
xmp         Pre            -          -              no       no            1           1              4
"""

# The C++ names are these prefixes and the capitalised tag name or flag:
# kTagH1, kLayoutTableRow, kStyleBold.
ID_PREFIX = "kTag"
COUNT_NAME = "kTagCount"
LAYOUT_PREFIX = "kLayout"
STYLE_PREFIX = "kStyle"

IDS_FILE = "src/document/tag_table_ids.h"
ROWS_FILE = "src/document/tag_table_rows.inc"

NOTICE = [
    "// Generated by tools/gen_tag_table.py from its table of tags. Do not",
    "// edit by hand: change the table and run the generator again.",
]


def fail(message):
    sys.exit(f"gen_tag_table.py: {message}")


def flags(text, prefix, number):
    if text == "-":
        return "0"
    words = text.split("|")
    for word in words:
        if not re.fullmatch(r"[A-Z][A-Za-z]*", word):
            fail(f"TAGS line {number}: {text!r} is not flag names joined by '|'")
    return " | ".join(prefix + word for word in words)


def yes_no(text, number):
    if text not in ("yes", "no"):
        fail(f"TAGS line {number}: {text!r} is neither yes nor no")
    return "true" if text == "yes" else "false"


def integer(text, number):
    if not re.fullmatch(r"-?[0-9]+", text):
        fail(f"TAGS line {number}: {text!r} is not a number")
    return str(int(text))


def build_rows():
    rows = []
    for number, line in enumerate(TAGS.splitlines(), start=1):
        if not line.strip() or line.startswith("#"):
            continue
        fields = line.split()
        if len(fields) != 9:
            fail(f"TAGS line {number}: {len(fields)} fields instead of 9")
        name, layout, style, parent, is_void, end_optional, top, bottom, indent = fields
        if not re.fullmatch(r"[a-z][a-z0-9]*", name):
            fail(f"TAGS line {number}: {name!r} is not a lower-case tag name")
        # Byte order; with small letters and digits only, that is also the
        # order of names compared with ASCII capitals folded.
        if rows and rows[-1]["name"] >= name:
            fail(f"TAGS line {number}: {name!r} does not sort after {rows[-1]['name']!r}")
        if ID_PREFIX + name.capitalize() == COUNT_NAME:
            fail(f"TAGS line {number}: the id of {name!r} would be {COUNT_NAME}")
        rows.append({
            "name": name,
            "id": ID_PREFIX + name.capitalize(),
            "fields": [
                flags(layout, LAYOUT_PREFIX, number),
                flags(style, STYLE_PREFIX, number),
                flags(parent, LAYOUT_PREFIX, number),
                yes_no(is_void, number),
                yes_no(end_optional, number),
                integer(top, number),
                integer(bottom, number),
                integer(indent, number),
            ],
        })
    if not rows:
        fail("TAGS is empty")
    return rows


def render_ids(rows):
    lines = NOTICE + [
        "#pragma once",
        "",
        "#include <cstddef>",
        "#include <cstdint>",
        "",
        "/// Rows in `tag_table`: every tag name the renderer knows.",
        f"inline constexpr std::size_t {COUNT_NAME} = {len(rows)};",
        "",
        "/// The `tag_id` of each tag: its row's position in `tag_table`, in name",
        "/// order, plus one; 0 is left for unknown tags. Arrays indexed by id",
        f"/// have `{COUNT_NAME}` + 1 entries.",
        "enum : std::int32_t {",
    ]
    lines += [f"    {row['id']} = {position},"
              for position, row in enumerate(rows, start=1)]
    lines += ["};", ""]
    return "\n".join(lines)


def render_rows(rows):
    lines = NOTICE + [
        "// Fields: name, tag_id, layout, style, parent_layout, is_void,",
        "// end_optional, margin_top, margin_bottom, indent.",
    ]
    lines += [f'    {{"{row["name"]}", {row["id"]}, {", ".join(row["fields"])}}},'
              for row in rows]
    lines.append("")
    return "\n".join(lines)


def main():
    arguments = sys.argv[1:]
    check = arguments == ["--check"]
    if arguments and not check:
        sys.exit("usage: tools/gen_tag_table.py [--check]")
    root = pathlib.Path(__file__).resolve().parent.parent
    rows = build_rows()
    stale = []
    for name, text in ((IDS_FILE, render_ids(rows)), (ROWS_FILE, render_rows(rows))):
        path = root / name
        current = path.read_text(encoding="ascii") if path.exists() else None
        if current == text:
            continue
        if check:
            stale.append(name)
        else:
            path.write_text(text, encoding="ascii")
    if stale:
        fail(f"{', '.join(stale)} not generated from the table: run tools/gen_tag_table.py")


if __name__ == "__main__":
    main()
