#!/usr/bin/env python3
"""Writes src/render/char_width_table.inc, the columns each character takes
in a terminal and the line-break rules of Chinese and Japanese text, from
the Unicode Character Database (Debian's unicode-data package installs it
under /usr/share/unicode).

Widths: 0 for combining marks (general categories Mn and Me), for format
characters (Cf) but the soft hyphen, and for the Hangul medial vowels and
final consonants U+1160..U+11FF; 2 for East Asian Wide and Fullwidth
characters (with the database's defaults for unassigned code points); 1 for
everything else.

Usage: tools/gen_char_widths.py [--check] [DATABASE_FOLDER]
  --check  write nothing; fail if the file is not what the database gives,
           exit 77 (skipped) where the database is missing or of another
           Unicode version than the file was generated from
"""

import pathlib
import re
import sys

OUTPUT = "src/render/char_width_table.inc"
DEFAULT_DATABASE = "/usr/share/unicode"

# Code points from here on are all of width 1 but a few zero-width ones in
# plane 14 (tags, variation selectors), kept as ranges; below, a two-level
# table. The generator checks that this holds.
TABLE_END = 0x40000
HIGH_PLANE = 0xE0000

# No line starts with these (closing punctuation, small kana, the prolonged
# sound mark) and none ends with the opening ones; "their halfwidth forms"
# are the halfwidth katakana block's.
NO_LINE_START = ("、。，．：；！？」』）］｝〉》】〕〗〙〛ー"
                 "ぁぃぅぇぉっゃゅょゎ"
                 "ァィゥェォッャュョヮ"
                 "｡､｣ｰｧｨｩｪｫｬｭｮｯ")
NO_LINE_END = "「『（［｛〈《【〔〖〘〚｢"
# The blocks the two lists fall in: each gets a bitmap of 256 code points.
KINSOKU_BLOCKS = (0x3000, 0xFF00)
# Narrow but wrapped like the wide kana: the halfwidth katakana and
# punctuation of the halfwidth forms block.
HALFWIDTH_KANA = (0xFF61, 0xFF9F)


def fail(message):
    sys.exit(f"gen_char_widths.py: {message}")


def code_range(field):
    first, _, last = field.strip().partition("..")
    return int(first, 16), int(last or first, 16)


def read_categories(path):
    """General category of every code point UnicodeData.txt lists ("First>"
    and "Last>" lines span a range)."""
    categories = {}
    range_start = None
    for line in path.read_text(encoding="utf-8").splitlines():
        fields = line.split(";")
        code, name, category = int(fields[0], 16), fields[1], fields[2]
        if name.endswith(", First>"):
            range_start = code
            continue
        if name.endswith(", Last>"):
            for point in range(range_start, code + 1):
                categories[point] = category
            range_start = None
            continue
        categories[code] = category
    return categories


def read_east_asian_widths(path):
    """The East_Asian_Width of every code point, the file's defaults first:
    its @missing lines, or, in files without one for them, the unassigned
    ideograph blocks and planes 2 and 3 its header names as "W"."""
    text = path.read_text(encoding="utf-8")
    widths = {}
    missing = re.findall(r"^# @missing: ([0-9A-F.]+); *(\w+)", text, re.M)
    defaults = [(code_range(span), value) for span, value in missing]
    if not any(value == "W" for _, value in defaults):
        defaults += [((0x3400, 0x4DBF), "W"), ((0x4E00, 0x9FFF), "W"), ((0xF900, 0xFAFF), "W"),
                     ((0x20000, 0x2FFFD), "W"), ((0x30000, 0x3FFFD), "W")]
    # The whole range first, then the narrower defaults over it.
    defaults.sort(key=lambda item: item[0][0] - item[0][1])
    for (first, last), value in defaults:
        for point in range(first, last + 1):
            widths[point] = value
    for line in text.splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        span, value = line.split(";")
        first, last = code_range(span)
        for point in range(first, last + 1):
            widths[point] = value.strip()
    return widths


