#include "render/element_render.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "document/attribute_capture.h"
#include "document/element_stack.h"
#include "render/char_width.h"
#include "render/output_writer.h"
#include "tokenizer/tokenizer.h"

namespace {

/// Ends the line a block starts or ends on: the pending word goes first,
/// white space after the block makes no space, and a line holding anything
/// ends unless `keep_line` says otherwise.
void break_line(RenderState& render, bool keep_line)
{
    const WriterState& output = render.output;
    flush_reflow_line(render);
    drop_space_after_break(render);
    if (output.line_chars > 0 && !output.after_newline && !keep_line) out_char(render, '\n');
}

/// Reduces a margin by one blank line, never below 0.
std::int32_t one_less(std::int32_t margin)
{
    return margin > 0 ? margin - 1 : margin;
}

/// Whether the captured type is `lower`, ASCII case-insensitively.
bool input_type_is(const CaptureStorage& captured, const char* lower)
{
    return names_equal(captured.attr_type.bytes.c_str(), lower);
}

/// `value`, or `fallback` when it is empty.
const char* value_or(const std::string& value, const char* fallback)
{
    return value.empty() ? fallback : value.c_str();
}

bool checked(const CaptureStorage& captured)
{
    const std::string& text = captured.attr_checked.bytes;
    return !text.empty() && names_equal(text.c_str(), "checked");
}

/// Columns of a text field's value: each ASCII byte one, controls included,
/// as the padding has always counted them; other characters their width.
std::int64_t field_columns(const char* value, std::size_t length)
{
    std::int64_t columns = 0;
    std::size_t at = 0;
    while (at < length) {
        if (static_cast<unsigned char>(value[at]) < 0x80) {
            ++columns;
            ++at;
            continue;
        }
        std::size_t run = at;
        while (run < length && static_cast<unsigned char>(value[run]) >= 0x80) ++run;
        columns += text_columns(value + at, run - at);
        at = run;
    }
    return columns;
}

/// A password field: "*" for each character of the value, padded as a text
/// field's value is.
void write_password(RenderState& render, const std::string& value)
{
    char stars[kFormatMax + 1];
    std::size_t count = 0;
    for (const char* at = value.c_str(); *at != '\0' && count < kFormatMax;
         ++at) {
        // A character's continuation bytes are no further characters.
        if ((static_cast<unsigned char>(*at) & 0xC0) != 0x80) stars[count++] = '*';
    }
    stars[count] = '\0';
    out_format(render, "[%-15s]", stars);
}

/// `value` without its soft hyphens (U+00AD): terminals draw them. Made
/// only for a value that has any.
const std::string& without_soft_hyphens(const std::string& value, std::string& cleaned)
{
    std::size_t at = value.find("\xC2\xAD");
    if (at == std::string::npos) return value;
    cleaned.assign(value, 0, at);
    for (std::size_t i = at; i < value.size(); ++i) {
        if (value[i] == '\xC2' && i + 1 < value.size() && value[i + 1] == '\xAD') {
            ++i;
            continue;
        }
        cleaned += value[i];
    }
    return cleaned;
}

/// A form control, by its type; a hidden one writes nothing and hides its element.
void write_input(RenderState& render, const CaptureStorage& captured, OpenElement& element)
{
    if (input_type_is(captured, "hidden")) {
        element.tag.layout |= kLayoutHidden;
        return;
    }
    std::string cleaned;
    const std::string& value = without_soft_hyphens(captured.attr_value.bytes, cleaned);
    if (input_type_is(captured, "button")) {
        out_format(render, "[%s]", value_or(value, ""));
    } else if (input_type_is(captured, "submit")) {
        out_format(render, "[%s]", value_or(value, "Submit Query"));
    } else if (input_type_is(captured, "reset")) {
        out_format(render, "[%s]", value_or(value, "Reset"));
    } else if (input_type_is(captured, "checkbox")) {
        out_format(render, "[%s]", checked(captured) ? "x" : " ");
    } else if (input_type_is(captured, "radio")) {
        out_format(render, "[%s]", checked(captured) ? "*" : " ");
    } else if (input_type_is(captured, "password")) {
        write_password(render, value);
    } else {
        // No type, an empty one or any other: a text field, padded to 15
        // columns; cut, as out_format cuts, at kFormatMax bytes.
        const char* shown = value_or(value, "");
        std::size_t length = std::strlen(shown);
        std::int64_t columns = field_columns(shown, length);
        char text[kFormatMax + 1];
        int used = std::snprintf(text, sizeof text, "[%s%*s]", shown,
                                 static_cast<int>(std::max<std::int64_t>(15 - columns, 0)), "");
        if (used >= 0) out_string(render, text);
    }
    end_own_text(render);
}


/// Number or bullet of a list item, and the indentation of its later lines.
void write_list_marker(RenderState& render, const CaptureStorage& captured, OpenElement& item,
                       const OpenElement& list)
{
    keep_leading_space(render);
    if ((list.tag.layout & kLayoutOrdered) != 0) {
        // Every child element counts, not only the items.
        const std::int64_t count = list.child_count;
        const std::int64_t number = list.list_reversed ? list.list_offset - count : list.list_offset + count;
        const char type = list_type_of(captured.attr_type.bytes, list.list_type);
        if (type == '1' && number >= 0) {
            out_decimal(render, static_cast<std::size_t>(number), 4);
        } else {
            // Right-aligned in the columns of the number, as the number is.
            char text[kListNumberSize];
            for (std::size_t length = format_list_number(number, type, text); length < 4; ++length) {
                out_char(render, ' ');
            }
            out_string(render, text);
        }
        out_string(render, ". ");
        item.indent = 6;
        indent_after_marker(render, 6);
    } else if ((list.tag.layout & kLayoutList) != 0) {
        out_string(render, render.settings.bullet_string);
        item.indent = 2;
        indent_after_marker(render, 2);
    } else {
        keep_leading_space(render);
    }
}


}  // namespace

