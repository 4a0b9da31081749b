// The one path by which rendered text reaches standard output. It writes the
// margin and indentation at the start of every line, drops white space where
// no line or document has started, keeps the line and blank-line counts the
// layout relies on, wraps words at the terminal width with -r and switches
// terminal styles with -a.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "document/element_stack.h"
#include "document/tag_table.h"
#include "render/output_stream.h"

/// Columns of the terminal unless -w says otherwise.
inline constexpr std::int32_t kDefaultTermWidth = 77;

/// Columns of the fixed left margin of every line.
inline constexpr std::int32_t kLeftMargin = 2;
/// Room in `word_buf`; a word grows to at most `kWordMax` bytes.
inline constexpr std::int32_t kWordBufSize = 1024;
inline constexpr std::int32_t kWordMax = kWordBufSize - 1;
/// Bytes `out_format` keeps of its formatted text.
inline constexpr std::size_t kFormatMax = 255;

/// `space_state` values.
enum : std::uint32_t {
    kSpaceSeen = 1,     ///< white space was seen (and, after a visible byte, one space written)
    kSpaceVisible = 2,  ///< the last text byte was visible, no white space since
};

/// With -r, a character of U+0300 or above whose bytes are still arriving
/// at the end of the word: its width is known once its last byte is in.
struct PendingChar {
    char32_t code_point = 0;   ///< its bits so far
    std::int32_t start = 0;    ///< its lead byte's place in the word
    std::int8_t continuations = 0;  ///< the lead byte announces
    std::int8_t missing = 0;        ///< still to come; 0: no character pending
};

/// Where the writer stands in the document being written: value-initialised
/// as each document starts.
struct WriterState {
    TextStyle current_style = 0;  ///< in force on the terminal; 0 whenever -a is off
    std::int32_t indent_width = 0;  ///< for lines started from now on, margin not counted
    // 64 bits: a line of text without a line end can be longer than 2 GiB.
    std::int64_t line_chars = 0;    ///< bytes on the line; 0: not started, no indentation yet
    std::int64_t line_columns = 0;  ///< columns on the line, the indentation included
    bool after_newline = false;     ///< the last byte given to out_char was a line end
    /// Line ends given in a row after the one that ended the last line
    /// holding anything: 1 after one blank line.
    std::int64_t newline_run = 0;
    std::uint32_t space_state = 0;
    bool skip_leading_space = true;  ///< white space dropped, line ends only counted
    std::int32_t word_len = 0;       ///< bytes of `WriterStorage::word_buf` that hold the word
    std::int32_t word_columns = 0;   ///< of those bytes; escapes take none
    /// A character still arriving at the end of the word; its lead byte
    /// counts one column until it is whole.
    PendingChar word_char;
    /// A line may end after this many bytes of the word (0: nowhere) if the
    /// character there allows it: after a wide character, with only escapes
    /// and zero-width characters since.
    std::int32_t word_break_at = 0;
    /// The word holds a character of U+0300 or above, measured by its width,
    /// or the lead byte of one: its wrap counts the indentation of a line
    /// not yet begun.
    bool word_measured = false;
};

/// Kept from document to document: only its first `word_len` bytes are read.
struct WriterStorage {
    char word_buf[kWordBufSize]; ///< with -r: the word being collected, escapes included
};

/// What the layout reads of the options, copied in as each document starts.
struct RenderSettings {
    const char* rule_string = "-";      ///< unit repeated to draw a horizontal rule
    const char* bullet_string = "* ";   ///< marker of an unordered list item
    bool ansi_enabled = false;          ///< terminal styles
    bool wrap_words = false;            ///< words wrapped at `term_width`
    bool show_link_urls = false;        ///< an image's target is shown, so no "[IMG]"
    std::int32_t term_width = kDefaultTermWidth;  ///< always greater than 0
};

/// The layout's state: the document's open elements, which it lays out and
/// marks as having output, where the writer stands, and the stream the text
/// goes to. Only the document's own steps (push, pop) and the writer change
/// the stack; only the writer changes the rest.
struct RenderState {
    ElementStack element_stack;  ///< this document's; made anew as it starts
    WriterState output;          ///< this document's; value-initialised as it starts
    RenderSettings settings;
    OutputStream stream;         ///< standard output unless pointed elsewhere; outlives documents
    StackStorage stack_storage;  ///< the stack's slots, kept from document to document
    WriterStorage storage;
};

/// The stack's accessors on the layout's stack.
inline OpenElement& current_element(RenderState& render)
{
    return current_element(render.element_stack);
}

inline OpenElement& element_at(RenderState& render, std::int32_t position)
{
    return element_at(render.stack_storage, position);
}

