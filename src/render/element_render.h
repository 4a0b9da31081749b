// What each kind of element writes at its start and end: line breaks,
// blank lines for margins, list numbers and bullets, the tab between table
// cells, bracketed form controls, rules, line breaks and image placeholders.
// The content of script and style elements is hidden by the raw-text
// reader (tokenizer/raw_text.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "document/element_stack.h"
#include "document/tag_table.h"
#include "tokenizer/tokenizer.h"

struct RunState;  // driver/run.h

/// The start of the current element `element`, shown, in `parent`: line
/// breaks, margins, list markers, form controls, rules and styles.
void element_start_layout(RunState& run, OpenElement& element, const OpenElement& parent);

/// The blank lines wanted before an element laid out by `tag` whose parent
/// is the open element at `parent`. A list nested in an item that has
/// written something gets one less; a block or table gets one less when
/// nothing around it, down to the nearest table or list or else to the
/// root, has written anything yet.
std::int32_t top_margin(RunState& run, const TagInfo& tag, std::int32_t parent);

/// The end of an element laid out by `tag`: its closing bracket, line end
/// and bottom margin.
void element_end_layout(RunState& run, const TagInfo& tag);

/// Makes sure the output ends with at least `count` blank lines. They are
/// written directly but counted, so adjacent margins collapse to the larger.
void ensure_blank_lines(RunState& run, std::int64_t count);