std::int32_t top_margin(RenderState& render, const TagInfo& tag, std::int32_t parent)
{
    std::int32_t margin = tag.margin_top;
    if ((tag.layout & (kLayoutList | kLayoutBlock | kLayoutTable)) == 0) return margin;
    const Nearest& near = element_at(render, parent).nearest;
    if ((tag.layout & kLayoutList) != 0) {
        // Of the nearest list and the nearest item that has written, going
        // down, the nearer decides.
        return nearest_item_output(render.element_stack, render.stack_storage, parent) > near.list ? one_less(margin) : margin;
    }
    // Without a table or list, down to the root, which may have written.
    std::int32_t boundary = std::max(near.table, near.list);
    if (boundary == 0) boundary = -1;
    return nearest_output(render.stack_storage, parent) > boundary ? margin : one_less(margin);
}

/// Writes the start of the current element, which is shown.
void element_start_layout(RenderState& render, const CaptureStorage& captured, OpenElement& element,
                          const OpenElement& parent)
{
    const RenderSettings& settings = render.settings;
    const WriterState& output = render.output;
    const LayoutFlags layout = element.tag.layout;
    set_indent(render, current_indent(render));

    // Only a parent that has written something has a line of its own to end.
    if ((layout & kLayoutBreaksLine) != 0) break_line(render, !parent.has_output);
    if ((layout & kLayoutBracketed) != 0) {
        flush_reflow_line(render);
        out_char(render, '[');
        end_own_text(render);
    }
    std::int32_t margin = top_margin(render, element.tag, render.element_stack.top - 1);
    if (margin > 0) ensure_blank_lines(render, margin);

    if ((layout & kLayoutPre) != 0) {
        start_preformatted(render);
    } else if ((layout & kLayoutTableCell) != 0) {
        if (parent.visible_child_count > 1) out_char(render, '\t');
    } else if ((layout & kLayoutListItem) != 0) {
        write_list_marker(render, captured, element, parent);
    } else if ((layout & kLayoutInput) != 0) {
        write_input(render, captured, element);
    }

    apply_style(render, element.tag.style | output.current_style);
    element.has_output = false;  // the markers are not the element's content

    if (element.tag.tag_id == kTagHr) {
        for (std::int64_t n = std::int64_t{settings.term_width} - output.indent_width - kLeftMargin;
             n > 0; --n) {
            out_string(render, settings.rule_string);
        }
        element.has_output = true;
    } else if (element.tag.tag_id == kTagBr) {
        write_line_break(render);
        element.has_output = true;
    }
}

bool parse_list_integer(std::string_view text, std::int32_t& value)
{
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' ||
                                text[at] == '\f' || text[at] == '\r')) {
        ++at;
    }
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    if (at == text.size() || text[at] < '0' || text[at] > '9') return false;
    // Kept below 2^32 while the digits go on, so that nothing overflows.
    constexpr std::int64_t kBeyond = std::int64_t{1} << 32;
    std::int64_t magnitude = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        magnitude = std::min(kBeyond, magnitude * 10 + (text[at] - '0'));
    }
    const std::int64_t number = negative ? -magnitude : magnitude;
    if (number < INT32_MIN || number > INT32_MAX) return false;
    value = static_cast<std::int32_t>(number);
    return true;
}

