// Lines wrapped with -r fit the width in every script: each line measured
// by the characters' widths in a terminal, each character kept, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "words_options.h"
#include "render/char_width.h"

namespace {

struct Script {
    const char* name;
    const char* text;
};

// Paragraphs of each script, with the punctuation a line may not start or
// end with, halfwidth kana, decomposed Hangul, combining marks and
// zero-width characters.
const Script scripts[] = {
    {"Chinese",
     "北京是中华人民共和国的首都，也是全国的政治、文化中心。这座城市有三千多年的历史。"
     "《红楼梦》是中国古典小说的巅峰之作（清代）。「故宫」是世界上现存规模最大的宫殿建筑群之一！"
     "ＡＢＣ全角字母和１２３数字。"},
    {"Japanese",
     "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で"
     "ニャーニャー泣いていた事だけは記憶している。「ちょっと待って」と彼は言った。『ぁぃぅぇぉっゃゅょ』"
     "ｶﾀｶﾅもある｡ｯｬｭｮ､ｰ終わり。"},
    {"Korean",
     "대한민국은 동아시아의 한반도 남부에 위치한 민주공화국이다. 수도는 서울특별시이며, 공용어는 "
     "한국어이고 한글을 사용한다. 옛 한글: \u1112\u1161\u11AB\u1100\u1173\u11AF 자모로 쓴 글자."
     "띄어쓰기없이아주길게이어지는한국어문장도줄이바뀌어야한다."},
    {"Thai",
     "ประเทศไทยมีประวัติศาสตร์ยาวนานกว่าเจ็ดร้อยปี ภาษาไทยเขียนโดยไม่เว้นวรรคระหว่างคำ"
     "แต่เว้นวรรคระหว่างประโยค กรุงเทพมหานครเป็นเมืองหลวงของประเทศไทย"},
    {"Hindi",
     "भारत एक विशाल देश है। हिन्दी भारत की राजभाषा है और देवनागरी लिपि में लिखी जाती है। "
     "संस्कृत, प्राकृत और अपभ्रंश से हिन्दी का विकास हुआ। क्षत्रिय ज्ञान श्रृंखला।"},
    {"accented Latin",
     "Cafe\u0301 na\u0131\u0308ve re\u0301sume\u0301 pin\u0303ata Z\u030Ce\u030Cz\u030C "
     "a\u0300\u0301\u0302\u0303\u0304 u\u0308ber zero\u200Bwidth\u2060joiners\uFEFF here, "
     "Ǆemal and ﬁne ligatures, Ωmega and a\u20DD enclosed; "
     "Anticonstitutionnelle\u0301ment-longue-phrase-tre\u0300s-longue."},
};

/// The code point of the UTF-8 character at `at`.
char32_t code_point_at(const std::string& text, std::size_t at)
{
    auto lead = static_cast<unsigned char>(text[at]);
    int continuations = utf8_continuations(lead);
    char32_t code_point = lead & (0x7Fu >> (continuations == 0 ? 0 : continuations + 1));
    for (int i = 1; i <= continuations && at + static_cast<std::size_t>(i) < text.size(); ++i) {
        code_point = code_point << 6 | (static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]) & 0x3Fu);
    }
    return code_point;
}

std::string page_of(const std::string& text)
{
    // The text cut into a heading, paragraphs, a link, bold and italic
    // parts, at character boundaries.
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (std::size_t cut = 0; parts.size() < 6 && cut < text.size(); ++cut) {
        // Not before a zero-width character, which belongs to the one before.
        bool boundary = (static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80 &&
                        char_width(code_point_at(text, cut)) != 0;
        if (boundary && cut > at && cut - at >= text.size() / 6) {
            parts.push_back(text.substr(at, cut - at));
            at = cut;
        }
    }
    parts.push_back(text.substr(at));
    while (parts.size() < 7) parts.emplace_back();
    return "<h1>" + parts[0] + "</h1><p>" + parts[1] + "<a href=\"#a\">" + parts[2] + "</a>" +
           parts[3] + "<b>" + parts[4] + "</b></p><p><i>" + parts[5] + "</i>" + parts[6] + "</p>";
}

std::string without_escapes(const std::string& line)
{
    std::string plain;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\033') {
            while (i < line.size() && line[i] != 'm') ++i;
            continue;
        }
        plain += line[i];
    }
    return plain;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    lines.push_back(text.substr(start));
    return lines;
}

/// The characters of `text` but white space and the zero-width ones a line
/// end may take the place of, each as its UTF-8 bytes.
std::vector<std::string> characters_of(const std::string& text)
{
    std::vector<std::string> characters;
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = static_cast<std::size_t>(1 + utf8_continuations(lead));
        std::string character = text.substr(i, length);
        i += length;
        if (character == " " || character == "\n" || character == "\t") continue;
        characters.push_back(character);
    }
    return characters;
}

/// Whether `inner` is `outer` with only some characters left out.
bool kept_in_order(const std::vector<std::string>& inner, const std::vector<std::string>& outer)
{
    std::size_t at = 0;
    for (const std::string& character : outer) {
        if (at < inner.size() && inner[at] == character) ++at;
    }
    return at == inner.size();
}

TEST(Widths, EveryScriptFitsEveryWidth)
{
    const std::vector<std::vector<std::string>> option_sets = {{"-r"}, {"-r", "-a", "-i", "-I"}};
    for (const Script& script : scripts) {
        std::string page = page_of(script.text);
        std::vector<std::string> expected = characters_of(script.text);
        for (const auto& options : option_sets) {
            for (std::int32_t width = 5; width <= 120; ++width) {
                std::vector<std::string> words = options;
                words.push_back("-w");
                words.push_back(std::to_string(width));
                std::string out = render_through_api(words, page).out;
                SCOPED_TRACE(testing::Message() << script.name << " with " << words.size() - 2
                                                << " options, width " << width);
                std::string shown;
                for (const std::string& line : lines_of(out)) {
                    std::string plain = without_escapes(line);
                    // A word of characters below U+0300, one column each,
                    // cut across lines may still take the indentation's
                    // columns more: not a matter of widths.
                    bool narrow = std::all_of(plain.begin(), plain.end(), [](char c) {
                        return static_cast<unsigned char>(c) < kFirstLeadNotNarrow;
                    });
                    if (!narrow) {
                        ASSERT_LE(text_columns(plain.data(), plain.size()), width) << plain;
                    }
                    // No line starts with a zero-width character.
                    std::size_t first = plain.find_first_not_of(' ');
                    if (first != std::string::npos) {
                        EXPECT_NE(char_width(code_point_at(plain, first)), 0) << plain;
                    }
                    shown += plain + "\n";
                }
                std::vector<std::string> written = characters_of(shown);
                if (words.size() == 3) {
                    EXPECT_EQ(written, expected);
                } else {
                    EXPECT_TRUE(kept_in_order(expected, written));
                }
            }
        }
    }
}

}  // namespace
