// Finding where a run of ordinary bytes ends: the first byte that one kind
// of run stops at. Vector instructions look at 16 or 32 bytes at a time
// where the processor has them; the byte-table loop is the reference the
// others are held to, and does the tails.
#pragma once

#include <array>
#include <cstddef>

/// The bytes that end one kind of run: `count` exact bytes, and white space
/// too when `space` is set.
struct RunStops {
    unsigned char bytes[5] = {};
    int count = 0;
    bool space = false;
};

/// Text: a tag or a reference begins.
inline constexpr RunStops TextRun{{'<', '&'}, 2, false};
/// Quoted values: the closing quote or a reference.
inline constexpr RunStops DoubleQuotedRun{{'"', '&'}, 2, false};
inline constexpr RunStops SingleQuotedRun{{'\'', '&'}, 2, false};
/// Unquoted values end at white space or ">"; a reference interrupts them.
inline constexpr RunStops UnquotedRun{{'>', '&'}, 2, true};
/// Tag names end at white space or ">"; "/" is dropped from them.
inline constexpr RunStops TagNameRun{{'/', '>'}, 2, true};
/// Attribute names: each of these bytes has a rule of its own.
inline constexpr RunStops AttributeNameRun{{'?', '=', '>', '/'}, 4, true};
/// Comments and CDATA: a byte of the closing mark, or the ">" after it.
inline constexpr RunStops CommentRun{{'-', '>'}, 2, false};
inline constexpr RunStops CdataRun{{']', '>'}, 2, false};
/// Script and style content: only "<" can begin the end tag.
inline constexpr RunStops RawTextRun{{'<'}, 1, false};

/// The offset of the first byte of `from[0, length)` that `stops` names, or
/// `length` when there is none. The fastest way this processor has.
template <const RunStops& stops>
std::size_t scan_run(const unsigned char* from, std::size_t length);

/// One way of scanning, by name; `scan` is null where this build or this
/// processor lacks it.
struct ScanWay {
    const char* name;
    std::size_t (*scan)(const unsigned char* from, std::size_t length);
};

/// Every way, the byte-table loop first: for the tests that hold the others
/// to it.
template <const RunStops& stops>
std::array<ScanWay, 4> scan_ways();
