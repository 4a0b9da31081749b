/*
 * Turns the command line's words into settings on a pagetxt_options and tells where the operands
 * begin. scan_options walks the words up to the first operand; an option with an argument goes
 * through its library setter at once, while the flags collect in a Flags and are set after the
 * loop. A bad word or argument ends the program through usage_error, so scan_options returns only
 * for a line that was accepted. info_request looks at the first word alone, and help_text puts the
 * usage line before the list of options.
 */
#include "cli/options.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "cli/messages.h"

namespace {

/// What --help writes after the usage line.
constexpr const char kHelpText[] =
    "  -8            UTF-8 rules and bullets\n"
    "  -a            ANSI styles: bold headings, underlined links, ...\n"
    "  -b basehref   resolve relative link targets against this absolute URI\n"
    "  -c charset    the documents' encoding, unless a byte order mark says otherwise\n"
    "  -d            a link target seen before reuses its reference and number\n"
    "  -i            mark each link with its number\n"
    "  -I            mark each link with its target\n"
    "  -l            list the references after each document\n"
    "  -r            wrap words at the terminal width\n"
    "  -s selector   show only the parts of the document that match\n"
    "  -u selector   hide the parts of the document that match\n"
    "  -w termwidth  terminal width in columns (default 77)\n"
    "  -x            also write the references to descriptor 3, a line each\n"
    "  file ...      documents rendered one after the other, each on its own;\n"
    "                none, or \"-\", is standard input\n";

/// The option letter at `letter` as the user typed it: a whole UTF-8
/// character, so that a message never holds half of one.
std::string_view option_character(const char* letter)
{
    const auto lead = static_cast<unsigned char>(*letter);
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // The terminating NUL is no continuation byte, so a character cut short at the word's end
    // stops the loop there: a lone E2 gives one byte, C3 A9 gives two.
    std::size_t taken = 1;
    while (taken < length && (static_cast<unsigned char>(letter[taken]) & 0xC0) == 0x80) ++taken;
    return {letter, taken};
}

/// The problem with a word that begins with "-" but is no group of letters.
[[noreturn]] void bad_option(const char* program, const char* word, const char* letter)
{
    char room[4096];
    std::string_view text(word);
    // Both words also begin with "--", so this test has to come before the general one, which in
    // turn keeps "--foo" from being reported as a '-' inside a group.
    if (text == "--help" || text == "--version") {
        usage_error(program, format_problem(room, "%s must be the first word", word));
    }
    if (text.starts_with("--")) usage_error(program, format_problem(room, "unknown option %s", word));
    if (*letter == '-') {
        usage_error(program, format_problem(room, "'-' inside a group of options: %s", word));
    }
    std::string_view character = option_character(letter);
    usage_error(program, format_problem(room, "unknown option -%.*s",
                                        static_cast<int>(character.size()), character.data()));
}

/// The letters' flags as the words toggle them, set in the options at the end.
struct Flags {
    bool ansi = false;
    bool unique_links = false;
    bool link_numbers = false;
    bool link_targets = false;
    bool list_links = false;
    bool wrap = false;
    bool export_links = false;
    // Set rather than toggled, so unlike the others a second -8 does not turn it off.
    bool utf8_drawing = false;
};

/// The warning the last -s or -u earned, if any: only those count.
struct SelectorWarnings {
    std::string show;
    std::string hide;
};

/// Sets the option `letter` takes `argument` for; a refusal ends the program.
void set_argument(const char* program, char letter, const char* argument, pagetxt_options* options,
                  SelectorWarnings& warnings)
{
    int outcome = PAGETXT_DONE;
    switch (letter) {
    case 'b': outcome = pagetxt_options_set_base(options, argument); break;
    case 'c': outcome = pagetxt_options_set_charset(options, argument); break;
    case 's': outcome = pagetxt_options_set_show(options, argument); break;
    case 'u': outcome = pagetxt_options_set_hide(options, argument); break;
    default: outcome = pagetxt_options_set_width_text(options, argument); break;
    }
    const char* message = pagetxt_options_message(options);
    if (outcome == PAGETXT_BAD_OPTION) usage_error(program, message);
    if (outcome != PAGETXT_DONE && outcome != PAGETXT_WARNING) fail(message);
    // Copied, since the next setter clears the message this points to. A later -s without a
    // warning empties what an earlier one left.
    if (letter == 's') warnings.show = outcome == PAGETXT_WARNING ? message : "";
    if (letter == 'u') warnings.hide = outcome == PAGETXT_WARNING ? message : "";
}

}  // namespace

