// The run's settings, filled by option scanning and read-only afterwards.
#pragma once

#include <cstdint>

inline constexpr std::int32_t DefaultTermWidth = 77;

/// The usage line; "%s" is the program's first command-line word.
inline constexpr const char UsageFormat[] =
    "%s [-8adiIlrx] [-b basehref] [-s selector] [-u selector] [-w termwidth]\n";

struct Settings {
    const char* program_name = "pagetxt";
    const char* rule_string = "-";      ///< unit repeated to draw a horizontal rule
    const char* bullet_string = "* ";   ///< marker of an unordered list item
    bool ansi_enabled = false;          ///< -a
    bool unique_links = false;          ///< -d
    bool show_link_numbers = false;     ///< -i
    bool show_link_urls = false;        ///< -I
    bool list_links = false;            ///< -l
    bool wrap_words = false;            ///< -r
    bool export_links = false;          ///< -x
    std::int32_t term_width = DefaultTermWidth;  ///< -w; always greater than 0
};

extern Settings settings;

/// Scans the words after the first into `settings`; `usage` on a bad option.
/// Scanning stops at "-", "--" or the first word not beginning with "-".
void scan_options(int argc, char** argv);
