// Writes a document's bytes as pagetxt's input reads them: in the encoding
// it chooses (byte order mark, -c, the declaration, else UTF-8 with other
// bytes as windows-1252), decoded to UTF-8 with its decoders.
//
//   decode_input [-c LABEL] < page.html > page.utf8.html
//
// Built by tools/explain_decoder_digests.sh from the tokenizer's sources.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "tokenizer/decoder.h"
#include "tokenizer/encoding.h"

int main(int argc, char** argv)
{
    const Encoding* given = nullptr;
    if (argc == 3 && std::strcmp(argv[1], "-c") == 0) {
        given = find_encoding(argv[2]);
        if (given == nullptr) {
            std::fprintf(stderr, "decode_input: unknown encoding %s\n", argv[2]);
            return 2;
        }
    }
    std::string bytes;
    char chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0;) bytes.append(chunk, got);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t mark = 0;
    const Encoding* chosen = choose_encoding(data, bytes.size(), given, mark);
    static Decoder decoder;
    decoder_start(decoder, chosen != nullptr ? *chosen : undeclared_encoding());
    const unsigned char* from = data + mark;
    const unsigned char* end = data + bytes.size();
    std::vector<unsigned char> out(65536);
    for (;;) {
        std::size_t made = decode_to_utf8(decoder, from, end, true, out.data(), out.size());
        std::fwrite(out.data(), 1, made, stdout);
        if (made == 0 && from == end) break;
    }
    return 0;
}