ScannedOptions scan_options(int argc, char** argv, const char* program, pagetxt_options* options)
{
    Flags flags;
    SelectorWarnings warnings;
    int i = 1;
    for (; i < argc; ++i) {
        const char* word = argv[i];
        // Scanning ends at the first operand, so in "page.html -a" the "-a" is left as a second
        // operand.
        if (word[0] != '-' || word[1] == '\0') break;  // an operand, or "-"
        if (word[1] == '-' && word[2] == '\0') {  // "--"
            ++i;
            break;
        }
        // In this switch `continue` moves on to the next letter of the group, while `break` leads
        // to the argument below. "-aw60" toggles ansi, then gives "60" to w; "-wa" gives w the
        // text "a" and toggles nothing.
        for (const char* letter = word + 1; *letter != '\0'; ++letter) {
            switch (*letter) {
            case 'a': flags.ansi = !flags.ansi; continue;
            case 'd': flags.unique_links = !flags.unique_links; continue;
            case 'i': flags.link_numbers = !flags.link_numbers; continue;
            case 'I': flags.link_targets = !flags.link_targets; continue;
            case 'l': flags.list_links = !flags.list_links; continue;
            case 'r': flags.wrap = !flags.wrap; continue;
            case 'x': flags.export_links = !flags.export_links; continue;
            case '8': flags.utf8_drawing = true; continue;
            case 'b':
            case 'c':
            case 's':
            case 'u':
            case 'w':
                break;
            default:
                bad_option(program, word, letter);
            }
            // The argument is the rest of this word, or else the whole next word.
            const char* argument = letter + 1;
            if (*argument == '\0') {
                if (i + 1 >= argc) {
                    char room[4096];
                    usage_error(program, format_problem(room, "option -%c needs an argument", *letter));
                }
                // Whatever the next word looks like, it is the argument: "-w -a" passes "-a".
                // `letter` still points into the old word.
                argument = argv[++i];
            }
            set_argument(program, *letter, argument, options, warnings);
            // The argument used up the word, so the letters in it are not read as options.
            break;
        }
    }
    // Each flag is written, off ones too, so these override what the options held before the scan.
    pagetxt_options_set_ansi(options, flags.ansi);
    pagetxt_options_set_unique_links(options, flags.unique_links);
    pagetxt_options_set_link_numbers(options, flags.link_numbers);
    pagetxt_options_set_link_targets(options, flags.link_targets);
    pagetxt_options_set_list_links(options, flags.list_links);
    pagetxt_options_set_wrap(options, flags.wrap);
    pagetxt_options_set_export_links(options, flags.export_links);
    pagetxt_options_set_utf8_drawing(options, flags.utf8_drawing);
    // Only once the whole line is good, and only for what counts.
    if (!warnings.show.empty()) write_message(warnings.show);
    if (!warnings.hide.empty()) write_message(warnings.hide);
    // `i` is the first operand's index, past a "--", or argc when there is none.
    return {i, flags.export_links};
}

InfoRequest info_request(int argc, char** argv)
{
    if (argc < 2) return InfoRequest::kNone;
    std::string_view first = argv[1];
    if (first == "--help") return InfoRequest::kHelp;
    if (first == "--version") return InfoRequest::kVersion;
    return InfoRequest::kNone;
}

std::string help_text(const char* program)
{
    // The first call only measures, without the NUL; the second writes its NUL over the string's
    // own terminator, hence size() + 1.
    std::string text(static_cast<std::size_t>(std::snprintf(nullptr, 0, kUsageFormat, program)), '\0');
    std::snprintf(text.data(), text.size() + 1, kUsageFormat, program);
    return text + kHelpText;
}