def unicode_version(path):
    match = re.match(r"# EastAsianWidth-(\d+\.\d+\.\d+)\.txt", path.read_text(encoding="utf-8"))
    if not match:
        fail(f"{path}: no version in its first line")
    return match.group(1)


def build_widths(database):
    categories = read_categories(database / "UnicodeData.txt")
    east_asian = read_east_asian_widths(database / "EastAsianWidth.txt")
    widths = bytearray(0x110000)
    for point in range(0x110000):
        category = categories.get(point, "Cn")
        if (category in ("Mn", "Me") or (category == "Cf" and point != 0xAD)
                or 0x1160 <= point <= 0x11FF):
            widths[point] = 0
        elif east_asian.get(point, "N") in ("W", "F"):
            widths[point] = 2
        else:
            widths[point] = 1
    return widths


def first_lead_not_narrow(widths):
    """The lowest lead byte of a two-byte form whose characters are not all of
    width 1: the writer counts the characters under it without decoding."""
    for point in range(0x80, 0x800):
        if widths[point] != 1:
            return 0xC0 | point >> 6
    return 0xE0


def high_zero_ranges(widths):
    ranges = []
    for point in range(TABLE_END, 0x110000):
        width = widths[point]
        if width == 2 or (width == 0 and point < HIGH_PLANE):
            fail(f"U+{point:04X} has width {width}: the table must reach past U+{TABLE_END:04X}")
        if width == 0:
            if ranges and ranges[-1][1] == point - 1:
                ranges[-1][1] = point
            else:
                ranges.append([point, point])
    return ranges


