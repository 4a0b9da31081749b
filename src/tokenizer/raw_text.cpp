#include "tokenizer/raw_text.h"

#include "tokenizer/byte_source.h"
#include "tokenizer/scan.h"

namespace {

constexpr char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

void end_raw_text(TokenHandlers* record, RawTextReader& raw_reader)
{
    record->read_byte = raw_reader.raw_saved_reader;
    raw_reader.raw_match = 0;
    raw_reader.raw_in_end_tag = false;
}

}  // namespace

void start_raw_text(TokenHandlers* record, const char* pattern)
{
    RawTextReader& raw_reader = record->raw_text;
    raw_reader.raw_saved_reader = record->read_byte;
    raw_reader.raw_pattern = pattern;
    raw_reader.raw_match = 0;
    raw_reader.raw_in_end_tag = false;
    record->read_byte = raw_text_read;
}

int raw_text_read(TokenHandlers* record)
{
    RawTextReader& reader = record->raw_text;
    // The content is read here up to its end tag, and the byte after that
    // is the one handed on: the content gives no text at all.
    for (;;) {
        // Away from a match only "<" can begin the end tag: the bytes before
        // the next one in the block are passed over at once.
        if (reader.raw_match == 0 && !reader.raw_in_end_tag &&
            reader.raw_saved_reader == source_read_byte) {
            ByteSource& byte_source = record->source;
            auto left = static_cast<std::size_t>(byte_source.end - byte_source.next);
            byte_source.next += scan_run<kRawTextRun>(byte_source.next, left);
        }
        int byte = reader.raw_saved_reader(record);
        if (byte < 0) return -1;
        if (reader.raw_in_end_tag) {
            if (byte != '>') continue;
            end_raw_text(record, reader);
            return record->read_byte(record);
        }
        char wanted = reader.raw_pattern[reader.raw_match];
        if (ascii_lower(static_cast<char>(byte)) == wanted) {
            if (reader.raw_pattern[++reader.raw_match] != '\0') continue;
            end_raw_text(record, reader);
            return record->read_byte(record);
        }
        if (wanted == '>' && (is_white_space(static_cast<unsigned char>(byte)) || byte == '/')) {
            // "</script >", "</script type=x>", "</style/>": the tag ends at its ">".
            reader.raw_in_end_tag = true;
        } else {
            // A "<" that breaks a match may begin the end tag itself.
            reader.raw_match = byte == '<' ? 1 : 0;
        }
    }
}
