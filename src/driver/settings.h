// The run's settings, filled by option scanning and read-only afterwards.
#pragma once

#include <cstdint>
#include <optional>

#include "links/uri.h"
#include "render/output_writer.h"
#include "select/selection.h"

struct Encoding;
struct Message;  // tokenizer/abandon.h

/// The options of the run. Part of the run's state (driver/run.h).
struct Settings {
    const char* rule_string = "-";      ///< unit repeated to draw a horizontal rule
    const char* bullet_string = "* ";   ///< marker of an unordered list item
    bool ansi_enabled = false;          ///< -a
    bool unique_links = false;          ///< -d
    bool show_link_numbers = false;     ///< -i
    bool show_link_urls = false;        ///< -I
    bool list_links = false;            ///< -l
    bool wrap_words = false;            ///< -r
    bool export_links = false;          ///< -x
    bool list_exported = true;          ///< -x also lists, as -l
    std::int32_t term_width = kDefaultTermWidth;  ///< -w; always greater than 0
    ParsedUri base_uri{};               ///< -b: every document's base, over its own
    bool base_uri_set = false;
    std::optional<SelectorList> show_selectors;  ///< -s; the last one given
    std::optional<SelectorList> hide_selectors;  ///< -u; the last one given
    /// -c: every document's encoding, from a caller that knows it; a byte
    /// order mark still wins, and a document's own declaration is not read.
    const Encoding* charset = nullptr;
};

/// Takes `argument` as the argument of the option `letter` (b, c, s, u or
/// w) into `settings`. False, with the problem in `problem` as a usage error
/// states it after "pagetxt: ", when it is not good: `settings` is then
/// unchanged.
bool set_option_argument(char letter, const char* argument, Settings& settings, Message& problem);

/// The warning the -s or -u (`letter`) argument `text` earns, after
/// "pagetxt: warning: ", in `warning`: false when it earns none.
bool selector_warning(char letter, const char* text, Message& warning);
