/*
 * Runs `parse_document` over small documents with handlers that append each event to a global
 * string, then compares that string with the expected one. The table cases run twice, once through
 * the block source and once through a one-byte reader in the slot, and both must give the same
 * events. Long inputs are logged by length only, through a second record. Later cases compare the
 * two readers with each other over generated inputs and over files read in small blocks. The
 * record and the logs are shared between cases, so every run first resets the storage, refills the
 * slots it uses and clears its log.
 */
#include "tokenizer/tokenizer.h"

#include <cstring>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "driver/run.h"
#include "tokenizer/byte_source.h"

namespace {

// Every event is logged as "[kind:text]"; "/" marks self_closing. A handler
// that gets a text without its NUL, or a tag that is not the record's own,
// logs "!" so that the case fails.
std::string events;
// Static because the record carries about 18 KB of buffers, and shared by the cases that log whole
// events. What a case leaves in its slots or its source is still there for the next one.
TokenHandlers recorder;

// Reads `data[length]`, one byte past the counted text. That is within bounds only because the
// handler contract puts the NUL there.
std::string text(const char* data, std::size_t length)
{
    std::string s(data, length);
    if (data[length] != '\0') s += "!";
    return s;
}

// Compares the pointer and not the characters, so a tag passed from a copy of the name fails too.
// Callers run it before they log, so the "!" stands just in front of the event at fault.
void check_tag(TokenHandlers* r, const char* tag, std::size_t length)
{
    if (tag != r->tag_buf || length != r->tag_len || tag[length] != '\0') events += "!";
}

void log_text_start(TokenHandlers*) { events += "[ts]"; }
void log_text(TokenHandlers*, const char* d, std::size_t n) { events += "[t:" + text(d, n) + "]"; }
void log_text_ref(TokenHandlers*, const char* d, std::size_t n) { events += "[ref:" + text(d, n) + "]"; }
void log_text_end(TokenHandlers*) { events += "[te]"; }
void log_comment_start(TokenHandlers*) { events += "[cs]"; }
void log_comment(TokenHandlers*, const char* d, std::size_t n) { events += "[c:" + text(d, n) + "]"; }
void log_comment_end(TokenHandlers*) { events += "[ce]"; }
void log_cdata_start(TokenHandlers*) { events += "[ds]"; }
void log_cdata(TokenHandlers*, const char* d, std::size_t n) { events += "[d:" + text(d, n) + "]"; }
void log_cdata_end(TokenHandlers*) { events += "[de]"; }

void log_tag_open(TokenHandlers* r, const char* tag, std::size_t n)
{
    check_tag(r, tag, n);
    events += "[open:" + text(tag, n) + "]";
}

// The slash follows the name: `<br/>` logs "[done:br/]" here and then "[end:br/]" from
// `log_tag_end`.
void log_tag_open_done(TokenHandlers* r, const char* tag, std::size_t n, bool self_closing)
{
    check_tag(r, tag, n);
    events += "[done:" + text(tag, n) + (self_closing ? "/" : "") + "]";
}

void log_tag_end(TokenHandlers* r, const char* tag, std::size_t n, bool self_closing)
{
    check_tag(r, tag, n);
    events += "[end:" + text(tag, n) + (self_closing ? "/" : "") + "]";
}

void log_attribute_start(TokenHandlers* r, const char* tag, std::size_t tn, const char* a,
                         std::size_t an)
{
    check_tag(r, tag, tn);
    events += "[as:" + text(a, an) + "]";
}

// An empty chunk is logged too, as in "[av:disabled=]", so the tables show whether a closing empty
// chunk was delivered.
void log_attribute(TokenHandlers* r, const char* tag, std::size_t tn, const char* a,
                   std::size_t an, const char* v, std::size_t vn)
{
    check_tag(r, tag, tn);
    events += "[av:" + text(a, an) + "=" + text(v, vn) + "]";
}

void log_attribute_ref(TokenHandlers* r, const char* tag, std::size_t tn, const char* a,
                       std::size_t an, const char* v, std::size_t vn)
{
    check_tag(r, tag, tn);
    events += "[ar:" + text(a, an) + "=" + text(v, vn) + "]";
}

void log_attribute_end(TokenHandlers* r, const char* tag, std::size_t tn, const char* a,
                       std::size_t an)
{
    check_tag(r, tag, tn);
    events += "[ae:" + text(a, an) + "]";
}

// A byte source reached through the slot rather than the inlined block source.
const std::string* slot_input = nullptr;
// Index of the next byte to hand out. It stops at the input's size, which is what makes the end
// repeat on later calls.
std::size_t slot_position = 0;

int slot_read_byte(TokenHandlers*)
{
    if (slot_position >= slot_input->size()) return -1;
    // Without the cast a byte above 0x7F would come out negative where `char` is signed, and 0xFF
    // would read as -1, the end of input.
    return static_cast<unsigned char>((*slot_input)[slot_position++]);
}

// `restart_record` leaves the slots alone, so each logging slot is stored again here; otherwise a
// slot that an earlier case emptied or replaced would carry over. `read_byte` is left to the
// caller, which must set it before parsing.
void install_recorder()
{
    restart_record(&recorder);
    recorder.on_text_start = log_text_start;
    recorder.on_text = log_text;
    recorder.on_text_ref = log_text_ref;
    recorder.on_text_end = log_text_end;
    recorder.on_comment_start = log_comment_start;
    recorder.on_comment = log_comment;
    recorder.on_comment_end = log_comment_end;
    recorder.on_cdata_start = log_cdata_start;
    recorder.on_cdata = log_cdata;
    recorder.on_cdata_end = log_cdata_end;
    recorder.on_tag_open = log_tag_open;
    recorder.on_tag_open_done = log_tag_open_done;
    recorder.on_tag_end = log_tag_end;
    recorder.on_attribute_start = log_attribute_start;
    recorder.on_attribute = log_attribute;
    recorder.on_attribute_ref = log_attribute_ref;
    recorder.on_attribute_end = log_attribute_end;
    events.clear();
}

/// The events for `input`, read through the block source.
std::string tokenize(const std::string& input)
{
    install_recorder();
    recorder.read_byte = source_read_byte;
    source_open_memory(recorder.source, input.data(), input.size());
    parse_document(&recorder);
    return events;
}

/// The same, read through a byte source in the slot.
std::string tokenize_through_slot(const std::string& input)
{
    install_recorder();
    // Only the address is kept, so `input` must live until `parse_document` returns. The next call
    // stores a new address before anything is read through it.
    slot_input = &input;
    slot_position = 0;
    recorder.read_byte = slot_read_byte;
    parse_document(&recorder);
    // Returns a copy of the log, so two runs can stand in one comparison: the second clears
    // `events` without touching the first result, whichever is evaluated first.
    return events;
}

// Both fields are C strings, so a table input ends at its first NUL. Inputs with a NUL inside are
// built as `std::string` in the generated runs below.
struct Case {
    const char* input;
    const char* events;
};

// One expected string serves both readers. The checks are EXPECT, so a failing case does not hide
// those after it, and the trace names the input.
void check_cases(std::initializer_list<Case> cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(tokenize(c.input), c.events);
        EXPECT_EQ(tokenize_through_slot(c.input), c.events);
    }
}