def packed_rows(widths, shift):
    """Rows of 2-bit widths, (1 << shift) code points each; the row of each
    block of code points below TABLE_END."""
    size = 1 << shift
    rows, row_of, blocks = [], {}, []
    for start in range(0, TABLE_END, size):
        packed = bytearray(size // 4)
        for offset in range(size):
            packed[offset // 4] |= widths[start + offset] << (offset % 4 * 2)
        packed = bytes(packed)
        if packed not in row_of:
            row_of[packed] = len(rows)
            rows.append(packed)
        blocks.append(row_of[packed])
    return rows, blocks


def kinsoku_bitmaps(characters):
    maps = []
    for block in KINSOKU_BLOCKS:
        words = [0] * 8
        for character in characters:
            point = ord(character)
            if block <= point < block + 256:
                words[(point - block) // 32] |= 1 << (point - block) % 32
        maps.append(words)
    if sum(bin(word).count("1") for words in maps for word in words) != len(set(characters)):
        fail("a kinsoku character outside the bitmaps' blocks")
    return maps


def hex_lines(values, per_line, digits):
    lines = []
    for start in range(0, len(values), per_line):
        part = values[start:start + per_line]
        lines.append("    " + ", ".join(f"0x{value:0{digits}X}" for value in part) + ",")
    return lines


def render(version, widths):
    # The block size that makes the two levels smallest.
    best = None
    for shift in range(5, 11):
        rows, blocks = packed_rows(widths, shift)
        if len(rows) > 256:
            continue
        size = len(blocks) + len(rows) * len(rows[0])
        if best is None or size < best[0]:
            best = (size, shift, rows, blocks)
    size, shift, rows, blocks = best
    zero_ranges = high_zero_ranges(widths)
    narrow_end = first_lead_not_narrow(widths)
    for point in NO_LINE_START + NO_LINE_END:
        if widths[ord(point)] != 2 and not HALFWIDTH_KANA[0] <= ord(point) <= HALFWIDTH_KANA[1]:
            fail(f"U+{ord(point):04X} in a kinsoku list is neither wide nor halfwidth kana")
    lines = [
        f"// Generated by tools/gen_char_widths.py from the Unicode Character",
        f"// Database {version}. Do not edit by hand: change the generator and run it",
        f"// again.",
        f"// Two levels: {len(blocks)} row numbers of one byte for the blocks of {1 << shift}",
        f"// code points below U+{TABLE_END:04X}, and {len(rows)} distinct rows of 2-bit widths",
        f"// ({len(rows[0])} bytes each): {size} bytes.",
        "",
        f'inline constexpr char kUnicodeVersion[] = "{version}";',
        f"inline constexpr unsigned kWidthShift = {shift};",
        f"inline constexpr char32_t kWidthTableEnd = 0x{TABLE_END:X};",
        f"/// Two-byte forms with a lead byte below this are all one column wide.",
        f"inline constexpr unsigned char kTableFirstLeadNotNarrow = 0x{narrow_end:X};",
        f"inline constexpr char32_t kHalfwidthKanaFirst = 0x{HALFWIDTH_KANA[0]:X};",
        f"inline constexpr char32_t kHalfwidthKanaLast = 0x{HALFWIDTH_KANA[1]:X};",
        "",
        f"constinit const std::uint8_t width_row_of_block[{len(blocks)}] = {{",
    ]
    lines += hex_lines(blocks, 16, 2)
    lines += ["};", "", f"constinit const std::uint8_t width_rows[{len(rows)}][{len(rows[0])}] = {{"]
    for row in rows:
        lines.append("    {")
        lines += ["    " + line for line in hex_lines(list(row), 16, 2)]
        lines.append("    },")
    lines += ["};", "", "/// Zero-width code points at and past kWidthTableEnd; the rest there are 1.",
              f"constinit const CodeRange high_zero_ranges[{len(zero_ranges)}] = {{"]
    lines += [f"    {{0x{first:X}, 0x{last:X}}}," for first, last in zero_ranges]
    lines += ["};", ""]
    blocks_text = ", ".join(f"0x{block:X}" for block in KINSOKU_BLOCKS)
    for name, characters in (("no_line_start", NO_LINE_START), ("no_line_end", NO_LINE_END)):
        lines.append(f"/// Bitmaps of the blocks at {blocks_text}.")
        lines.append(f"constinit const std::uint32_t {name}[{len(KINSOKU_BLOCKS)}][8] = {{")
        for words in kinsoku_bitmaps(characters):
            lines.append("    {" + ", ".join(f"0x{word:08X}" for word in words) + "},")
        lines += ["};", ""]
    return "\n".join(lines)


def main():
    arguments = sys.argv[1:]
    check = "--check" in arguments
    arguments = [argument for argument in arguments if argument != "--check"]
    if len(arguments) > 1:
        sys.exit("usage: tools/gen_char_widths.py [--check] [DATABASE_FOLDER]")
    database = pathlib.Path(arguments[0] if arguments else DEFAULT_DATABASE)
    root = pathlib.Path(__file__).resolve().parent.parent
    path = root / OUTPUT
    needed = [database / name for name in ("UnicodeData.txt", "EastAsianWidth.txt")]
    if not all(file.is_file() for file in needed):
        message = f"no Unicode Character Database in {database} (Debian: unicode-data)"
        if check:
            print(f"gen_char_widths.py: skipped: {message}")
            sys.exit(77)
        fail(message)
    version = unicode_version(database / "EastAsianWidth.txt")
    current = path.read_text(encoding="utf-8") if path.exists() else None
    if check and current is not None:
        named = re.search(r"Database (\d+\.\d+\.\d+)\.", current)
        if named and named.group(1) != version:
            print(f"gen_char_widths.py: skipped: the database is Unicode {version}, "
                  f"{OUTPUT} was generated from {named.group(1)}")
            sys.exit(77)
    text = render(version, build_widths(database))
    if current == text:
        return
    if check:
        fail(f"{OUTPUT} is not what the database gives: run tools/gen_char_widths.py")
    path.write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
