#include "select/selection.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "driver/settings.h"
#include "render/output_writer.h"
#include "tokenizer/tokenizer.h"

SelectionState selection;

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
        if (selector.steps.size() > SelectorStepsMax) return std::nullopt;
        std::size_t start = at;
        while (at < end && !is_item(text[at]) && !is_space(text[at])) ++at;
        if (at - start > SelectorValueMax) return std::nullopt;
        step.tag_name = text.substr(start, at - start);

        while (at < end && is_item(text[at])) {
            const char item = text[at++];
            start = at;
            while (at < end && !ends_value(text[at])) ++at;
            if (at - start > SelectorValueMax) return std::nullopt;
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

bool step_matches(const SelectorStep& step, const ElementStack& stack, std::int32_t position)
{
    const OpenElement& element = stack.elements[static_cast<std::size_t>(position)];
    if (!step.tag_name.empty() && !names_equal(step.tag_name.c_str(), element.tag_name)) return false;
    if (!step.id.empty() && step.id != element.id) return false;
    if (!step.class_name.empty() && !has_class(element.classes, step.class_name)) return false;
    if (step.index >= 0) {
        // The element is its parent's latest child.
        if (position == 0) return false;
        const std::uint32_t children = stack.elements[static_cast<std::size_t>(position - 1)].child_count;
        if (children == 0 || step.index != static_cast<std::int64_t>(children) - 1) return false;
    }
    return true;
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

bool selectors_match(const SelectorList& list, const ElementStack& stack)
{
    for (const Selector& selector : list.selectors) {
        std::size_t step = 0;
        for (std::int32_t position = 0; position <= stack.top; ++position) {
            if (!step_matches(selector.steps[step], stack, position)) continue;
            if (++step == selector.steps.size()) return true;
        }
    }
    return false;
}

void start_selection()
{
    selection = {};
    if (settings.show_selectors) selection.show_selectors = &*settings.show_selectors;
    if (settings.hide_selectors) selection.hide_selectors = &*settings.hide_selectors;
    selection.selectors_active = settings.show_selectors || settings.hide_selectors;
    selection.awaiting_selection = settings.show_selectors.has_value();
}

void update_selection_on_start()
{
    if (!selection.selectors_active) return;
    if (selection.show_selectors && selection.awaiting_selection &&
        selectors_match(*selection.show_selectors, element_stack)) {
        selection.awaiting_selection = false;
    }
    if (selection.hide_selectors && selectors_match(*selection.hide_selectors, element_stack)) {
        current_element().tag.layout |= LayoutHidden;
    }
}

void update_selection_on_end()
{
    if (!selection.selectors_active || !selection.show_selectors || selection.awaiting_selection) return;
    if (selectors_match(*selection.show_selectors, element_stack)) return;
    selection.awaiting_selection = true;
    // Separate selected parts must not run together.
    if (!output.skip_leading_space) out_char('\n');
}