// A "<" ends the text whatever follows it, and the byte after it joins the name even if it is a
// space or ">". So "a < b > c" opens a tag named " b", and "<>x>y" one named ">x". In "<>x" the
// name is never completed, so no tag event comes.
TEST(Tokenizer, EventOrder)
{
    check_cases({
        {"", "[ts][te]"},
        {"<a href='x&amp;y' id=z>t</a>",
         "[ts][te][open:a][as:href][av:href=x][ar:href=&amp;][av:href=y][ae:href]"
         "[as:id][av:id=z][ae:id][done:a][ts][t:t][te][end:a][ts][te]"},
        {"a < b > c", "[ts][t:a ][te][open: b][done: b][ts][t: c][te]"},
        {"<>x>y", "[ts][te][open:>x][done:>x][ts][t:y][te]"},
        {"<>x", "[ts][te]"},
        {"<A HREF=X>", "[ts][te][open:A][as:HREF][av:HREF=X][ae:HREF][done:A][ts][te]"},
        {"<p\n>x", "[ts][te][open:p][done:p][ts][t:x][te]"},
    });
}

// An "&" starts a new chunk, so the text before it is delivered first. In "a&&b;c" that gives "a",
// then the second "&" ends the first as the text "&" and begins "&b;", which is complete, and "c"
// follows. A reference still open at the end of input comes out as text before the run's end
// event.
TEST(Tokenizer, References)
{
    check_cases({
        // Only letters and digits, and "#" right after the "&", go on; any
        // other byte but ";" ends the reference as text and is read as text.
        {"AT&T and more; x", "[ts][t:AT][t:&T and more; x][te]"},
        {"AT&T &lt;x&gt;", "[ts][t:AT][t:&T ][ref:&lt;][t:x][ref:&gt;][te]"},
        {"Terms & Conditions &copy; 2026", "[ts][t:Terms ][t:& Conditions ][ref:&copy;][t: 2026][te]"},
        {"x &amp", "[ts][t:x ][t:&amp][te]"},
        {"x &amp;", "[ts][t:x ][ref:&amp;][te]"},
        {"&amp<b>", "[ts][t:&amp][te][open:b][done:b][ts][te]"},
        {"a&&b;c", "[ts][t:a][t:&][ref:&b;][t:c][te]"},
        {"&;", "[ts][ref:&;][te]"},
        {"&#;&#x41;&#65;&#X41;", "[ts][ref:&#;][ref:&#x41;][ref:&#65;][ref:&#X41;][te]"},
        {"&# x&##1;", "[ts][t:&# x][t:&##1;][te]"},
        {"&a#1;&a-b;&a\xc3\xa9;", "[ts][t:&a#1;][t:&a-b;][t:&a\xc3\xa9;][te]"},
        {"&amp\t&lt\n", "[ts][t:&amp\t][t:&lt\n][te]"},
    });
}

