#include "links/uri.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

bool is_scheme_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

/// The number of scheme characters at the start of `text`.
std::size_t scheme_chars(const char* text)
{
    std::size_t count = 0;
    while (is_scheme_char(text[count])) ++count;
    return count;
}

/// Copies `length` bytes of `from` into `field` with a NUL; false when they
/// do not fit.
template <std::size_t Size>
bool copy_field(char (&field)[Size], const char* from, std::size_t length)
{
    if (length >= Size) return false;
    std::memcpy(field, from, length);
    field[length] = '\0';
    return true;
}

/// An empty port is allowed; any other must read in full as 1..65535.
bool valid_port(const char* port)
{
    if (port[0] == '\0') return true;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(port, &end, 10);
    // strtol skips leading white space and a sign but stops at any other
    // byte, so a text that is not a number leaves `end` short of the NUL.
    return errno == 0 && *end == '\0' && value >= 1 && value <= 65535;
}

/// Adds `piece` to the URI composed in `resolved`; false when the result
/// would no longer fit with its NUL.
bool append(char (&resolved)[kResolvedMax], std::size_t& length, const char* piece)
{
    const std::size_t piece_length = std::strlen(piece);
    if (piece_length >= kResolvedMax - length) return false;
    std::memcpy(resolved + length, piece, piece_length + 1);
    length += piece_length;
    return true;
}

}  // namespace

bool uri_has_scheme(const char* text)
{
    const std::size_t count = scheme_chars(text);
    return count > 0 && text[count] == ':';
}

int parse_uri(const char* text, ParsedUri& uri)
{
    // Emptied, not zeroed (see `ParsedUri`): nothing reads past a field's NUL.
    for (char* field : {uri.scheme, uri.userinfo, uri.host, uri.port, uri.path, uri.query,
                        uri.fragment}) {
        field[0] = '\0';
    }
    const char* rest = text;
    bool authority = false;
    if (rest[0] == '/' && rest[1] == '/') {
        rest += 2;
        authority = true;
    } else if (uri_has_scheme(text)) {
        std::size_t length = scheme_chars(text) + 1;
        if (text[length] == '/' && text[length + 1] == '/') {
            length += 2;
            authority = true;
        }
        if (!copy_field(uri.scheme, text, length)) return -1;
        rest += length;
    }

    if (authority) {
        const std::size_t before_at = std::strcspn(rest, "@/?#");
        if (rest[before_at] == '@') {
            if (!copy_field(uri.userinfo, rest, before_at)) return -1;
            rest += before_at + 1;
        }
        std::size_t host_length = 0;
        if (rest[0] == '[') {
            const char* close = std::strchr(rest, ']');
            // An address literal needs at least two bytes between its brackets.
            if (close == nullptr || close - rest < 3) return -1;
            host_length = static_cast<std::size_t>(close - rest) + 1;
        } else {
            host_length = std::strcspn(rest, ":/?#");
        }
        if (!copy_field(uri.host, rest, host_length)) return -1;
        rest += host_length;
        if (rest[0] == ':') {
            ++rest;
            const std::size_t port_length = std::strcspn(rest, "/?#");
            if (!copy_field(uri.port, rest, port_length) || !valid_port(uri.port)) return -1;
            rest += port_length;
        }
    }

    const std::size_t path_length = std::strcspn(rest, "?#");
    if (!copy_field(uri.path, rest, path_length)) return -1;
    rest += path_length;
    if (rest[0] == '?') {
        ++rest;
        const std::size_t query_length = std::strcspn(rest, "#");
        if (!copy_field(uri.query, rest, query_length)) return -1;
        rest += query_length;
    }
    // The fragment runs to the end, later "#" bytes included.
    if (rest[0] == '#' && !copy_field(uri.fragment, rest + 1, std::strlen(rest + 1))) return -1;
    return 0;
}

