#include "tokenizer/tokenizer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "tokenizer/byte_source.h"
#include "tokenizer/scan.h"

namespace {

enum class State { kText, kMarkup, kComment, kCdata, kDone };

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

/// Whether `c` carries on a reference of which `n` bytes, "&" first, are
/// collected: letters and digits, and "#" right after the "&". Any other
/// byte but ";" ends it unfinished.
inline bool continues_reference(int c, std::size_t n)
{
    return is_letter(c) || (c >= '0' && c <= '9') || (c == '#' && n == 1);
}

/// Where the states read. The block source's cursor is kept here, in
/// registers, while no handler runs: a store into the tokenizer's buffers
/// would otherwise make the compiler reload it from memory for every byte.
/// Every handler call goes through `call`, which writes the cursor back
/// before and reads it, and the slot, afresh after: a handler may store
/// another `read_byte`, and a reader in the slot may read the block source
/// itself or put it back.
struct Input {
    TokenHandlers* h;
    const unsigned char* next = nullptr;
    const unsigned char* end = nullptr;
    bool block = false;  ///< the slot holds the block source

    explicit Input(TokenHandlers* record) : h(record) { load(); }

    /// With another reader in the slot `end` is `next`, so that `take`
    /// has one test for the common case.
    void load()
    {
        block = h->read_byte == source_read_byte;
        next = h->source.next;
        end = block ? h->source.end : next;
    }

    /// Unconditional: with another reader in the slot, `next` is what the
    /// last `load` found, as no run moves it then.
    void store() const { h->source.next = next; }

    /// The next byte from whatever source the slot holds now.
    int take()
    {
        if (next != end) return *next++;
        store();
        int c = block ? source_refill(h->source) : h->read_byte(h);
        load();
        return c;
    }