// The same rules hold inside a value, but the value also closes with a final chunk even when
// nothing is left: "& &#;" gives "& ", the reference and then an empty chunk. In "'&amp'c" the
// quote ends both the unfinished reference and the value, and `c` begins a new attribute without a
// space.
TEST(Tokenizer, ReferencesInValues)
{
    check_cases({
        {"<a href=\"s?q=R&D&amp;p=2\">",
         "[ts][te][open:a][as:href][av:href=s?q=R][av:href=&D][ar:href=&amp;][av:href=p=2][ae:href]"
         "[done:a][ts][te]"},
        {"<a b='&amp'c>", "[ts][te][open:a][as:b][av:b=&amp][ae:b][as:c][av:c=][ae:c][done:a][ts][te]"},
        {"<a b=x&lt>", "[ts][te][open:a][as:b][av:b=x][av:b=&lt][ae:b][done:a][ts][te]"},
        {"<a b='& &#;'>", "[ts][te][open:a][as:b][av:b=& ][ar:b=&#;][av:b=][ae:b][done:a][ts][te]"},
    });
}

// Inside a name the "/" is dropped but still sets the flag, so `<a/b>` is a self-closing "ab".
// Once an end tag's name is complete, the rest up to ">" is skipped and a slash there no longer
// counts: `</br/>` logs "br/", but `</p junk/>` logs plain "p".
TEST(Tokenizer, SelfClosingAndEndTags)
{
    check_cases({
        {"<br/>", "[ts][te][open:br][done:br/][end:br/][ts][te]"},
        {"<a/b>", "[ts][te][open:ab][done:ab/][end:ab/][ts][te]"},
        {"</br/>", "[ts][te][end:br/][ts][te]"},
        {"</p junk>x", "[ts][te][end:p][ts][t:x][te]"},
        {"</p junk/>x", "[ts][te][end:p][ts][t:x][te]"},
        {"</>x>y", "[ts][te][end:>x][ts][t:y][te]"},
        {"<?xml version='1.0'?>",
         "[ts][te][open:?xml][as:version][av:version=1.0][ae:version][done:?xml/][end:?xml/]"
         "[ts][te]"},
        {"<a href=x/y/>", "[ts][te][open:a][as:href][av:href=x/y/][ae:href][done:a][ts][te]"},
        // After "=" a "/" begins the value; elsewhere it closes the tag.
        {"<a href=/x/>", "[ts][te][open:a][as:href][av:href=/x/][ae:href][done:a][ts][te]"},
        {"<a href= /x>", "[ts][te][open:a][as:href][av:href=/x][ae:href][done:a][ts][te]"},
        {"<a href=/>", "[ts][te][open:a][as:href][av:href=/][ae:href][done:a][ts][te]"},
        {"<img src=a />", "[ts][te][open:img][as:src][av:src=a][ae:src][done:img/][end:img/][ts][te]"},
        {"<p =/>", "[ts][te][open:p][done:p/][end:p/][ts][te]"},
    });
}

