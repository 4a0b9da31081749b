// End-to-end cases for documents in encodings other than UTF-8: which
// encoding a document is read in, and that a converted page renders exactly
// as its UTF-8 original.
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

// With no space in the text, find gives npos and substr returns the whole string, so the
// windows-874 entry is a single word.
std::string first_word(const std::string& text)
{
    return text.substr(0, text.find(' '));
}

/// A page with `text` everywhere the program takes text from: elements,
/// preformatted text, attribute values, link targets, an id and a class.
std::string page(const std::string& declaration, const std::string& text)
{
    // The word serves as an id and as one of two classes, so it must hold no space. With a space,
    // the class would split in two and neither selector built from the word would match.
    const std::string word = first_word(text);
    // The text goes in unescaped, also between double quotes, so it must not hold a double quote,
    // an ampersand or an angle bracket. The three references at the end are plain ASCII in the
    // source, which lets a character such as U+263A appear even where the page's encoding has no
    // code for it. The fourfold text in the list item has no added spaces between the copies.
    return "<!DOCTYPE html><html><head>" + declaration + "<title>" + text +
           "</title></head><body>\n<h1>" + text + "</h1>\n<div id=\"" + word + "\" class=\"c " +
           word + "\"><p>" + text + " <a href=\"/" + text + "?q=" + text + "\">" + text +
           "</a> <img src=\"" + text + ".png\" alt=\"" + text + "\"> <input value=\"" + text +
           "\"></p></div>\n<ul><li>" + text + text + text + text + "</li></ul><pre>" + text +
           "\n  " + text + "</pre><p>&amp; &#x263A; &eacute; " + text + "</p></body></html>\n";
}

// Label and encoder are separate because a label can be read as a larger set than its name says:
// the gb2312 page is written in GBK and the euc-kr page in CP949.
struct Family {
    const char* label;     ///< in the page's declaration
    const char* encoder;   ///< iconv's name, for writing the page
    const char* text;      ///< in UTF-8
};

// An entry's text must be expressible in its encoder and come out as different bytes than in
// UTF-8, or the test stops at its check of the converted page. Its first word also has to work
// unescaped as a CSS name after "#" and ".".
const Family families[] = {
    {"windows-1252", "CP1252", "Caf\u00e9 cr\u00e8me, na\u00efve \u201cquotes\u201d \u20ac5 \u2013 \u00c6\u00df"},
    {"iso-8859-2", "ISO-8859-2", "Za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105 ja\u017a\u0144"},
    {"koi8-r", "KOI8-R", "\u0421\u044a\u0435\u0448\u044c \u0436\u0435 \u0435\u0449\u0451 "
                         "\u044d\u0442\u0438\u0445 \u0431\u0443\u043b\u043e\u043a"},
    {"windows-1251", "CP1251", "\u0411\u0443\u043b\u043a\u0438 \u0456 \u0457 \u0491"},
    {"iso-8859-7", "ISO-8859-7", "\u039e\u03b5\u03c3\u03ba\u03b5\u03c0\u03ac\u03b6\u03c9 "
                                 "\u03c4\u03b7\u03bd \u03c8\u03c5\u03c7\u03ae"},
    {"iso-8859-8", "ISO-8859-8", "\u05d3\u05d2 \u05e1\u05e7\u05e8\u05df \u05e9\u05d8"},
    {"windows-1256", "CP1256", "\u0646\u0635 \u062d\u0643\u064a\u0645 \u0644\u0647 \u0633\u0631"},
    {"windows-874", "CP874", "\u0e20\u0e32\u0e29\u0e32\u0e44\u0e17\u0e22"},
    // Letters and combining marks, which are read as they are: not composed.
    {"windows-1258", "CP1258", "Ti\u00ea\u0301ng Vi\u00ea\u0323t \u0111\u00e2y"},
    // The Windows rows (circled digits, the wave dash), and 5C and 7E as ASCII.
    {"shift_jis", "CP932", "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8\u3001\uff5e\u2460 \\~ \uff76\uff85"},
    {"euc-jp", "EUC-JP-MS", "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8 \u2460 \u4e02"},
    {"iso-2022-jp", "ISO-2022-JP", "\u65e5\u672c\u8a9e text \u30c6\u30ad\u30b9\u30c8"},
    {"gb2312", "GBK", "\u7b80\u4f53\u4e2d\u6587\u6587\u672c"},
    // Four-byte sequences, whose second and fourth bytes are digits.
    {"gb18030", "GB18030", "\u4e2d\u6587 \u20ac \U0002000B \u00e9\u0080"},
    {"big5", "BIG5-HKSCS", "\u7e41\u9ad4\u4e2d\u6587 \u4e00\u4e8c"},
    {"euc-kr", "CP949", "\ud55c\uad6d\uc5b4 \ud14d\uc2a4\ud2b8 \ub620\ubc29\uac01\ud558"},
};

