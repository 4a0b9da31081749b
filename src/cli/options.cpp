#include "cli/options.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "driver/fatal.h"
#include "render/output_stream.h"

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

/// Warns of CSS syntax that the -s or -u argument that counts holds but
/// selectors lack: a selector with it matches next to nothing, silently.
void check_selector(char letter, const char* text)
{
    Message warning;
    if (selector_warning(letter, text, warning)) warn("%s", warning.text);
}

/// The option letter at `letter` as the user typed it: a whole UTF-8
/// character, so that a message never holds half of one.
std::string_view option_character(const char* letter)
{
    const auto lead = static_cast<unsigned char>(*letter);
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::size_t taken = 1;
    while (taken < length && (static_cast<unsigned char>(letter[taken]) & 0xC0) == 0x80) ++taken;
    return {letter, taken};
}

/// The problem with a word that begins with "-" but is no group of letters.
[[noreturn]] void bad_option(const char* program, const char* word, const char* letter)
{
    std::string_view text(word);
    if (text == "--help" || text == "--version") {
        usage_error(program, "%s must be the first word", word);
    }
    if (text.starts_with("--")) usage_error(program, "unknown option %s", word);
    if (*letter == '-') usage_error(program, "'-' inside a group of options: %s", word);
    std::string_view character = option_character(letter);
    usage_error(program, "unknown option -%.*s", static_cast<int>(character.size()),
                character.data());
}

/// The -s and -u arguments that count: the last of each.
struct SelectorTexts {
    const char* show = nullptr;
    const char* hide = nullptr;
};

}  // namespace

int scan_options(int argc, char** argv, Settings& settings)
{
    const char* program = settings.program_name;
    SelectorTexts selectors;
    int i = 1;
    for (; i < argc; ++i) {
        const char* word = argv[i];
        if (word[0] != '-' || word[1] == '\0') break;  // an operand, or "-"
        if (word[1] == '-' && word[2] == '\0') {  // "--"
            ++i;
            break;
        }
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
                if (i + 1 >= argc) usage_error(program, "option -%c needs an argument", *letter);
                argument = argv[++i];
            }
            Message problem;
            if (!set_option_argument(*letter, argument, settings, problem)) {
                usage_error(program, "%s", problem.text);
            }
            if (*letter == 's') selectors.show = argument;
            if (*letter == 'u') selectors.hide = argument;
            break;
        }
    }
    // Only once the whole line is good, and only for what counts.
    check_selector('s', selectors.show);
    check_selector('u', selectors.hide);
    return i;
}

InfoRequest info_request(int argc, char** argv)
{
    if (argc < 2) return InfoRequest::kNone;
    std::string_view first = argv[1];
    if (first == "--help") return InfoRequest::kHelp;
    if (first == "--version") return InfoRequest::kVersion;
    return InfoRequest::kNone;
}

void print_help(const Settings& settings, OutputStream& stream)
{
    std::string line(static_cast<std::size_t>(std::snprintf(nullptr, 0, kUsageFormat, settings.program_name)), '\0');
    std::snprintf(line.data(), line.size() + 1, kUsageFormat, settings.program_name);
    stream_puts(stream, line);
    stream_puts(stream, kHelpText);
    stream_flush(stream);
}

void print_version(OutputStream& stream)
{
    stream_puts(stream, "pagetxt " PAGETXT_VERSION "\n");
    stream_flush(stream);
}