// White space after a name leaves it pending, since "=" may still follow. In `<x a -b>` the "-"
// therefore joins the pending name as "a-", and only the "b" starts another attribute.
TEST(Tokenizer, Attributes)
{
    check_cases({
        {"<input disabled>",
         "[ts][te][open:input][as:disabled][av:disabled=][ae:disabled][done:input][ts][te]"},
        {"<x a -b>", "[ts][te][open:x][as:a-][av:a-=][ae:a-][as:b][av:b=][ae:b][done:x][ts][te]"},
        {"<x a=/ b c>",
         "[ts][te][open:x][as:a][av:a=/][ae:a][as:b][av:b=][ae:b][as:c][av:c=][ae:c][done:x]"
         "[ts][te]"},
        {"<p class = 'x'>", "[ts][te][open:p][as:class][av:class=x][ae:class][done:p][ts][te]"},
        {"<a title='x>y'>z",
         "[ts][te][open:a][as:title][av:title=x>y][ae:title][done:a][ts][t:z][te]"},
        {"<a title='a & b'>",
         "[ts][te][open:a][as:title][av:title=a ][av:title=& b][ae:title][done:a][ts][te]"},
        {"<a b='&amp;'>", "[ts][te][open:a][as:b][ar:b=&amp;][av:b=][ae:b][done:a][ts][te]"},
        {"<a b=&amp;>", "[ts][te][open:a][as:b][ar:b=&amp;][av:b=][ae:b][done:a][ts][te]"},
        {"<a href=x&y=1>", "[ts][te][open:a][as:href][av:href=x][av:href=&y=1][ae:href][done:a][ts][te]"},
        {"<a b=\"1\"c=2>", "[ts][te][open:a][as:b][av:b=1][ae:b][as:c][av:c=2][ae:c][done:a][ts][te]"},
        {"<a b=\"it's\">", "[ts][te][open:a][as:b][av:b=it's][ae:b][done:a][ts][te]"},
        {"<a b= />", "[ts][te][open:a][as:b][av:b=/][ae:b][done:a][ts][te]"},
        {"<x a?b>", "[ts][te][open:x][as:ab][av:ab=][ae:ab][done:x][ts][te]"},
        {"<x a==b>", "[ts][te][open:x][as:a][av:a=b][ae:a][done:x][ts][te]"},
        // "=" with no name pending leaves the flags set for the name that follows.
        {"<x =foo>", "[ts][te][open:x][as:f][av:f=oo][ae:f][done:x][ts][te]"},
    });
}

// The dashes of "<!--" do not count towards the closing "-->", so "<!-->x-->" is a comment holding
// ">x". Dashes that turn out not to close are delivered as content in chunks of their own. Other
// declarations give no event and end at the first ">", even inside quotes: "<!x 'y>z'>" leaves
// "z'>" as text.
TEST(Tokenizer, CommentsCdataAndDeclarations)
{
    check_cases({
        {"<!-- a -- b -->", "[ts][te][cs][c: a ][c:-][c:-][c: b ][ce][ts][te]"},
        {"<!---->", "[ts][te][cs][ce][ts][te]"},
        {"<!-- x --->", "[ts][te][cs][c: x ][c:-][ce][ts][te]"},
        {"<!-->x-->y", "[ts][te][cs][c:>x][ce][ts][t:y][te]"},
        {"<!--->-->", "[ts][te][cs][c:-][c:>][ce][ts][te]"},
        {"<!--<b>&amp;-->", "[ts][te][cs][c:<b][c:>&amp;][ce][ts][te]"},
        {"<![CDATA[x]]]>", "[ts][te][ds][d:x][d:]][de][ts][te]"},
        {"<![CDATA[a]b]]>", "[ts][te][ds][d:a][d:]][d:b][de][ts][te]"},
        {"<!DOCTYPE html>a", "[ts][te][ts][t:a][te]"},
        {"<![cdata[x]]>b", "[ts][te][ts][t:b][te]"},
        {"<!x 'y>z'>", "[ts][te][ts][t:z'>][te]"},
        {"<!>a", "[ts][te][ts][t:a][te]"},
    });
}

