// Selectors that show (-s) or hide (-u) parts of the document. The document
// is never held as a tree, so a selector is matched against the chain of
// open elements: it matches an element when the element or one of its
// ancestors completes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "document/element_stack.h"


/// Bytes a tag name or an item value may have; a longer one discards its selector.
inline constexpr std::size_t kSelectorValueMax = 255;
/// Steps a selector may have; one with more is discarded.
inline constexpr std::size_t kSelectorStepsMax = 31;

/// One whitespace-separated step; an empty string or an index of -1 is absent.
struct SelectorStep {
    std::string tag_name;    ///< compared ignoring ASCII letter case
    std::int64_t index = -1; ///< position among the parent's children, from 0
    std::string id;          ///< compared exactly
    std::string class_name;  ///< one of the element's class words, exactly
};

/// One comma-separated alternative: 1 to `kSelectorStepsMax` steps.
struct Selector {
    std::vector<SelectorStep> steps;
};

struct SelectorList {
    std::vector<Selector> selectors;  ///< in the order written; discarded ones left out
};

/// Where the document stands for -s and -u. Part of the document's state
/// (driver/run.h).
struct SelectionState {
    const SelectorList* show_selectors = nullptr;  ///< -s
    const SelectorList* hide_selectors = nullptr;  ///< -u
    bool selectors_active = false;  ///< -s or -u was given
    /// Output is suspended: the show selectors do not match where the document is.
    bool awaiting_selection = false;
};

/// How far the show and the hide selectors have got along the open elements
/// (see `match_started_element`), kept from document to document: an
/// element's records are written at its start, before anything reads them.
struct SelectionStorage {
    std::vector<std::uint8_t> show_progress;
    std::vector<std::uint8_t> hide_progress;
};

/// The selectors of an -s or -u argument. Never fails: a faulty selector is
/// left out and the others stay.
SelectorList parse_selectors(const char* text);
/// The first character of CSS selector syntax that these selectors lack, as
/// `parse_selectors` would read `text`, or 0: any of "> + ~ [ ] * ( )" in a
/// tag name or an "@" position (bar the position's sign), where it makes
/// the step match next to nothing; in an "#" or "." value, which is compared
/// as written (a class "w-[50%]" is real), only the combinators "> + ~".
char unsupported_selector_char(const char* text);
/// Whether a selector of `list` matches `path`, the open elements from the
/// root entry to the current one, whose start tag is now complete. Records in
/// `progress`, for the element's position, the steps each selector has
/// matched on that path, carried on from its parent's: all a step compares
/// (name, id, classes, place among the parent's children) stays as it is
/// while the element is open.
bool match_started_element(const SelectorList& list, std::vector<std::uint8_t>& progress,
                           std::span<const OpenElement> path);
/// Whether a selector of `list` matches `path`, as recorded when its last
/// element started.
bool selectors_matched(const SelectorList& list, const std::vector<std::uint8_t>& progress,
                       std::span<const OpenElement> path);

/// The selection at the start of a document, from the settings of -s and -u:
/// with -s, output waits for the first element it matches.
void start_selection(SelectionState& selection, const std::optional<SelectorList>& show,
                     const std::optional<SelectorList>& hide);
/// A start tag is complete: output may resume with the current element, or
/// a hide selector may hide it.
void update_selection_on_start(SelectionState& selection, SelectionStorage& progress,
                               const ElementStack& stack, const StackStorage& slots);
/// After an end tag: suspends output when the open elements no longer match
/// a show selector; true then, and separate selected parts must not run
/// together.
bool update_selection_on_end(SelectionState& selection, const SelectionStorage& progress,
                             const ElementStack& stack, const StackStorage& slots);