// The first set includes -x, which writes to descriptor 3 and so gives the fd3 comparison
// something to compare. The second wraps at 20 columns, where a character measured wrongly after
// conversion would move a line end.
const std::vector<std::vector<std::string>> option_sets = {
    {"-l", "-i", "-x"},
    {"-a", "-r", "-w", "20", "-I"},
};

// No expected output is spelled out: the UTF-8 page is rendered with the same options, and its
// result is what the converted page must give.
TEST(Encodings, ConvertedPageRendersAsItsOriginal)
{
    for (const Family& family : families) {
        SCOPED_TRACE(family.label);
        const std::string original = page("<meta charset=\"utf-8\">", family.text);
        // The declaration stands directly after the head tag, ahead of any converted text, so it
        // is plain ASCII and well inside the first 1024 bytes, where declarations count.
        const std::string declared = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" +
                                     std::string(family.label) + "\">";
        const std::string converted = encode_as(page(declared, family.text), family.encoder);
        // Had the encoder left the bytes alone, the runs below would compare UTF-8 with UTF-8 and
        // prove nothing. ISO-2022-JP passes too, although it uses only 7-bit bytes, because its
        // escape sequences change the page.
        ASSERT_NE(converted, page(declared, family.text));
        // The id and the class come through converted too.
        const std::string word = first_word(family.text);
        // A copy, since the two selector sets added to it depend on the family's word.
        std::vector<std::vector<std::string>> sets = option_sets;
        // The selector reaches the program in UTF-8 whatever the page is written in, so it matches
        // only if ids and classes are compared after conversion.
        sets.push_back({"-s", "#" + word});
        sets.push_back({"-s", "div." + word + " a"});
        for (const auto& options : sets) {
            SCOPED_TRACE(testing::PrintToString(options));
            RunResult want = run_pagetxt(options, original);
            RunResult got = run_pagetxt(options, converted);
            // Guards against two equal but empty outputs, as a selector that matched in neither
            // page would give. Being an ASSERT, it ends the whole test, while the EXPECT lines let
            // the other sets and families run.
            ASSERT_NE(want.out.find(word), std::string::npos) << want.out;
            EXPECT_EQ(got.out, want.out);
            EXPECT_EQ(got.fd3, want.fd3);
            EXPECT_EQ(got.status, 0);
        }
        // The caller's word instead of the page's.
        std::vector<std::string> given = {"-c", family.label};
        RunResult want = run_pagetxt({}, original);
        // The page is built with an empty declaration, so -c alone names its encoding.
        RunResult got = run_pagetxt(given, encode_as(page("", family.text), family.encoder));
        EXPECT_EQ(got.out, want.out);
    }
}