// A construct cut off by the end loses its unfinished piece: "<a href='xy" logs the attribute's
// start but neither its value nor its end, though the tag is still reported done. An unfinished
// comment keeps the chunk already delivered and gets no end event. The closing empty text run is
// not universal: "</p x" stops right after its end tag.
TEST(Tokenizer, EndOfInput)
{
    check_cases({
        {"a<", "[ts][t:a][te]"},
        {"a</", "[ts][t:a][te]"},
        {"<abc", "[ts][te]"},
        {"</p x", "[ts][te][end:p]"},
        {"<p a", "[ts][te][open:p][done:p][ts][te]"},
        {"<p/ a", "[ts][te][open:p][done:p/][end:p/][ts][te]"},
        {"<a href='xy", "[ts][te][open:a][as:href][done:a][ts][te]"},
        {"<a href='x&amp;y", "[ts][te][open:a][as:href][av:href=x][ar:href=&amp;][done:a][ts][te]"},
        {"<a href=x&am", "[ts][te][open:a][as:href][av:href=x][done:a][ts][te]"},
        {"<!DOC", "[ts][te]"},
        {"<!--x--", "[ts][te][cs][c:x][ts][te]"},
        {"<![CDATA[x]", "[ts][te][ds][d:x][ts][te]"},
    });
}

// A dropped reference is not handed to another slot as text, and it still splits its surroundings:
// "a&amp;b" gives "a" and "b" as two chunks. The slots are emptied after `install_recorder`, which
// would otherwise fill them again.
TEST(Tokenizer, EmptySlotsDropTheirEvents)
{
    install_recorder();
    recorder.on_text_ref = nullptr;
    recorder.on_comment = nullptr;
    recorder.on_attribute_ref = nullptr;
    recorder.read_byte = source_read_byte;
    std::string input = "a&amp;b<!--c--><x y='&lt;z'>";
    source_open_memory(recorder.source, input.data(), input.size());
    parse_document(&recorder);
    EXPECT_EQ(events, "[ts][t:a][t:b][te][cs][ce][ts][te][open:x][as:y][av:y=z][ae:y][done:x][ts][te]");
}

// Long content, logged by length: "[t:16383]".
std::string sizes;
void size_text(TokenHandlers*, const char* d, std::size_t n)
{
    sizes += "[t:" + std::to_string(n) + (d[n] == '\0' ? "" : "!") + "]";
}
void size_ref(TokenHandlers*, const char*, std::size_t n) { sizes += "[ref:" + std::to_string(n) + "]"; }
void size_comment(TokenHandlers*, const char*, std::size_t n) { sizes += "[c:" + std::to_string(n) + "]"; }
void size_cdata(TokenHandlers*, const char*, std::size_t n) { sizes += "[d:" + std::to_string(n) + "]"; }
// `strlen` equal to the length shows that the NUL sits exactly at the cut, with none before it. A
// name of 2000 bytes must arrive as 1023.
void size_tag(TokenHandlers*, const char* tag, std::size_t n)
{
    sizes += "[open:" + std::to_string(n) + (std::strlen(tag) == n ? "" : "!") + "]";
}
void size_value(TokenHandlers*, const char*, std::size_t, const char* a, std::size_t an,
                const char*, std::size_t n)
{
    sizes += "[av:" + std::to_string(an) + (std::strlen(a) == an ? "" : "!") + "=" +
             std::to_string(n) + "]";
}

// The slots not set here stay null, so start and end events, and references inside values, leave
// no trace in `sizes`. The record is static for its size and keeps its slots between calls.
std::string measure(const std::string& input)
{
    static TokenHandlers record;
    restart_record(&record);
    record.on_text = size_text;
    record.on_text_ref = size_ref;
    record.on_comment = size_comment;
    record.on_cdata = size_cdata;
    record.on_tag_open = size_tag;
    record.on_attribute = size_value;
    record.read_byte = source_read_byte;
    sizes.clear();
    source_open_memory(record.source, input.data(), input.size());
    parse_document(&record);
    return sizes;
}