/// Columns a byte takes: 0 for a UTF-8 continuation byte, 8 for a tab, else
/// 1. With -r, a character at or above U+0300 then takes its own width.
constexpr std::int32_t byte_width(unsigned char byte)
{
    if ((byte & 0xC0) == 0x80) return 0;
    return byte == '\t' ? 8 : 1;
}

/// One byte to the output, with all the line accounting; any byte value.
void out_char(RenderState& render, unsigned char byte);
/// `out_char` for each byte of a NUL-terminated string.
void out_string(RenderState& render, const char* text);
/// printf into 256 bytes (the rest is cut), then `out_string`.
void out_format(RenderState& render, const char* format, ...) __attribute__((format(printf, 2, 3)));
/// `value` in decimal through `out_char`, right-aligned in `width` columns:
/// what `out_format` gives for "%*zu", without the cost of printf.
void out_decimal(RenderState& render, std::size_t value, int width = 0);
/// One byte of document text: white-space runs become one space, and only
/// after a visible byte.
void out_text_char(RenderState& render, unsigned char byte);
/// `out_text_char` for each of `length` bytes, runs of visible bytes in one go.
void out_text(RenderState& render, const char* text, std::size_t length);
/// Writes the bytes from `next` on as they stand, up to `end` or the first
/// control byte (tab and line end included), starting the line first if need
/// be and counting them in `line_chars` and `line_columns`. Returns where it
/// stopped. For preformatted text.
const unsigned char* write_plain_run(RenderState& render, const unsigned char* next,
                                     const unsigned char* end);
/// Writes the pending word, starting the line first if need be; the word
/// must not be empty; `flush_reflow_line` takes it only when there is one.
void write_pending_word(RenderState& render);

/// Writes the pending word, if there is one: inlined, as most calls find none.
inline void flush_reflow_line(RenderState& render)
{
    if (render.output.word_len != 0) write_pending_word(render);
}
/// Makes `style` the style in force, writing the sequences of the bits that
/// change: all switch-ons before all switch-offs.
void apply_style(RenderState& render, TextStyle style);
/// The reset sequence for 0, else the switch-on of every bit, directly.
void write_style_codes(RenderState& render, TextStyle style);
/// An escape sequence at the current position: into the pending word with -r.
/// Takes no columns.
void put_raw(RenderState& render, const char* text);
/// max(`indent_width` + 2, 0) spaces, directly.
void write_indent(RenderState& render);
/// Starts a line; the indentation is never styled.
void begin_line(RenderState& render);
/// Sum of the `indent` of the open elements, the root included.
std::int32_t current_indent(RenderState& render);

/// Makes sure the output ends with at least `count` blank lines. They are
/// written directly but counted, so adjacent margins collapse to the larger.
void ensure_blank_lines(RenderState& render, std::int64_t count);

/// Preformatted text, written directly, never collapsed or wrapped; each
/// line still starts with the margin and indentation, a tab is 8 spaces
/// and a CR, LF or CR LF ends a line. The line end right after the start
/// tag does not show.
void out_preformatted(RenderState& render, const unsigned char* text, std::size_t length);

/// Ends a line that holds anything, unless white space is being skipped
/// there: the end of a document.
void end_started_line(RenderState& render);

/// With -a, a terminal style still on is reset.
void reset_style(RenderState& render);

/// Text an element writes for itself (a marker, a bracket, a form control)
/// ends as a word does: white space after it writes a space.
inline void end_own_text(RenderState& render)
{
    render.output.space_state = kSpaceVisible;
}

/// A block's line break: white space after it writes no space.
inline void drop_space_after_break(RenderState& render)
{
    render.output.space_state &= ~kSpaceVisible;
}

/// The indentation of the lines started from now on, the margin not counted.
inline void set_indent(RenderState& render, std::int32_t width)
{
    render.output.indent_width = width;
}

/// A list item's marker is written: the item's later lines go `columns`
/// further in, and white space after the marker is content.
inline void indent_after_marker(RenderState& render, std::int32_t columns)
{
    render.output.indent_width += columns;
    render.output.skip_leading_space = false;
}

/// White space from here on is content, not leading space to skip.
inline void keep_leading_space(RenderState& render)
{
    render.output.skip_leading_space = false;
}

/// A pre starts: the line end right after its start tag does not show.
inline void start_preformatted(RenderState& render)
{
    render.output.skip_leading_space = true;
}

/// A br: ends the line, and never counts as a blank one.
void write_line_break(RenderState& render);

/// Bytes as they stand, outside the line accounting: what follows the
/// document's last line (the reference listing).
void write_after_text(RenderState& render, std::string_view text);

/// Writes out what the stream holds.
void flush_text(RenderState& render);