namespace {

/// Whether a tab, line feed or carriage return is among the `size` bytes at `text`.
bool has_tab_or_line_end(const char* text, std::size_t size)
{
#if defined(__x86_64__)
    // Sixteen bytes at a time, the last sixteen overlapping those before:
    // nothing is read past the end.
    if (size >= 16) {
        const auto hits = [](const char* at) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            __m128i found = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')),
                                                      _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
            return _mm_movemask_epi8(found) != 0;
        };
        for (std::size_t i = 0; i + 16 <= size; i += 16) {
            if (hits(text + i)) return true;
        }
        return hits(text + size - 16);
    }
#endif
    for (std::size_t i = 0; i < size; ++i) {
        if (text[i] == '\t' || text[i] == '\n' || text[i] == '\r') return true;
    }
    return false;
}

}  // namespace

const char* clean_link_target(const char* target, std::size_t size, std::string& cleaned)
{
    const auto edge = [](char byte) { return static_cast<unsigned char>(byte) <= 0x20; };
    if (size == 0 || (!edge(target[0]) && !edge(target[size - 1]) && !has_tab_or_line_end(target, size))) {
        return target;
    }
    std::size_t begin = 0;
    std::size_t end = size;
    while (begin < end && edge(target[begin])) ++begin;
    while (end > begin && edge(target[end - 1])) --end;
    cleaned.clear();
    for (std::size_t i = begin; i < end; ++i) {
        const char byte = target[i];
        if (byte != '\t' && byte != '\n' && byte != '\r') cleaned += byte;
    }
    return cleaned.c_str();
}

const char* resolve_link_target(const char* target, std::size_t target_length, const ParsedUri* base_uri,
                                char (&resolved)[kResolvedMax], std::string& cleaned)
{
    target = clean_link_target(target, target_length, cleaned);
    // Nothing is left: no reference, not the base's own URL.
    if (target[0] == '\0') return target;
    if (uri_has_scheme(target) || base_uri == nullptr) return target;
    const ParsedUri& base = *base_uri;
    // A base without a scheme cannot make anything absolute.
    if (base.scheme[0] == '\0') return target;
    ParsedUri relative;
    if (parse_uri(target, relative) != 0) return target;

    const char* userinfo = relative.userinfo;
    const char* host = relative.host;
    const char* port = relative.port;
    const char* path = relative.path;
    const char* query = relative.query;
    char joined[sizeof(ParsedUri::path)];
    if (relative.host[0] == '\0') {
        userinfo = base.userinfo;
        host = base.host;
        port = base.port;
        if (relative.path[0] == '\0') {
            path = base.path;
        } else if (relative.path[0] != '/') {
            // Relative to the base's directory; dot segments stay as written.
            const bool lead_slash = base.host[0] != '\0' && base.path[0] != '/';
            const char* last_slash = std::strrchr(base.path, '/');
            const std::size_t directory_length =
                last_slash == nullptr ? 0 : static_cast<std::size_t>(last_slash - base.path) + 1;
            const std::size_t relative_length = std::strlen(relative.path);
            // A joined path over the path limit leaves the target as written.
            if ((lead_slash ? 1 : 0) + directory_length + relative_length >= sizeof(joined)) return target;
            char* at = joined;
            if (lead_slash) *at++ = '/';
            std::memcpy(at, base.path, directory_length);
            std::memcpy(at + directory_length, relative.path, relative_length + 1);
            path = joined;
        }
        // A target that is only a fragment keeps the base's query.
        if (relative.path[0] == '\0' && relative.query[0] == '\0') query = base.query;
    }

    // The field limits keep a composed URI well below the buffer today; the
    // check guards the fixed buffer should they grow.
    std::size_t length = 0;
    const auto add = [&resolved, &length](const char* piece) { return append(resolved, length, piece); };
    const bool fits = add(base.scheme) && add(userinfo) && add(userinfo[0] != '\0' ? "@" : "") &&
                      add(host) && add(port[0] != '\0' ? ":" : "") && add(port) &&
                      add(host[0] != '\0' && path[0] != '\0' && path[0] != '/' ? "/" : "") &&
                      add(path) && add(query[0] != '\0' ? "?" : "") && add(query) &&
                      add(relative.fragment[0] != '\0' ? "#" : "") && add(relative.fragment);
    return fits ? resolved : target;
}