// A reference must fit one chunk with its "&" and ";": 1 + 16381 + 1 = 16383 bytes is the longest.
// One letter more fills the chunk before the ";" comes, so 16383 bytes go out as text and the ";"
// follows as a chunk of 1. Without an end, 20001 bytes split into 16383 and 3618.
TEST(Tokenizer, ChunksAndCuts)
{
    // 2 * 16383 + 10 = 32776 bytes, which must arrive as two full chunks and one of 10.
    const std::string a(2 * kChunkMax + 10, 'a');
    // For the cases at the cut, the filler is sized so that the sequence starts inside the chunk
    // but would end beyond it. With 16381 letters and a three-byte character, the chunk stops at
    // 16381 and the character comes whole in the next. A two-byte character after 16381 letters
    // just fits, giving 16383.
    struct LongCase {
        const char* what;
        std::string input;
        const char* sizes;
    } cases[] = {
        {"text past two chunks", a, "[t:16383][t:16383][t:10]"},
        {"tag name cut", "<" + std::string(2000, 'n') + " v=1>", "[open:1023][av:1=1]"},
        {"attribute name cut", "<x " + std::string(2000, 'n') + "=v>", "[open:1][av:1023=1]"},
        {"attribute value in chunks", "<x v='" + a + "'>", "[open:1][av:1=16383][av:1=16383][av:1=10]"},
        {"longest reference", "&" + std::string(kChunkMax - 2, 'r') + ";", "[ref:16383]"},
        {"reference one byte too long", "&" + std::string(kChunkMax - 1, 'r') + ";", "[t:16383][t:1]"},
        {"reference without end", "&" + std::string(20000, 'r'), "[t:16383][t:3618]"},
        // A full chunk ends the reference unfinished, and an "&" then begins one.
        {"full reference, then one", "&" + std::string(kChunkMax - 1, 'r') + "&amp;",
         "[t:16383][ref:5]"},
        {"full value reference, then one", "<x v=&" + std::string(kChunkMax - 1, 'r') + "&amp;>",
         "[open:1][av:1=16383][av:1=0]"},
        {"value reference without end", "<x v=&" + std::string(20000, 'r') + ">",
         "[open:1][av:1=16383][av:1=3618]"},
        {"comment in chunks", "<!--" + std::string(20000, 'c') + "-->", "[c:16383][c:3617]"},
        {"CDATA in chunks", "<![CDATA[" + std::string(20000, 'd') + "]]>", "[d:16383][d:3617]"},
        {"full chunk, then a reference", std::string(kChunkMax, 'a') + "&amp;", "[t:16383][ref:5]"},
        {"full chunk, then a tag", std::string(kChunkMax, 'a') + "<b>", "[t:16383][open:1]"},
        // A full chunk of text ends before a CR or a character it would cut.
        {"CR at the cut", std::string(kChunkMax - 1, 'a') + "\r\n", "[t:16382][t:2]"},
        {"two-byte character at the cut", std::string(kChunkMax - 1, 'a') + "\xC3\xA9", "[t:16382][t:2]"},
        {"three-byte character at the cut", std::string(kChunkMax - 2, 'a') + "\xE2\x80\x94",
         "[t:16381][t:3]"},
        {"four-byte character at the cut", std::string(kChunkMax - 3, 'a') + "\xF0\x9F\x98\x80",
         "[t:16380][t:4]"},
        {"character that ends the chunk", std::string(kChunkMax - 2, 'a') + "\xC3\xA9" "b",
         "[t:16383][t:1]"},
        {"C2 at the cut", std::string(kChunkMax - 1, 'a') + "\xC2\xA0", "[t:16382][t:2]"},
        {"soft hyphen at the cut", std::string(kChunkMax - 1, 'a') + "\xC2\xAD" "b", "[t:16382][t:2][t:1]"},
        // Undeclared, a stray 0xAD is windows-1252's soft hyphen.
        {"stray bytes read as soft hyphens", std::string(kChunkMax - 1, 'a') + "\xAD\xAD" "b",
         "[t:16382][t:2][t:2][t:1]"},
        {"CDATA character at the cut", "<![CDATA[" + std::string(kChunkMax - 1, 'd') + "\xC2\xAD]]>",
         "[d:16382][d:2]"},
    };
    for (const LongCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(measure(c.input), c.sizes);
    }
}

