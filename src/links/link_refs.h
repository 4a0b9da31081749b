// Link references: the targets of anchors, images, frames, media and objects,
// numbered in the order they are made, marked in the text, listed after the
// document and exported on descriptor 3.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "links/uri.h"
#include "render/output_stream.h"

/// Descriptor the -x lines go to.
inline constexpr int kExportFd = 3;

/// One reference; which list holds it tells whether it is hidden.
struct LinkRef {
    const char* kind = "";  ///< "link" for an a, else the tag name (static text)
    std::string url;        ///< resolved, control bytes written as %XX
    std::size_t number = 0; ///< position in its own list, from 1
    std::int32_t tag_id = 0;
};

/// A slot of the -d index: a reference and the hash of its url.
struct RefSlot {
    std::size_t hash = 0;
    const LinkRef* ref = nullptr;  ///< none: the slot is free
};

/// The document's base and references. Held in `run_state` (driver/run.h).
struct LinkState {
    ParsedUri base_uri{};      ///< what link targets are resolved against
    bool base_uri_set = false; ///< `base_uri` is usable; never replaced once set
    // Deques: a reference never moves once made, so the index can point at it.
    std::deque<LinkRef> visible_refs;
    std::deque<LinkRef> hidden_refs;
    /// Every reference by the hash of its url, searched and filled only with
    /// -d: open addressing over a power-of-two count of slots, at most half
    /// of them used, so that a look-up costs no division.
    std::vector<RefSlot> ref_index;
    std::size_t ref_index_used = 0;
    OutputStream export_stream{kExportFd};  ///< the -x lines; outlives documents
};

/// No references at the start of a document, and the base given with -b.
void start_links();

/// Whether an option asks for link references: else no link target is read.
bool collecting_links();

/// A start tag is complete and output is not suspended: keeps the resolved
/// target of the current element, or makes a hidden element's reference now.
void collect_element_link();
/// The element at `position`, the current one, is closing: makes its
/// reference and writes its inline marker.
void finish_element_link(std::int32_t position);
/// The one place references are made. With -d an earlier reference of the
/// same url, from either list, is returned instead.
const LinkRef& add_link_ref(const char* url, const char* tag_name, std::int32_t tag_id,
                            bool hidden);
/// The listing on standard output and, with -x, the lines on descriptor 3.
void print_references();
