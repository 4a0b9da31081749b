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

struct RunState;  // driver/run.h
struct Settings;  // driver/settings.h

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

/// The document's base and how many references it has. Part of the
/// document's state (driver/run.h).
struct LinkState {
    /// What link targets are resolved against: the -b base, or the
    /// document's own; null for none. Never replaced once set.
    const ParsedUri* base = nullptr;
    std::size_t visible_count = 0;  ///< of `LinkStorage::visible_refs`
    std::size_t hidden_count = 0;   ///< of `LinkStorage::hidden_refs`
    /// The -d index has been emptied for this document.
    bool ref_index_ready = false;
    std::size_t ref_index_used = 0;
};

/// The references' storage, kept from document to document: only the first
/// `visible_count` and `hidden_count` entries are this document's, and a
/// reference made writes over an earlier document's entry.
struct LinkStorage {
    ParsedUri document_base;  ///< a base element's href; read only through `LinkState::base`
    // Deques: a reference never moves once made, so the index can point at it.
    std::deque<LinkRef> visible_refs;
    std::deque<LinkRef> hidden_refs;
    /// Every reference by the hash of its url, searched and filled only with
    /// -d: open addressing over a power-of-two count of slots, at most half
    /// of them used, so that a look-up costs no division.
    std::vector<RefSlot> ref_index;
};

/// The base given with -b, at the start of a document.
void start_links(RunState& run);

/// Whether an option asks for link references: else no link target is read.
bool collecting_links(const Settings& settings);

/// A start tag is complete and output is not suspended: keeps the resolved
/// target of the current element, or makes a hidden element's reference now.
void collect_element_link(RunState& run);
/// The element at `position`, the current one, is closing: makes its
/// reference and writes its inline marker.
void finish_element_link(RunState& run, std::int32_t position);
/// The one place references are made. With -d an earlier reference of the
/// same url, from either list, is returned instead.
const LinkRef& add_link_ref(RunState& run, const char* url, const char* tag_name,
                            std::int32_t tag_id, bool hidden);
/// The listing on standard output and, with -x, the lines on descriptor 3.
void print_references(RunState& run);