    template <class Handler, class... Args>
    void call(Handler handler, Args... args)
    {
        if (handler == nullptr) return;
        store();
        handler(args...);
        load();
    }
};

inline void put(TokenHandlers* h, std::size_t at, int c)
{
    h->data_buf[at] = static_cast<char>(c);
}

/// Delivers the first `length` bytes of `data_buf` through `handler`.
inline void deliver(Input& in, DataHandler handler, std::size_t length)
{
    TokenHandlers* h = in.h;
    h->data_buf[length] = '\0';
    in.call(handler, h, h->data_buf, length);
}

inline void deliver_value(Input& in, AttributeDataHandler handler, std::size_t attr_length,
                          std::size_t length)
{
    TokenHandlers* h = in.h;
    h->data_buf[length] = '\0';
    in.call(handler, h, h->tag_buf, std::size_t{h->tag_len}, h->attr_buf, attr_length,
            h->data_buf, length);
}

inline void deliver_attribute_event(Input& in, AttributeHandler handler, std::size_t attr_length)
{
    TokenHandlers* h = in.h;
    in.call(handler, h, h->tag_buf, std::size_t{h->tag_len}, h->attr_buf, attr_length);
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
/// take it with `take` at once.

/// Moves such a run into `buffer` at `n`, as far as `room` allows; the new n.
template <const RunStops& stops>
std::size_t copy_run(Input& in, char* buffer, std::size_t n, std::size_t room)
{
    const unsigned char* from = in.next;
    std::size_t limit = std::min(static_cast<std::size_t>(in.end - from), room - n);
    std::size_t k = scan_run<stops>(from, limit);
    // A short run is copied as 32 bytes, whatever follows it within the
    // room: one fixed-size copy instead of a call.
    if (k <= 32 && limit >= 32) {
        std::memcpy(buffer + n, from, 32);
    } else {
        std::memcpy(buffer + n, from, k);
    }
    in.next = from + k;
    return n + k;
}

/// Reads a run of name bytes into `buffer` at `n`: those past `room` are
/// read and dropped, as a name keeps only so many. The new n.
template <const RunStops& stops>
std::size_t copy_name_run(Input& in, char* buffer, std::size_t n, std::size_t room)
{
    n = copy_run<stops>(in, buffer, n, room);
    if (n == room) {
        const unsigned char* from = in.next;
        auto left = static_cast<std::size_t>(in.end - from);
        in.next = from + scan_run<stops>(from, left);
    }
    return n;
}

/// Delivers the run of text at the cursor straight from the block when it
/// ends there, at a "<", an "&" or a C2, within a chunk's size: its stop byte, read
/// and so behind the cursor, is the NUL during the call and put back after.
/// Says whether it did; `stop` is then that byte. A longer run, or one the
/// block cuts, is copied as any other.
inline bool text_from_block(Input& in, int& stop)
{
    const unsigned char* run = in.next;
    std::size_t limit = std::min(static_cast<std::size_t>(in.end - run), kChunkMax + 1);
    std::size_t k = scan_run<kTextRun>(run, limit);
    if (k == limit) return false;
    auto* at = const_cast<unsigned char*>(run + k);
    stop = *at;
    in.next = at + 1;
    if (k > 0) {
        *at = '\0';
        in.call(in.h->on_text, in.h, reinterpret_cast<const char*>(run), k);
        *at = static_cast<unsigned char>(stop);
    }
    return true;
}

/// Bytes at the end of a full text chunk of `n` bytes that go on to the
/// next chunk instead: a carriage return, whose line feed may follow, or a
/// character the chunk would cut. So a CR LF pair and a soft hyphen are
/// never split between two chunks.
std::size_t chunk_tail(const char* chunk, std::size_t n)
{
    if (chunk[n - 1] == '\r') return 1;
    std::size_t back = 0;
    while (back < 3 && back < n && (static_cast<unsigned char>(chunk[n - 1 - back]) & 0xC0) == 0x80) {
        ++back;
    }
    if (back == n) return 0;
    auto lead = static_cast<unsigned char>(chunk[n - 1 - back]);
    std::size_t announced = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    return back < announced ? back + 1 : 0;
}

/// Delivers a full chunk of text through `handler` but its tail
/// (`chunk_tail`), which then begins the next: the new n. Apart, taking
/// no cursor, so that the loops that call it keep theirs in registers.
__attribute__((noinline)) std::size_t deliver_full_chunk(TokenHandlers* h, DataHandler handler)
{
    std::size_t tail = chunk_tail(h->data_buf, kChunkMax);
    char kept[3];
    std::memcpy(kept, h->data_buf + kChunkMax - tail, tail);
    h->data_buf[kChunkMax - tail] = '\0';
    if (handler != nullptr) handler(h, h->data_buf, kChunkMax - tail);
    std::memcpy(h->data_buf, kept, tail);
    return tail;
}

inline std::size_t deliver_full_text(Input& in, DataHandler handler)
{
    in.store();
    std::size_t tail = deliver_full_chunk(in.h, handler);
    in.load();
    return tail;
}

/// What `text_reference` returns for a reference it delivered, and
/// `text_after_lead` when it has read all it took.
constexpr int kReferenceDone = -2;

/// After a C2 byte in text, which may begin a soft hyphen (U+00AD, C2 AD):
/// a soft hyphen is delivered as a piece of its own, so that a handler
/// can tell it at once. Else the C2 is text, and so is the byte after it,
/// unless it is "<", "&" or the end: that byte is returned, to be read as
/// the text state reads it; `kReferenceDone` when nothing is left to read.
int read_after_lead(Input& in, std::size_t& n)
{
    TokenHandlers* h = in.h;
    for (;;) {
        int c = in.take();
        if (c == 0xAD) {
            if (n > 0) deliver(in, h->on_text, n);
            put(h, 0, 0xC2);
            put(h, 1, 0xAD);
            deliver(in, h->on_text, 2);
            n = 0;
            return kReferenceDone;
        }
        if (n == kChunkMax) n = deliver_full_text(in, h->on_text);
        put(h, n++, 0xC2);
        if (c < 0 || c == '<' || c == '&') return c;
        if (c == 0xC2) continue;
        if (n == kChunkMax) n = deliver_full_text(in, h->on_text);
        put(h, n++, c);
        return kReferenceDone;
    }
}

/// What the text state reads after a C2: the byte to read next, as
/// `read_after_lead` returns it, and the bytes pending.
struct AfterLead {
    int c;
    std::size_t n;
};

/// `read_after_lead` apart, with a cursor of its own: the text state's
/// stays in registers.
__attribute__((noinline)) AfterLead after_lead(TokenHandlers* h, std::size_t n)
{
    Input in(h);
    int c = read_after_lead(in, n);
    in.store();
    return {c, n};
}

inline int text_after_lead(Input& in, std::size_t& n)
{
    in.store();
    AfterLead after = after_lead(in.h, n);
    in.load();
    n = after.n;
    return after.c;
}

/// After "&" in text, with no text pending: collects a reference into the
/// chunk and delivers it at its ";" (`kReferenceDone`). Else it ended
/// unfinished at the byte returned, which is neither "&" nor C2: its `n`
/// bytes stay pending as text. An "&" ending one delivers it as text and
/// starts anew; a C2 is read by `text_after_lead`.
int text_reference(Input& in, std::size_t& n)
{
    TokenHandlers* h = in.h;
    for (;;) {
        put(h, 0, '&');
        n = 1;
        int c = in.take();
        // A full chunk ends it too: a reference is at most a chunk long.
        while (n < kChunkMax && continues_reference(c, n)) {
            put(h, n++, c);
            c = in.take();
        }
        if (n < kChunkMax && c == ';') {
            put(h, n++, c);
            deliver(in, h->on_text_ref, n);
            n = 0;
            return kReferenceDone;
        }
        if (c == 0xC2) c = text_after_lead(in, n);
        if (c != '&') return c;
        deliver(in, h->on_text, n);
    }
}

State text_state(Input& in)
{
    TokenHandlers* h = in.h;
    in.call(h->on_text_start, h);
    std::size_t n = 0;
    for (;;) {
        int c;
        if (!(in.block && n == 0 && in.h->source.own_block && text_from_block(in, c))) {
            if (in.block) n = copy_run<kTextRun>(in, h->data_buf, n, kChunkMax);
            c = in.take();
        }
        if (c >= 0 && c != '<' && c != '&') {
            if (c != 0xC2) {
                if (n == kChunkMax) n = deliver_full_text(in, h->on_text);
                put(h, n++, c);
                continue;
            }
            c = text_after_lead(in, n);
            if (c == kReferenceDone) continue;
        }
        if (c == '&') {
            if (n > 0) deliver(in, h->on_text, n);
            c = text_reference(in, n);
            if (c == kReferenceDone) continue;
            // Ended unfinished: its bytes are text, and `c` is read as text.
            if (c >= 0 && c != '<') {
                if (n == kChunkMax) {
                    deliver(in, h->on_text, n);
                    n = 0;
                }
                put(h, n++, c);
                continue;
            }
        }
        if (n > 0) deliver(in, h->on_text, n);
        in.call(h->on_text_end, h);
        return c < 0 ? State::kDone : State::kMarkup;
    }
}

enum class ValueEnd { kAttributes, kFinishTag };

/// Reads one attribute value, whose first byte `first` has been read, and
/// delivers its chunks. Says whether the attribute state goes on.
ValueEnd read_value(Input& in, std::size_t attr_length, int first)
{
    TokenHandlers* h = in.h;
    h->attr_buf[attr_length] = '\0';
    deliver_attribute_event(in, h->on_attribute_start, attr_length);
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
        if (!in_reference && in.block) {
            n = quote == '"'    ? copy_run<kDoubleQuotedRun>(in, h->data_buf, n, kChunkMax)
                : quote == '\'' ? copy_run<kSingleQuotedRun>(in, h->data_buf, n, kChunkMax)
                                : copy_run<kUnquotedRun>(in, h->data_buf, n, kChunkMax);
        }
        int c = in.take();
        // At the end of input the undelivered bytes and the attribute's end are lost.
        if (c < 0) return ValueEnd::kFinishTag;
        bool ends = quote != 0 ? c == quote : (is_space(c) || c == '>');
        if (ends) {
            deliver_value(in, h->on_attribute, attr_length, n);
            deliver_attribute_event(in, h->on_attribute_end, attr_length);
            return c == '>' ? ValueEnd::kFinishTag : ValueEnd::kAttributes;
        }
        if (in_reference) {
            // The reference began the chunk, so `n` counts its bytes.
            if (n < kChunkMax && continues_reference(c, n)) {
                put(h, n++, c);
                continue;
            }
            in_reference = false;
            if (n < kChunkMax && c == ';') {
                put(h, n++, c);
                deliver_value(in, h->on_attribute_ref, attr_length, n);
                n = 0;
                continue;
            }
            // Ended unfinished: its bytes are value bytes, and `c` is read
            // as a value byte.
        }
        if (c == '&') {
            if (n > 0) deliver_value(in, h->on_attribute, attr_length, n);
            put(h, 0, c);
            n = 1;
            in_reference = true;
            continue;
        }
        if (n == kChunkMax) {
            deliver_value(in, h->on_attribute, attr_length, n);
            n = 0;
        }
        put(h, n++, c);
    }
}

void deliver_valueless(Input& in, std::size_t attr_length)
{
    TokenHandlers* h = in.h;
    h->attr_buf[attr_length] = '\0';
    deliver_attribute_event(in, h->on_attribute_start, attr_length);
    in.call(h->on_attribute, h, h->tag_buf, std::size_t{h->tag_len}, h->attr_buf, attr_length, "",
         std::size_t{0});
    deliver_attribute_event(in, h->on_attribute_end, attr_length);
}

/// The attribute state, after the white space that ended a start tag's name.
/// Returns when the start tag is to be finished (">" or the end of input).
void read_attributes(Input& in)
{
    TokenHandlers* h = in.h;
    std::size_t n = 0;   // name bytes kept in attr_buf
    bool gap = false;    // white space followed the name
    bool equals = false; // "=" was seen
    for (;;) {
        if (n != 0 && !gap && !equals && in.block) {
            n = copy_name_run<kAttributeNameRun>(in, h->attr_buf, n, kNameMax);
        }
        int c = in.take();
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
        } else if (c == '>' || (c == '/' && !equals)) {
            // After "=" a "/" begins the value, as in href=/about.
            valueless = true;
        } else if (equals) {
            if (read_value(in, n, c) == ValueEnd::kFinishTag) return;
            n = 0;
            gap = equals = false;
            continue;
        }
        if (!valueless) {
            if (n < kNameMax) h->attr_buf[n++] = static_cast<char>(c);
            continue;
        }
        deliver_valueless(in, n);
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
State tag_state(Input& in, int c)
{
    TokenHandlers* h = in.h;
    h->self_closing = 0;
    bool end_tag = false;
    if (c == '?') {
        h->self_closing = 1;
    } else if (c == '/') {
        c = in.take();
        if (c < 0) return State::kDone;
        end_tag = true;
    }
    // The first byte is part of the name whatever it is, even ">" or a space.
    h->tag_buf[0] = static_cast<char>(c);
    std::size_t length = 1;
    for (;;) {
        if (in.block) length = copy_name_run<kTagNameRun>(in, h->tag_buf, length, kNameMax);
        c = in.take();
        if (c < 0) {
            h->tag_len = static_cast<std::uint32_t>(length);
            return State::kDone;  // the tag is lost
        }
        if (c == '/') {
            h->self_closing = 1;
            continue;
        }
        if (c == '>' || is_space(c)) break;
        if (length < kNameMax) h->tag_buf[length++] = static_cast<char>(c);
    }
    h->tag_len = static_cast<std::uint32_t>(length);
    h->tag_buf[length] = '\0';

    if (end_tag) {
        bool input_ended = false;
        if (c != '>') {
            do {
                c = in.take();
            } while (c >= 0 && c != '>');
            input_ended = c < 0;
        }
        in.call(h->on_tag_end, h, h->tag_buf, std::size_t{h->tag_len}, h->self_closing != 0);
        empty_tag_buf(h);
        return input_ended ? State::kDone : State::kText;
    }

    in.call(h->on_tag_open, h, h->tag_buf, std::size_t{h->tag_len});
    if (c != '>') read_attributes(in);
    in.call(h->on_tag_open_done, h, h->tag_buf, std::size_t{h->tag_len}, h->self_closing != 0);
    if (h->self_closing != 0) {
        in.call(h->on_tag_end, h, h->tag_buf, std::size_t{h->tag_len}, true);
        empty_tag_buf(h);
    }
    return State::kText;
}

/// After "<!": skipped up to ">", unless it opens a comment or a CDATA section.
State declaration_state(Input& in)
{
    TokenHandlers* h = in.h;
    std::size_t kept = 0;
    for (;;) {
        int c = in.take();
        if (c < 0) return State::kDone;
        if (c == '>') return State::kText;  // quotes are not respected
        if (kept == 8) continue;
        put(h, kept++, c);
        if (kept == 2 && std::memcmp(h->data_buf, "--", 2) == 0) return State::kComment;
        if (kept == 7 && std::memcmp(h->data_buf, "[CDATA[", 7) == 0) return State::kCdata;
    }
}

/// A comment or CDATA section: content up to two `mark` bytes and ">", with
/// each held mark byte delivered on its own.
State marked_section(Input& in, char mark, DataHandler on_data, EventHandler on_end)
{
    TokenHandlers* h = in.h;
    static constexpr char dash[] = "-";
    static constexpr char bracket[] = "]";
    const char* single = mark == '-' ? dash : bracket;
    std::size_t n = 0;
    int held = 0;
    for (;;) {
        if (held == 0 && in.block) {
            n = mark == '-' ? copy_run<kCommentRun>(in, h->data_buf, n, kChunkMax)
                            : copy_run<kCdataRun>(in, h->data_buf, n, kChunkMax);
        }
        int c = in.take();
        if (c < 0) return State::kText;  // chunk and held marks are lost, no end event
        if (c == mark || c == '>') {
            if (n > 0) {
                deliver(in, on_data, n);
                n = 0;
            }
            if (c == mark) {
                if (++held == 3) {
                    in.call(on_data, h, single, std::size_t{1});
                    held = 2;
                }
                continue;
            }
            if (held == 2) {
                in.call(on_end, h);
                return State::kText;
            }
        }
        for (; held > 0; --held) in.call(on_data, h, single, std::size_t{1});
        if (n == kChunkMax) n = deliver_full_text(in, on_data);
        put(h, n++, c);
    }
}

/// A comment or CDATA section: content up to two `mark` bytes and ">", with
/// each held mark byte delivered on its own. Called with the cursor stored:
/// it keeps a cursor of its own, which it stores when it returns.
State marked_section_state(TokenHandlers* h, char mark, DataHandler on_data, EventHandler on_end)
{
    Input in(h);
    State state = marked_section(in, mark, on_data, on_end);
    in.store();
    return state;
}

}  // namespace

// Never inlined into the caller's start and end of a document: the loop's
// registers then depend on what the caller sets up, and each byte paid for
// the reloads (some 1.5% more instructions per page).
__attribute__((noinline)) void parse_document(TokenHandlers* h)
{
    Input in(h);
    // Tests rather than a switch: text and markup alternate, which a jump
    // table's one indirect branch predicts badly.
    State state = State::kText;
    for (;;) {
        if (state == State::kText) state = text_state(in);
        if (state == State::kMarkup) {
            int c = in.take();
            if (c < 0) break;
            state = c == '!' ? declaration_state(in) : tag_state(in, c);
            continue;
        }
        if (state == State::kComment || state == State::kCdata) {
            in.store();
            if (state == State::kComment) {
                if (h->on_comment_start) h->on_comment_start(h);
                state = marked_section_state(h, '-', h->on_comment, h->on_comment_end);
            } else {
                if (h->on_cdata_start) h->on_cdata_start(h);
                state = marked_section_state(h, ']', h->on_cdata, h->on_cdata_end);
            }
            in.load();
        } else if (state == State::kDone) {
            break;
        }
    }
    in.store();
}

int source_read_byte(TokenHandlers* record)
{
    return source_next(record->source);
}

void restart_record(TokenHandlers* h)
{
    empty_tag_buf(h);
    h->self_closing = 0;
    h->attr_buf[0] = '\0';
    h->data_buf[0] = '\0';
    h->raw_text = RawTextReader{};
}
