// What each kind of element writes at its start and end: line breaks,
// blank lines for margins, list numbers and bullets, the tab between table
// cells, bracketed form controls, rules, line breaks and image placeholders.
// The content of script and style elements is hidden by the raw-text
// reader (tokenizer/raw_text.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "document/attribute_capture.h"
#include "document/element_stack.h"
#include "document/tag_table.h"
#include "render/output_writer.h"
#include "tokenizer/tokenizer.h"

/// The start of the current element `element`, shown, in `parent`: line
/// breaks, margins, list markers, form controls, rules and styles.
/// The captured attributes are the element's.
void element_start_layout(RenderState& render, const CaptureStorage& captured, OpenElement& element,
                          const OpenElement& parent);

/// Bytes of the longest list marker `format_list_number` writes, and room
/// for its NUL.
inline constexpr std::size_t kListNumberSize = 24;

/// The integer at the start of `text` as browsers read a list's start and
/// an item's value: white space (space, tab, line feed, form feed, carriage
/// return), an optional sign, at least one digit; what follows the digits
/// does not count. False, and `value` untouched, for anything else and
/// beyond the signed 32-bit range.
bool parse_list_integer(std::string_view text, std::int32_t& value);

/// The marker kind a type attribute names: "1", "a", "A", "i" or "I",
/// compared exactly; `fallback` for any other.
char list_type_of(std::string_view type, char fallback);

/// `number` as a list marker of `type` (see `list_type_of`) into `text`,
/// NUL-terminated; its length. Letters run a..z, aa..zz, aaa...; roman
/// numerals go to 3999; other numbers, and 0 and below, are written in
/// decimal with their sign.
std::size_t format_list_number(std::int64_t number, char type, char (&text)[kListNumberSize]);

/// The numbers of an ordered list and of a list item, as it starts.
void number_list(const AttributeCapture& capture, const CaptureStorage& captured,
                 OpenElement& element, OpenElement& parent);

/// The alt text of the current element, or "[IMG]" for an image without
/// one unless its target is shown.
void write_replacement(RenderState& render, const CaptureStorage& captured, std::int32_t tag_id);

/// The blank lines wanted before an element laid out by `tag` whose parent
/// is the open element at `parent`. A list nested in an item that has
/// written something gets one less; a block or table gets one less when
/// nothing around it, down to the nearest table or list or else to the
/// root, has written anything yet.
std::int32_t top_margin(RenderState& render, const TagInfo& tag, std::int32_t parent);

/// The end of an element laid out by `tag`: its closing bracket, line end
/// and bottom margin. Not while output waits for a selection.
void element_end_layout(RenderState& render, const TagInfo& tag);