TEST(Encodings, Utf16ByItsByteOrderMark)
{
    // The last character lies beyond U+FFFF and takes a surrogate pair in UTF-16, D83D DE00, so
    // both halves must be joined in either byte order.
    const std::string text = "\u00e9t\u00e9 \u65e5\u672c \U0001F600";
    const std::string original = page("", text);
    RunResult want = run_pagetxt({"-l"}, original);
    const Case cases[] = {
        {"little-endian mark", {"-l"}, "\xFF\xFE" + encode_as(original, "UTF-16LE"), want.out},
        {"big-endian mark", {"-l"}, "\xFE\xFF" + encode_as(original, "UTF-16BE"), want.out},
        {"given, no mark", {"-l", "-c", "utf-16be"}, encode_as(original, "UTF-16BE"), want.out},
        // A declared UTF-16 could only be read because the bytes are ASCII.
        {"declared", {"-l"}, page("<meta charset=utf-16>", text), want.out},
        {"UTF-8 mark dropped", {"-l"}, "\xEF\xBB\xBF" + original, want.out},
    };
    for (const Case& c : cases) check(c);
}

// Some inputs check more than one code length. In the EUC-JP case, A4 A2 is a two-byte code, 8E B1
// a half-width kana and 8F B0 A1 a three-byte code. In gb18030, 81 30 81 30 is U+0080, a control
// that is not written, so the output starts with U+20000. Big5's 88 62 yields two characters. The
// UTF-16LE string needs its explicit length of 4 because it holds a zero byte.
TEST(Encodings, BytesOfEachFamily)
{
    // Fixed points, independent of how the tests write their pages.
    const Case cases[] = {
        {"windows-1252", {"-c", "latin1"}, "\x80\xE9\x9C", "  \u20ac\u00e9\u0153\n"},
        {"ISO-8859-15", {"-c", "l9"}, "\xA4\xBD", "  \u20ac\u0153\n"},
        {"KOI8-U", {"-c", "koi8-u"}, "\xF0\xAE\xBE\xA4", "  \u041f\u045e\u040e\u0454\n"},
        {"IBM866", {"-c", "866"}, "\x8F\xE0\xA8", "  \u041f\u0440\u0438\n"},
        {"Shift_JIS", {"-c", "sjis"}, "\x82\xA0\x5C\x7E\x81\x60\x87\x40\xB1", "  \u3042\\~\uff5e\u2460\uff71\n"},
        {"EUC-JP", {"-c", "x-euc-jp"}, "\xA4\xA2\x8E\xB1\x8F\xB0\xA1\xAD\xA1", "  \u3042\uff71\u4e02\u2460\n"},
        {"ISO-2022-JP", {"-c", "csiso2022jp"}, "a\x1B$B$\"\x1B(Bb", "  a\u3042b\n"},
        {"GBK", {"-c", "x-gbk"}, "\xC4\xE3\xBA\xC3", "  \u4f60\u597d\n"},
        {"gb18030", {"-c", "gb18030"}, "\x81\x30\x81\x30\x95\x32\x82\x36\x80", "  \U00020000\u20ac\n"},
        {"Big5", {"-c", "big5-hkscs"}, "\xA4\x40\x88\x62", "  \u4e00\u00ca\u0304\n"},
        {"EUC-KR", {"-c", "ks_c_5601-1987"}, "\xB0\xA1\x8C\x63", "  \uac00\ub620\n"},
        {"macintosh", {"-c", "mac"}, "\x8A\xA5", "  \u00e4\u2022\n"},
        {"x-mac-cyrillic", {"-c", "x-mac-ukrainian"}, "\x8F\xE0", "  \u041f\u0430\n"},
        {"UTF-16LE", {"-c", "utf-16"}, std::string("\x3D\xD8\x00\xDE", 4), "  \U0001F600\n"},
    };
    for (const Case& c : cases) check(c);
}

