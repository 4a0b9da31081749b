// URIs split into fixed-size components, and link targets made absolute
// against a base.
#pragma once

#include <cstddef>
#include <string>

/// A URI in seven NUL-terminated components; an empty one is absent. The
/// fields are not zero-filled on construction: `parse_uri` empties every one
/// before it fills any, and every link resolved against a base parses one,
/// which must not cost 3.6 KB of zeroes each time. `ParsedUri{}` is empty.
struct ParsedUri {
    char scheme[48];     ///< with its ":" and, when it follows, "//"
    char userinfo[256];  ///< without the "@"
    char host[256];      ///< an address literal keeps its brackets
    char port[6];        ///< digits only, without the ":"
    char path[1024];
    char query[1024];    ///< without the "?"
    char fragment[1024]; ///< without the "#"
};

/// Bytes of a composed absolute URI, its NUL included.
inline constexpr std::size_t kResolvedMax = 4096;

/// True when `text` begins with scheme characters followed by ":".
bool uri_has_scheme(const char* text);
/// Splits `text` into `uri`: 0, or -1 when a component is over its size or
/// malformed (the record is then partly filled and must not be used).
int parse_uri(const char* text, ParsedUri& uri);
/// `target` (`length` bytes) as a URL is read from an attribute: without
/// its leading and trailing C0 controls and spaces, and without any tab or
/// line end within. `target` itself when that removes nothing, else
/// `cleaned`'s text.
const char* clean_link_target(const char* target, std::size_t length, std::string& cleaned);
/// `target`, cleaned (`clean_link_target`, into `cleaned`), made absolute
/// against `base` and composed in `resolved`; or the cleaned target when it
/// is empty or has a scheme, there is no base (null), the base has no
/// scheme or anything does not fit.
const char* resolve_link_target(const char* target, std::size_t length, const ParsedUri* base,
                                char (&resolved)[kResolvedMax], std::string& cleaned);