// The literals are split before "b" because it is a hex digit and would be read as part of the
// `\xAD` escape. In "&x" the C2 ends the reference as text before the soft hyphen comes alone,
// while an attribute value keeps the character within its chunk.
TEST(Tokenizer, SoftHyphenInTextComesAlone)
{
    check_cases({
        {"a\xC2\xAD" "b", "[ts][t:a][t:\xC2\xAD][t:b][te]"},
        {"\xC2\xAD", "[ts][t:\xC2\xAD][te]"},
        // Other characters that begin with C2 stay in their text.
        {"a\xC2\xA0\xC2\xA9" "b", "[ts][t:a\xC2\xA0\xC2\xA9" "b][te]"},
        {"&x\xC2\xAD", "[ts][t:&x][t:\xC2\xAD][te]"},
        {"<a b='\xC2\xAD'>", "[ts][te][open:a][as:b][av:b=\xC2\xAD][ae:b][done:a][ts][te]"},
    });
}

// A stray C2 reaches the tokenizer only from a slot: the block source reads
// an undeclared document's stray bytes as windows-1252 ("\xC3\x82").
TEST(Tokenizer, StrayC2StaysInItsText)
{
    // `raw` is expected from the slot and `decoded` from the block source. In C2 C2 AD the first
    // C2 is followed by no AD, so it stays as text, while the second pairs with the AD into a soft
    // hyphen. A C2 before "<", "&" or the end must be delivered before the next event.
    const struct {
        const char* input;
        const char* raw;
        const char* decoded;
    } cases[] = {
        {"\xC2\xC2\xAD", "[ts][t:\xC2][t:\xC2\xAD][te]", "[ts][t:\xC3\x82][t:\xC2\xAD][te]"},
        {"\xC2<b>\xC2&amp;\xC2", "[ts][t:\xC2][te][open:b][done:b][ts][t:\xC2][ref:&amp;][t:\xC2][te]",
         "[ts][t:\xC3\x82][te][open:b][done:b][ts][t:\xC3\x82][ref:&amp;][t:\xC3\x82][te]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(tokenize_through_slot(c.input), c.raw);
        EXPECT_EQ(tokenize(c.input), c.decoded);
    }
}

// A handler that swaps the byte source during an event: the bytes right after
// the ">" of <s> come through the replacement, which puts the block source
// back when it has passed an "E".
ByteReader saved_reader = nullptr;
int blank_until_e(TokenHandlers* r)
{
    // Reads through the saved reader; going through `r->read_byte` would call this function again
    // without end.
    int c = saved_reader(r);
    // The slot changes back here, but this call still returns a space, so the "E" itself is
    // blanked too.
    if (c == 'E') recorder.read_byte = saved_reader;
    // The end must pass through unchanged, or the tokenizer would be fed spaces for ever.
    return c < 0 ? c : ' ';
}

void swap_on_s(TokenHandlers* r, const char* tag, std::size_t n, bool self_closing)
{
    log_tag_open_done(r, tag, n, self_closing);
    if (std::strcmp(tag, "s") == 0) {
        // The old reader has to be saved before the slot is overwritten, since `blank_until_e`
        // takes its bytes from it.
        saved_reader = r->read_byte;
        r->read_byte = blank_until_e;
    }
}

// After `<s>` the bytes "ab<c>E" arrive as six spaces, so `<c>` never becomes a tag. `<d>` is then
// read from the block as usual, which works only if the block source's cursor stands exactly after
// the "E" and nothing was read ahead.
TEST(Tokenizer, HandlerMayReplaceTheByteSource)
{
    install_recorder();
    recorder.on_tag_open_done = swap_on_s;
    recorder.read_byte = source_read_byte;
    std::string input = "<s>ab<c>E<d>f";
    source_open_memory(recorder.source, input.data(), input.size());
    parse_document(&recorder);
    EXPECT_EQ(events, "[ts][te][open:s][done:s][ts][t:      ][te][open:d][done:d][ts][t:f][te]");
}

}  // namespace