char list_type_of(std::string_view type, char fallback)
{
    if (type.size() != 1) return fallback;
    switch (type[0]) {
    case '1': case 'a': case 'A': case 'i': case 'I': return type[0];
    default: return fallback;
    }
}

std::size_t format_list_number(std::int64_t number, char type, char (&text)[kListNumberSize])
{
    const bool upper = type == 'A' || type == 'I';
    std::size_t length = 0;
    if ((type == 'a' || type == 'A') && number > 0) {
        // Letters as digits without a zero: z is followed by aa.
        char reversed[kListNumberSize];
        for (std::int64_t rest = number; rest > 0; rest = (rest - 1) / 26) {
            reversed[length++] = static_cast<char>((upper ? 'A' : 'a') + (rest - 1) % 26);
        }
        for (std::size_t i = 0; i < length; ++i) text[i] = reversed[length - 1 - i];
    } else if ((type == 'i' || type == 'I') && number > 0 && number <= 3999) {
        static constexpr struct {
            int value;
            const char* lower;
            const char* upper;
        } numerals[] = {{1000, "m", "M"}, {900, "cm", "CM"}, {500, "d", "D"}, {400, "cd", "CD"},
                        {100, "c", "C"},  {90, "xc", "XC"},  {50, "l", "L"},  {40, "xl", "XL"},
                        {10, "x", "X"},   {9, "ix", "IX"},   {5, "v", "V"},   {4, "iv", "IV"},
                        {1, "i", "I"}};
        std::int64_t rest = number;
        for (const auto& numeral : numerals) {
            for (; rest >= numeral.value; rest -= numeral.value) {
                for (const char* at = upper ? numeral.upper : numeral.lower; *at != '\0'; ++at) {
                    text[length++] = *at;
                }
            }
        }
    } else {
        auto [end, error] = std::to_chars(text, text + kListNumberSize - 1, number);
        (void)error;  // room for every 64-bit value
        length = static_cast<std::size_t>(end - text);
    }
    text[length] = '\0';
    return length;
}

/// The alt text of the current element, or "[IMG]" for an image without
/// one unless its target is shown.
void write_replacement(RenderState& render, const CaptureStorage& captured, std::int32_t tag_id)
{
    if (!captured.attr_alt.bytes.empty()) {
        std::string cleaned;
        for (char byte : without_soft_hyphens(captured.attr_alt.bytes, cleaned)) {
            out_text_char(render, static_cast<unsigned char>(byte));
        }
        flush_reflow_line(render);
    } else if (tag_id == kTagImg && !render.settings.show_link_urls) {
        out_string(render, "[IMG]");
        end_own_text(render);
    }
}

/// An ordered list's numbering from its start, type and reversed
/// attributes, or an item's value, which the items after it count on from.
/// Done whether or not the element is shown, as its count is.
__attribute__((noinline)) void number_list(const AttributeCapture& capture,
                                           const CaptureStorage& captured, OpenElement& element,
                                           OpenElement& parent)
{
    if ((element.tag.layout & kLayoutOrdered) != 0) {
        std::int32_t start = 1;
        // Without a start the count of items is not known yet, which a
        // reversed list would count down from.
        const bool has_start = parse_list_integer(captured.attr_start.bytes, start);
        element.list_reversed = has_start && capture.reversed;
        element.list_offset = element.list_reversed ? std::int64_t{start} + 1 : std::int64_t{start} - 1;
        element.list_type = list_type_of(captured.attr_type.bytes, '1');
        return;
    }
    std::int32_t value = 0;
    if ((parent.tag.layout & kLayoutOrdered) == 0 || !parse_list_integer(captured.attr_value.bytes, value)) {
        return;
    }
    const std::int64_t count = parent.child_count;
    parent.list_offset = parent.list_reversed ? value + count : value - count;
}


void element_end_layout(RenderState& render, const TagInfo& tag)
{
    ElementStack& element_stack = render.element_stack;
    if ((tag.layout & kLayoutHidden) != 0) return;
    if ((tag.layout & kLayoutBracketed) != 0) {
        out_char(render, ']');
        flush_reflow_line(render);
        end_own_text(render);
    }
    if ((tag.layout & kLayoutBreaksLine) != 0) break_line(render, false);
    std::int32_t margin = tag.margin_bottom;
    if (margin <= 0) return;
    // A nested list ends without a blank line of its own.
    if ((tag.layout & kLayoutList) != 0 && element_stack.top > 0 &&
        element_at(render, element_stack.top - 1).nearest.list != 0) {
        if (--margin <= 0) return;
    }
    ensure_blank_lines(render, margin);
}


