#include "select/selection.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "tokenizer/tokenizer.h"

namespace {

bool is_space(char c)
{
    return is_white_space(static_cast<unsigned char>(c));
}

bool is_item(char c)
{
    return c == '#' || c == '.' || c == '@';
}

/// A value ends at the next item, a space, a tab or a line end; the bytes
/// 11 to 13 belong to it.
bool ends_value(char c)
{
    return is_item(c) || c == ' ' || c == '\t' || c == '\n';
}

/// "@" values read as strtol reads base 10. Out of range gives LONG_MAX, which
/// no child position reaches, or LONG_MIN, which is ignored.
void set_index(SelectorStep& step, const std::string& value)
{
    long index = std::strtol(value.c_str(), nullptr, 10);
    if (index >= 0) step.index = index;
}

/// One comma-separated piece, or nothing when it is over a limit.
std::optional<Selector> parse_selector(std::string_view text)
{
    std::size_t at = 0;
    const std::size_t end = text.size();
    while (at < end && is_space(text[at])) ++at;
    Selector selector;
    for (;;) {
        SelectorStep& step = selector.steps.emplace_back();
        if (selector.steps.size() > kSelectorStepsMax) return std::nullopt;
        std::size_t start = at;
        while (at < end && !is_item(text[at]) && !is_space(text[at])) ++at;
        if (at - start > kSelectorValueMax) return std::nullopt;
        step.tag_name = text.substr(start, at - start);

        while (at < end && is_item(text[at])) {
            const char item = text[at++];
            start = at;
            while (at < end && !ends_value(text[at])) ++at;
            if (at - start > kSelectorValueMax) return std::nullopt;
            std::string value(text.substr(start, at - start));
            if (item == '#') {
                step.id = std::move(value);
            } else if (item == '.') {
                step.class_name = std::move(value);
            } else {
                set_index(step, value);
            }
        }
        // Only white space or the end can follow a step.
        while (at < end && is_space(text[at])) ++at;
        if (at == end) return selector;
    }
}

/// Whether `word` is one of the white-space separated words of `classes`.
bool has_class(const char* classes, const std::string& word)
{
    const char* at = classes;
    for (;;) {
        while (*at != '\0' && is_space(*at)) ++at;
        if (*at == '\0') return false;
        const char* start = at;
        while (*at != '\0' && !is_space(*at)) ++at;
        if (word.compare(0, std::string::npos, start, static_cast<std::size_t>(at - start)) == 0) {
            return true;
        }
    }
}

bool step_matches(const SelectorStep& step, std::span<const OpenElement> path, std::int32_t position)
{
    const OpenElement& element = path[static_cast<std::size_t>(position)];
    if (!step.tag_name.empty() && !names_equal(step.tag_name.c_str(), element.tag_name)) return false;
    if (!step.id.empty() && step.id != element.id) return false;
    if (!step.class_name.empty() && !has_class(element.classes, step.class_name)) return false;
    if (step.index >= 0) {
        // The element is its parent's latest child.
        if (position == 0) return false;
        const std::uint32_t children = path[static_cast<std::size_t>(position - 1)].child_count;
        if (children == 0 || step.index != static_cast<std::int64_t>(children) - 1) return false;
    }
    return true;
}

/// The steps each selector of `list` has matched on the path to the element
/// at `position`, then whether one has matched all, from those of its
/// parent. Steps are matched greedily and in order: an element completes at
/// most the one step its selector has reached.
void record_progress(const SelectorList& list, std::vector<std::uint8_t>& progress,
                     std::span<const OpenElement> path, std::size_t position)
{
    const std::size_t count = list.selectors.size();
    std::uint8_t* steps = progress.data() + position * (count + 1);
    const std::uint8_t* before = position == 0 ? nullptr : steps - (count + 1);
    bool complete = before != nullptr && before[count] != 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::vector<SelectorStep>& chain = list.selectors[i].steps;
        std::size_t matched = before != nullptr ? before[i] : 0;
        if (matched < chain.size() &&
            step_matches(chain[matched], path, static_cast<std::int32_t>(position))) {
            ++matched;
        }
        complete |= matched == chain.size();
        steps[i] = static_cast<std::uint8_t>(matched);
    }
    steps[count] = complete;
}

}  // namespace