// The order of precedence is byte order mark, then -c, then the first usable declaration, then the
// undeclared fallback. Byte B1 shows which one won: it is U+0105 in iso-8859-2 and U+00B1 in
// windows-1252.
TEST(Encodings, WhichEncodingIsRead)
{
    const std::string e_acute = "\u00e9";
    const std::string latin2 = "<meta charset=iso-8859-2>";
    const std::string latin1 = "<meta charset=latin1>";
    // The iso-8859-2 declaration is 25 bytes long. Dropping 25 of the 1024 spaces leaves 999, so
    // it ends exactly at byte 1024; dropping 24 leaves 1000, and its closing bracket falls on byte
    // 1025.
    const std::string filler(1024, ' ');
    const Case cases[] = {
        // Undeclared: UTF-8 where the bytes are, any other byte windows-1252.
        {"nothing declared", {}, "<p>\xE9 " + e_acute + " \x80", "  " + e_acute + " " + e_acute + " \u20ac\n"},
        {"declared UTF-8: invalid bytes replaced", {}, "<meta charset=utf-8>\xE9", "  \ufffd\n"},
        {"unknown label: as undeclared", {}, "<meta charset=latin-9>\xE9", "  " + e_acute + "\n"},
        {"replacement label: one U+FFFD for the document", {}, "<meta charset=iso-2022-kr><p>a<p>b\xE9",
         "  \ufffd\n"},
        {"x-user-defined declared means windows-1252", {}, "<meta charset=x-user-defined>\x80", "  \u20ac\n"},
        {"declared", {}, latin2 + "\xB1", "  \u0105\n"},
        {"given beats declared", {"-c", "latin1"}, latin2 + "\xB1", "  \u00b1\n"},
        {"last given counts", {"-c", "koi8-r", "-clatin1"}, latin2 + "\xB1", "  \u00b1\n"},
        {"mark beats given and declared", {"-c", "latin1"}, "\xEF\xBB\xBF" + latin2 + e_acute,
         "  " + e_acute + "\n"},
        {"first declaration that names one counts", {},
         "<meta charset=bogus><meta name=x content=y>" + latin2 + latin1 + "\xB1", "  \u0105\n"},
        {"declaration ending at byte 1024", {}, filler.substr(25) + latin2 + "\xB1", "  \u0105\n"},
        {"declaration past byte 1024 ignored", {}, filler.substr(24) + latin2 + "\xB1", "  \u00b1\n"},
        {"declaration in a comment ignored", {}, "<!-- " + latin2 + " -->\xB1", "  \u00b1\n"},
        {"declaration after a comment", {}, "<!-- x -->" + latin2 + "\xB1", "  \u0105\n"},
        {"declaration in an attribute ignored", {}, "<p title='" + latin2 + "'>\xB1", "  \u00b1\n"},
        {"pragma", {}, "<meta http-equiv=Content-Type content='text/html;charset=\"iso-8859-2\"'>\xB1",
         "  \u0105\n"},
        {"content without the pragma ignored", {}, "<meta content='text/html; charset=iso-8859-2'>\xB1",
         "  \u00b1\n"},
        {"http-equiv other than content-type ignored", {},
         "<meta http-equiv=refresh content='5; charset=iso-8859-2'>\xB1", "  \u00b1\n"},
    };
    for (const Case& c : cases) check(c);
}

// A bad sequence must not swallow what follows it: the space after lead byte 82 and the end tag
// after FF both survive. The UTF-16 input is 61 00, 00 DC, 62 00, 63, which gives a, a replacement
// for the lone surrogate, b, and one for the odd last byte.
TEST(Encodings, InvalidSequencesBecomeReplacementCharacters)
{
    const std::string fffd = "\ufffd";
    // Literals such as "\xAA" "b" are split because b is a hexadecimal digit and would otherwise
    // be read as part of the escape.
    const Case cases[] = {
        {"undefined windows-1253 byte", {"-c", "windows-1253"}, "a\xAA" "b", "  a" + fffd + "b\n"},
        // Its index gives U+0081, a C1 control, which is never written.
        {"windows-1252 byte of a C1 control", {"-c", "windows-1252"}, "a\x81" "b", "  ab\n"},
        {"lead byte before a space", {"-c", "shift_jis"}, "a\x82 b\x82", "  a" + fffd + " b" + fffd + "\n"},
        {"lead byte at the end", {"-c", "euc-kr"}, "a\xB0", "  a" + fffd + "\n"},
        {"lone surrogate, odd last byte", {"-c", "utf-16le"}, std::string("a\0\x00\xDC" "b\0c", 7),
         "  a" + fffd + "b" + fffd + "\n"},
        {"markup after an invalid byte", {"-c", "gbk"}, "<b>\xFF</b><p>x", "  " + fffd + "\n\n  x\n"},
    };
    for (const Case& c : cases) check(c);
}

