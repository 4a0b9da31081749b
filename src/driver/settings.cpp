#include "driver/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tokenizer/abandon.h"
#include "tokenizer/encoding.h"

namespace {

/// -w: read as strtol reads base 10, so "80x" is 80. A value beyond the
/// 32-bit range is refused rather than cut down to some other width.
bool parse_width(const char* text, std::int32_t& width, Message& problem)
{
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (value <= 0) {
        problem.add_formatted("-w: not a width greater than 0: %s", text);
        return false;
    }
    if (errno == ERANGE || value > INT32_MAX) {
        problem.add_formatted("-w: not a width up to %d: %s", INT32_MAX, text);
        return false;
    }
    width = static_cast<std::int32_t>(value);
    return true;
}

}  // namespace

bool selector_warning(char letter, const char* text, Message& warning)
{
    if (text == nullptr) return false;
    const char found = unsupported_selector_char(text);
    if (found == 0) return false;
    warning.add_formatted("-%c: selectors do not support '%c'; they support a tag, #id, .class and "
                          "@n, steps separated by white space and alternatives separated by commas",
                          letter, found);
    return true;
}

bool set_option_argument(char letter, const char* argument, Settings& settings, Message& problem)
{
    switch (letter) {
    case 'b': {
        // The last -b counts; a relative base could resolve nothing. A bad
        // one leaves the base as it was.
        ParsedUri base{};
        if (parse_uri(argument, base) != 0) {
            problem.add_formatted("-b: malformed or overlong URI: %s", argument);
            return false;
        }
        if (base.scheme[0] == '\0') {
            problem.add_formatted("-b: not an absolute URI with a scheme: %s", argument);
            return false;
        }
        settings.base_uri = base;
        settings.base_uri_set = true;
        return true;
    }
    case 'c': {
        // A name nobody knows would leave the documents undecoded.
        const Encoding* charset = find_encoding(argument);
        if (charset == nullptr) {
            problem.add_formatted("-c: unknown character encoding: %s", argument);
            return false;
        }
        settings.charset = charset;
        return true;
    }
    case 's':
        // The last -s counts.
        settings.show_selectors = parse_selectors(argument);
        return true;
    case 'u':
        settings.hide_selectors = parse_selectors(argument);
        return true;
    case 'w':
        return parse_width(argument, settings.term_width, problem);
    default:
        problem.add_formatted("unknown option -%c", letter);
        return false;
    }
}

