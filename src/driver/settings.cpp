#include "driver/settings.h"

#include <cerrno>
#include <cstdlib>

#include "driver/fatal.h"
#include "links/link_refs.h"
#include "links/uri.h"
#include "select/selection.h"

Settings settings;

namespace {

/// -w: read as strtol reads base 10, so "80x" is 80. A value beyond the
/// 32-bit range is refused rather than cut down to some other width.
std::int32_t parse_width(const char* text)
{
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (errno == ERANGE || value <= 0 || value > INT32_MAX) usage();
    return static_cast<std::int32_t>(value);
}

void take_argument(char letter, const char* argument)
{
    switch (letter) {
    case 'b':
        // The last -b counts; a relative base could resolve nothing.
        if (parse_uri(argument, links.base_uri) != 0 || links.base_uri.scheme[0] == '\0') usage();
        links.base_uri_set = true;
        break;
    case 's':
        // The last -s counts; output waits for the first element it matches.
        selection.show_selectors = parse_selectors(argument);
        selection.selectors_active = true;
        selection.awaiting_selection = true;
        break;
    case 'u':
        selection.hide_selectors = parse_selectors(argument);
        selection.selectors_active = true;
        break;
    case 'w':
        settings.term_width = parse_width(argument);
        break;
    default:
        break;
    }
}

}  // namespace

void scan_options(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (word[0] != '-' || word[1] == '\0') return;  // an operand, or "-"
        if (word[1] == '-' && word[2] == '\0') return;  // "--"
        for (const char* letter = word + 1; *letter != '\0'; ++letter) {
            switch (*letter) {
            case 'a': settings.ansi_enabled = !settings.ansi_enabled; continue;
            case 'd': settings.unique_links = !settings.unique_links; continue;
            case 'i': settings.show_link_numbers = !settings.show_link_numbers; continue;
            case 'I': settings.show_link_urls = !settings.show_link_urls; continue;
            case 'l': settings.list_links = !settings.list_links; continue;
            case 'r': settings.wrap_words = !settings.wrap_words; continue;
            case 'x': settings.export_links = !settings.export_links; continue;
            case '8':
                settings.rule_string = "\u2500";
                settings.bullet_string = "\u2022 ";
                continue;
            case 'b':
            case 's':
            case 'u':
            case 'w':
                break;
            default:
                usage();
            }
            // The argument is the rest of this word, or else the whole next word.
            const char* argument = letter + 1;
            if (*argument == '\0') {
                if (i + 1 >= argc) usage();
                argument = argv[++i];
            }
            take_argument(*letter, argument);
            break;
        }
    }
}