SelectorList parse_selectors(const char* text)
{
    SelectorList list;
    std::string_view rest(text);
    for (;;) {
        const std::size_t comma = rest.find(',');
        if (std::optional<Selector> selector = parse_selector(rest.substr(0, comma))) {
            list.selectors.push_back(std::move(*selector));
        }
        if (comma == std::string_view::npos) return list;
        rest.remove_prefix(comma + 1);
    }
}

char unsupported_selector_char(const char* text)
{
    enum class Place { kName, kValue, kPosition };
    Place place = Place::kName;
    const char* position_start = nullptr;
    for (const char* at = text; *at != '\0'; ++at) {
        const char c = *at;
        if (c == ',') {
            place = Place::kName;
            continue;
        }
        if (is_item(c)) {
            place = c == '@' ? Place::kPosition : Place::kValue;
            position_start = at + 1;
            continue;
        }
        // Where a value ends, the next step's name begins.
        if (place == Place::kName ? is_space(c) : ends_value(c)) {
            place = Place::kName;
            continue;
        }
        if (std::strchr("+>~", c) != nullptr) {
            if (place != Place::kPosition || c != '+' || at != position_start) return c;
        } else if (std::strchr("[]*()", c) != nullptr && place != Place::kValue) {
            return c;
        }
    }
    return 0;
}

bool match_started_element(const SelectorList& list, std::vector<std::uint8_t>& progress,
                           std::span<const OpenElement> path)
{
    const std::size_t stride = list.selectors.size() + 1;
    const std::size_t top = path.size() - 1;
    if (progress.size() < (top + 1) * stride) progress.resize((top + kStackGrowth) * stride);
    // The root entry was never started: a top-level element records it.
    if (top == 1) record_progress(list, progress, path, 0);
    record_progress(list, progress, path, top);
    return progress[top * stride + stride - 1] != 0;
}

bool selectors_matched(const SelectorList& list, const std::vector<std::uint8_t>& progress,
                       std::span<const OpenElement> path)
{
    const std::size_t top = path.size() - 1;
    if (top == 0) {
        for (const Selector& selector : list.selectors) {
            if (selector.steps.size() == 1 && step_matches(selector.steps[0], path, 0)) return true;
        }
        return false;
    }
    const std::size_t stride = list.selectors.size() + 1;
    return progress[top * stride + stride - 1] != 0;
}

void start_selection(SelectionState& selection, const std::optional<SelectorList>& show,
                     const std::optional<SelectorList>& hide)
{
    selection.show_selectors = show ? &*show : nullptr;
    selection.hide_selectors = hide ? &*hide : nullptr;
    selection.selectors_active = show || hide;
    selection.awaiting_selection = show.has_value();
}

void update_selection_on_start(SelectionState& selection, SelectionStorage& progress,
                               const ElementStack& stack, const StackStorage& slots)
{
    if (!selection.selectors_active) return;
    const std::span<const OpenElement> path = open_path(stack, slots);
    // Recorded whether or not output waits: the end tags look it up.
    if (selection.show_selectors &&
        match_started_element(*selection.show_selectors, progress.show_progress, path)) {
        selection.awaiting_selection = false;
    }
    if (selection.hide_selectors &&
        match_started_element(*selection.hide_selectors, progress.hide_progress, path)) {
        current_element(stack).tag.layout |= kLayoutHidden;
    }
}

bool update_selection_on_end(SelectionState& selection, const SelectionStorage& progress,
                             const ElementStack& stack, const StackStorage& slots)
{
    if (!selection.selectors_active || !selection.show_selectors || selection.awaiting_selection) {
        return false;
    }
    if (selectors_matched(*selection.show_selectors, progress.show_progress,
                          open_path(stack, slots))) {
        return false;
    }
    selection.awaiting_selection = true;
    return true;
}