namespace {

TEST(Tokenizer, RunsFromTheBlockAsByteByByte)
{
    // Runs read from the block skip ahead; a reader in the slot gives every
    // byte on its own. Stops at each offset of a run, near its end and near
    // the end of the input, in text, quoted and bare values, names,
    // comments and CDATA.
    const std::string frames[][2] = {
        {"", ""},           {"<p>", "</p>"},      {"<a href=\"", "\">"},
        {"<a href='", "'>"}, {"<a href=", " x>"}, {"<", ">"},
        {"<x ", "=1>"},     {"<!--", "-->"},      {"<![CDATA[", "]]>"},
    };
    // These are bytes that can end or change a run in one state or another. The NUL is among them
    // because the inputs carry their length and do not end at it.
    const char stops[] = {'<', '&', '"', '\'', '>', ' ', '/', '=', ';', '?', '-', ']', '\0'};
    // Nine frames, 231 pairs of length and offset and 13 stop bytes make 27027 runs, each also
    // tried cut short. No events are spelled out: only agreement between the two readers is
    // checked, while the tables above fix what the events should be.
    for (const auto& frame : frames) {
        for (std::size_t length = 0; length <= 20; ++length) {
            for (std::size_t at = 0; at <= length; ++at) {
                for (char stop : stops) {
                    std::string run(length, 'x');
                    // When `at` equals `length` the run stays without a stop byte, and there is no
                    // element to store one in.
                    if (at < length) run[at] = stop;
                    // The tail puts text and a reference after the frame, so a cursor left one
                    // byte off shows up in the events.
                    std::string input = frame[0] + run + frame[1] + "tail&amp;";
                    SCOPED_TRACE(testing::Message() << "input \"" << input << "\"");
                    // ASSERT ends the whole test at the first difference, so one fault does not
                    // print thousands of failures.
                    ASSERT_EQ(tokenize(input), tokenize_through_slot(input));
                    // Without the closing part the input ends right at the run, which puts the end
                    // of input at every length from 0 to 20.
                    std::string cut = frame[0] + run;
                    ASSERT_EQ(tokenize(cut), tokenize_through_slot(cut));
                }
            }
        }
    }
}

}  // namespace

namespace {

/// The events for `input`, read from a file through the block source in
/// blocks of at most `block_limit` bytes.
std::string tokenize_from_file(const std::string& input, std::size_t block_limit)
{
    ByteSource& byte_source = recorder.source;
    // A writable array, because `mkstemp` replaces the X characters in place with the name it
    // chose.
    char path[] = "/tmp/pagetxt-tokenizer-XXXXXX";
    int fd = mkstemp(path);
    // EXPECT and not ASSERT, since the latter returns without a value and this function returns a
    // string.
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    // Writing left the file offset at the end, so without this the source would read an empty
    // document.
    lseek(fd, 0, SEEK_SET);
    // The name goes at once, but the file lives on through the open descriptor until `close`, so
    // none is left behind.
    unlink(path);
    install_recorder();
    recorder.read_byte = source_read_byte;
    source_open_fd(recorder.source, fd);
    byte_source.block_limit = block_limit;
    parse_document(&recorder);
    // `restart_record` keeps the source as it is, so the limit is put back by hand for whatever
    // uses the shared record next.
    byte_source.block_limit = kSourceBlockSize;
    close(fd);
    return events;
}

TEST(Tokenizer, TextFromTheDescriptorBlockAsByteByByte)
{
    // Text that lies whole in the program's own block is handed out from it,
    // with its stop byte made the NUL for the call: the chunks must be those
    // of a reader in the slot wherever the blocks end, and the block's bytes
    // must be as read afterwards.
    const std::string a = std::string(kChunkMax, 'a');
    // The third document has runs of one byte under a chunk, exactly one chunk and one byte over,
    // followed by a tag, a reference or the end. The fourth declares a charset but holds only
    // ASCII, so decoding changes nothing and the slot reader's events still match.
    const std::string documents[] = {
        "one<b>two</b>three&amp;four&lt;<i>five</i>&bogus six",
        "&amp;&amp;<p>&x;text<br>&",
        a.substr(1) + "<p>" + a + "<p>" + a + "b<p>" + a + "&amp;" + a + "b&amp;" + a + "b",
        "<meta charset=latin1>latin one<p>two&amp;three",
    };
    for (const std::string& input : documents) {
        std::string expected = tokenize_through_slot(input);
        // A limit of 1 puts a block boundary between every two bytes; `kChunkMax` makes blocks and
        // chunks equally long.
        for (std::size_t limit : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                                  std::size_t{64}, kChunkMax, kSourceBlockSize}) {
            SCOPED_TRACE(testing::Message() << "input \"" << input.substr(0, 40)
                                            << "\", blocks of " << limit);
            EXPECT_EQ(tokenize_from_file(input, limit), expected);
        }
        // The full block size comes last in the list, so a shorter document lies whole in the
        // block at this point. The comparison fails if a NUL stored for a handler call was not
        // replaced by the byte it covered.
        if (input.size() < kSourceBlockSize) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(recorder.source.block.data()),
                                  input.size()),
                      input);
        }
    }
}

}  // namespace