TEST(Encodings, UnknownNameIsAUsageError)
{
    const std::string usage = usage_line();
    // The name is echoed as it was given, so the empty one leaves the message ending in a space.
    const std::string unknown = "pagetxt: -c: unknown character encoding: ";
    // Given with -c, x-user-defined maps byte 80 to U+F780, whereas the same label in a page's
    // declaration means windows-1252 and gives the euro sign.
    const Case cases[] = {
        {"unknown", {"-c", "latin-1"}, "x", "", unknown + "latin-1\n" + usage, 1},
        // Every label of the standard is accepted.
        {"replacement", {"-c", "iso-2022-kr"}, "<p>x", "  \ufffd\n"},
        {"x-user-defined", {"-c", " X-User-Defined"}, "<p>\x80", "  \uf780\n"},
        {"empty", {"-c", ""}, "x", "", unknown + "\n" + usage, 1},
        {"missing", {"-c"}, "x", "", "pagetxt: option -c needs an argument\n" + usage, 1},
        {"trimmed, any case", {"-c", " \tShift_JIS\n"}, "\x82\xA0", "  \u3042\n"},
    };
    for (const Case& c : cases) check(c);
}

TEST(Encodings, EachFileIsReadInItsOwn)
{
    TempFolder folder;
    const std::string latin1 = folder.file("latin1.html", "<meta charset=latin1><p>\xE9</p>");
    const std::string koi8 = folder.file("koi8.html", "<meta charset=koi8-r><p>\xF0</p>");
    const std::string plain = folder.file("plain.html", "<p>\xE9 \u00e9</p>");
    const std::string marked = folder.file("marked.html", "\xEF\xBB\xBF<p>\u00e9</p>");
    // The latin1 file comes first and last, so an encoding left over from the files between would
    // show. Under -c koi8-r its own declaration is overridden and E9 becomes U+0418, while the
    // UTF-8 bytes C3 A9 in the plain file become two characters, U+0446 and U+2558.
    const Case cases[] = {
        {"each its declared", {latin1, koi8, plain, latin1}, "",
         "  \u00e9\n\n  \u041f\n\n  \u00e9 \u00e9\n\n  \u00e9\n\n"},
        // Given, it holds for every file but one with a byte order mark.
        {"given for all", {"-c", "koi8-r", latin1, plain, marked}, "",
         "  \u0418\n\n  \u0418 \u0446\u2558\n\n  \u00e9\n\n"},
    };
    for (const Case& c : cases) check(c);
}

TEST(Encodings, LongConvertedPageStreams)
{
    // Many blocks of input, each character taking two or three bytes once
    // converted, and a line far longer than a block.
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "<p>\u00e9t\u00e9 \u20ac" + std::to_string(i) + "</p>";
    // The accented letter after 300000 plain ones shows that conversion still works at the very
    // end of the long line.
    text += "<pre>" + std::string(300000, 'x') + "\u00e9</pre>";
    RunResult want = run_pagetxt({}, text);
    RunOptions from_file;
    from_file.stdin_file = true;
    RunResult got = run_pagetxt({"-c", "windows-1252"}, encode_as(text, "CP1252"), from_file);
    EXPECT_EQ(got.status, 0);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both outputs, each hundreds of
    // kilobytes long, on a failure.
    EXPECT_TRUE(got.out == want.out) << "outputs differ";
}

}  // namespace
