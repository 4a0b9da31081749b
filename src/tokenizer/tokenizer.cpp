#include "tokenizer/tokenizer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "tokenizer/byte_source.h"
#include "tokenizer/scan.h"

namespace {

enum class State { Text, Markup, Comment, Cdata, Done };

/// `is_white_space` as a table, for the per-byte loops.
constexpr std::array<bool, 256> space_table = [] {
    std::array<bool, 256> table{};
    for (std::size_t c = 0; c < table.size(); ++c) {
        table[c] = is_white_space(static_cast<unsigned char>(c));
    }
    return table;
}();

inline bool is_space(int c)
{
    return c >= 0 && space_table[static_cast<std::size_t>(c)];
}

inline bool is_letter(int c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

/// The next byte from whatever source the slot holds now. The program's own
/// block source is called inline; any other source through the slot.
inline int next_byte(TokenHandlers* h)
{
    ByteReader reader = h->read_byte;
    if (reader == source_read_byte) return source_next();
    return reader();
}

template <class Handler, class... Args>
inline void emit(Handler handler, Args... args)
{
    if (handler) handler(args...);
}

inline void put(TokenHandlers* h, std::size_t at, int c)
{
    h->data_buf[at] = static_cast<char>(c);
}

/// Delivers the first `length` bytes of `data_buf` through `handler`.
inline void deliver(TokenHandlers* h, DataHandler handler, std::size_t length)
{
    h->data_buf[length] = '\0';
    emit(handler, h, h->data_buf, length);
}

inline void deliver_value(TokenHandlers* h, AttributeDataHandler handler,
                          std::size_t attr_length, std::size_t length)
{
    h->data_buf[length] = '\0';
    emit(handler, h, h->tag_buf, std::size_t{h->tag_len}, h->attr_buf, attr_length, h->data_buf,
         length);
}

inline void deliver_attribute_event(TokenHandlers* h, AttributeHandler handler,
                                    std::size_t attr_length)
{
    emit(handler, h, h->tag_buf, std::size_t{h->tag_len}, h->attr_buf, attr_length);
}

inline void empty_tag_buf(TokenHandlers* h)
{
    h->tag_len = 0;
    h->tag_buf[0] = '\0';
}

/// The bytes that follow in the block source's current block, up to the
/// first that `stops` names, are moved at once by the runs below: no
/// handler runs meanwhile, so nobody can tell this from reading them one at
/// a time. The byte after a run comes from the same source, so the states
/// take it with `source_next` at once.

/// Moves such a run into `buffer` at `n`, as far as `room` allows; the new n.
template <const RunStops& stops>
std::size_t copy_run(char* buffer, std::size_t n, std::size_t room)
{
    const unsigned char* from = byte_source.next;
    std::size_t limit = std::min(static_cast<std::size_t>(byte_source.end - from), room - n);
    std::size_t k = scan_run<stops>(from, limit);
    // A short run is copied as 32 bytes, whatever follows it within the
    // room: one fixed-size copy instead of a call.
    if (k <= 32 && limit >= 32) {
        std::memcpy(buffer + n, from, 32);
    } else {
        std::memcpy(buffer + n, from, k);
    }
    byte_source.next = from + k;
    return n + k;
}

/// Reads a run of name bytes into `buffer` at `n`: those past `room` are
/// read and dropped, as a name keeps only so many. The new n.
template <const RunStops& stops>
std::size_t copy_name_run(char* buffer, std::size_t n, std::size_t room)
{
    n = copy_run<stops>(buffer, n, room);
    if (n == room) {
        const unsigned char* from = byte_source.next;
        auto left = static_cast<std::size_t>(byte_source.end - from);
        byte_source.next = from + scan_run<stops>(from, left);
    }
    return n;
}

inline bool from_block_source(const TokenHandlers* h)
{
    return h->read_byte == source_read_byte;
}

State text_state(TokenHandlers* h)
{
    emit(h->on_text_start, h);
    std::size_t n = 0;
    for (;;) {
        int c;
        if (from_block_source(h)) {
            n = copy_run<TextRun>(h->data_buf, n, ChunkMax);
            c = source_next();
        } else {
            c = next_byte(h);
        }
        if (c >= 0 && c != '<' && c != '&') {
            if (n == ChunkMax) {
                deliver(h, h->on_text, n);
                n = 0;
            }
            put(h, n++, c);
            continue;
        }
        if (c == '&') {
            if (n > 0) deliver(h, h->on_text, n);
            // A reference runs to the first ";"; anything else stays text.
            put(h, 0, '&');
            n = 1;
            for (;;) {
                c = next_byte(h);
                if (c < 0 || c == '<') break;
                if (n == ChunkMax) {
                    deliver(h, h->on_text, n);
                    put(h, 0, c);
                    n = 1;
                    break;
                }
                put(h, n++, c);
                if (c == ';') {
                    deliver(h, h->on_text_ref, n);
                    n = 0;
                    break;
                }
            }
            if (c >= 0 && c != '<') continue;
        }
        if (n > 0) deliver(h, h->on_text, n);
        emit(h->on_text_end, h);
        return c < 0 ? State::Done : State::Markup;
    }
}

enum class ValueEnd { Attributes, FinishTag };

/// Reads one attribute value, whose first byte `first` has been read, and
/// delivers its chunks. Says whether the attribute state goes on.
ValueEnd read_value(TokenHandlers* h, std::size_t attr_length, int first)
{
    h->attr_buf[attr_length] = '\0';
    deliver_attribute_event(h, h->on_attribute_start, attr_length);
    int quote = 0;
    std::size_t n = 0;
    bool in_reference = false;
    if (first == '"' || first == '\'') {
        quote = first;
    } else {
        put(h, n++, first);
        in_reference = first == '&';
    }
    for (;;) {
        int c;
        if (!in_reference && from_block_source(h)) {
            n = quote == '"'    ? copy_run<DoubleQuotedRun>(h->data_buf, n, ChunkMax)
                : quote == '\'' ? copy_run<SingleQuotedRun>(h->data_buf, n, ChunkMax)
                                : copy_run<UnquotedRun>(h->data_buf, n, ChunkMax);
            c = source_next();
        } else {
            c = next_byte(h);
        }
        // At the end of input the undelivered bytes and the attribute's end are lost.
        if (c < 0) return ValueEnd::FinishTag;
        bool ends = quote != 0 ? c == quote : (is_space(c) || c == '>');
        if (ends) {
            deliver_value(h, h->on_attribute, attr_length, n);
            deliver_attribute_event(h, h->on_attribute_end, attr_length);
            return c == '>' ? ValueEnd::FinishTag : ValueEnd::Attributes;
        }
        if (in_reference) {
            if (n == ChunkMax) {
                deliver_value(h, h->on_attribute, attr_length, n);
                put(h, 0, c);
                n = 1;
                in_reference = false;
                continue;
            }
            put(h, n++, c);
            if (c == ';') {
                deliver_value(h, h->on_attribute_ref, attr_length, n);
                n = 0;
                in_reference = false;
            }
            continue;
        }
        if (c == '&') {
            if (n > 0) deliver_value(h, h->on_attribute, attr_length, n);
            put(h, 0, c);
            n = 1;
            in_reference = true;
            continue;
        }
        if (n == ChunkMax) {
            deliver_value(h, h->on_attribute, attr_length, n);
            n = 0;
        }
        put(h, n++, c);
    }
}

void deliver_valueless(TokenHandlers* h, std::size_t attr_length)
{
    h->attr_buf[attr_length] = '\0';
    deliver_attribute_event(h, h->on_attribute_start, attr_length);
    emit(h->on_attribute, h, h->tag_buf, std::size_t{h->tag_len}, h->attr_buf, attr_length, "",
         std::size_t{0});
    deliver_attribute_event(h, h->on_attribute_end, attr_length);
}

/// The attribute state, after the white space that ended a start tag's name.
/// Returns when the start tag is to be finished (">" or the end of input).
void read_attributes(TokenHandlers* h)
{
    std::size_t n = 0;   // name bytes kept in attr_buf
    bool gap = false;    // white space followed the name
    bool equals = false; // "=" was seen
    for (;;) {
        int c;
        if (n != 0 && !gap && !equals && from_block_source(h)) {
            n = copy_name_run<AttributeNameRun>(h->attr_buf, n, NameMax);
            c = source_next();
        } else {
            c = next_byte(h);
        }
        if (c < 0) return;  // a pending name is dropped
        if (is_space(c)) {
            if (n != 0) gap = true;
            continue;
        }
        if (c == '?') continue;  // so "?>" closes a processing instruction
        if (c == '=') {
            equals = gap = true;
            continue;
        }
        bool valueless = false;
        if (n == 0) {
            if (c == '>') return;
            if (c == '/') {
                h->self_closing = 1;
                continue;
            }
            h->attr_buf[0] = static_cast<char>(c);
            n = 1;
            continue;
        }
        if (gap && !equals) {
            valueless = is_letter(c) || c == '>' || c == '/';
        } else if (c == '>' || c == '/') {
            valueless = true;
        } else if (equals) {
            if (read_value(h, n, c) == ValueEnd::FinishTag) return;
            n = 0;
            gap = equals = false;
            continue;
        }
        if (!valueless) {
            if (n < NameMax) h->attr_buf[n++] = static_cast<char>(c);
            continue;
        }
        deliver_valueless(h, n);
        gap = equals = false;
        if (c == '>') return;
        if (c == '/') {
            h->self_closing = 1;
            n = 0;
        } else {
            h->attr_buf[0] = static_cast<char>(c);
            n = 1;
        }
    }
}

/// After "<" and a byte other than "!": a start tag, an end tag or a
/// processing instruction.
State tag_state(TokenHandlers* h, int c)
{
    h->self_closing = 0;
    bool end_tag = false;
    if (c == '?') {
        h->self_closing = 1;
    } else if (c == '/') {
        c = next_byte(h);
        if (c < 0) return State::Done;
        end_tag = true;
    }
    // The first byte is part of the name whatever it is, even ">" or a space.
    h->tag_buf[0] = static_cast<char>(c);
    h->tag_len = 1;
    for (;;) {
        if (from_block_source(h)) {
            h->tag_len = static_cast<std::uint32_t>(
                copy_name_run<TagNameRun>(h->tag_buf, h->tag_len, NameMax));
            c = source_next();
        } else {
            c = next_byte(h);
        }
        if (c < 0) return State::Done;  // the tag is lost
        if (c == '/') {
            h->self_closing = 1;
            continue;
        }
        if (c == '>' || is_space(c)) break;
        if (h->tag_len < NameMax) h->tag_buf[h->tag_len++] = static_cast<char>(c);
    }
    h->tag_buf[h->tag_len] = '\0';

    if (end_tag) {
        bool input_ended = false;
        if (c != '>') {
            do {
                c = next_byte(h);
            } while (c >= 0 && c != '>');
            input_ended = c < 0;
        }
        emit(h->on_tag_end, h, h->tag_buf, std::size_t{h->tag_len}, h->self_closing != 0);
        empty_tag_buf(h);
        return input_ended ? State::Done : State::Text;
    }

    emit(h->on_tag_open, h, h->tag_buf, std::size_t{h->tag_len});
    if (c != '>') read_attributes(h);
    emit(h->on_tag_open_done, h, h->tag_buf, std::size_t{h->tag_len}, h->self_closing != 0);
    if (h->self_closing != 0) {
        emit(h->on_tag_end, h, h->tag_buf, std::size_t{h->tag_len}, true);
        empty_tag_buf(h);
    }
    return State::Text;
}

/// After "<!": skipped up to ">", unless it opens a comment or a CDATA section.
State declaration_state(TokenHandlers* h)
{
    std::size_t kept = 0;
    for (;;) {
        int c = next_byte(h);
        if (c < 0) return State::Done;
        if (c == '>') return State::Text;  // quotes are not respected
        if (kept == 8) continue;
        put(h, kept++, c);
        if (kept == 2 && std::memcmp(h->data_buf, "--", 2) == 0) return State::Comment;
        if (kept == 7 && std::memcmp(h->data_buf, "[CDATA[", 7) == 0) return State::Cdata;
    }
}

/// A comment or CDATA section: content up to two `mark` bytes and ">", with
/// each held mark byte delivered on its own.
State marked_section_state(TokenHandlers* h, char mark, DataHandler on_data, EventHandler on_end)
{
    static constexpr char dash[] = "-";
    static constexpr char bracket[] = "]";
    const char* single = mark == '-' ? dash : bracket;
    std::size_t n = 0;
    int held = 0;
    for (;;) {
        int c;
        if (held == 0 && from_block_source(h)) {
            n = mark == '-' ? copy_run<CommentRun>(h->data_buf, n, ChunkMax)
                            : copy_run<CdataRun>(h->data_buf, n, ChunkMax);
            c = source_next();
        } else {
            c = next_byte(h);
        }
        if (c < 0) return State::Text;  // chunk and held marks are lost, no end event
        if (c == mark || c == '>') {
            if (n > 0) {
                deliver(h, on_data, n);
                n = 0;
            }
            if (c == mark) {
                if (++held == 3) {
                    emit(on_data, h, single, std::size_t{1});
                    held = 2;
                }
                continue;
            }
            if (held == 2) {
                emit(on_end, h);
                return State::Text;
            }
        }
        for (; held > 0; --held) emit(on_data, h, single, std::size_t{1});
        if (n == ChunkMax) {
            deliver(h, on_data, n);
            n = 0;
        }
        put(h, n++, c);
    }
}

}  // namespace

void parse_document(TokenHandlers* h)
{
    // Tests rather than a switch: text and markup alternate, which a jump
    // table's one indirect branch predicts badly.
    State state = State::Text;
    for (;;) {
        if (state == State::Text) state = text_state(h);
        if (state == State::Markup) {
            int c = next_byte(h);
            if (c < 0) return;
            state = c == '!' ? declaration_state(h) : tag_state(h, c);
            continue;
        }
        if (state == State::Comment) {
            emit(h->on_comment_start, h);
            state = marked_section_state(h, '-', h->on_comment, h->on_comment_end);
        } else if (state == State::Cdata) {
            emit(h->on_cdata_start, h);
            state = marked_section_state(h, ']', h->on_cdata, h->on_cdata_end);
        } else if (state == State::Done) {
            return;
        }
    }
}

void restart_record(TokenHandlers* h)
{
    empty_tag_buf(h);
    h->self_closing = 0;
    h->attr_buf[0] = '\0';
    h->data_buf[0] = '\0';
}
