// Link references: the targets of anchors, images, frames, media and objects,
// numbered in the order they are made, marked in the text, listed after the
// document and exported on descriptor 3.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/attribute_capture.h"
#include "document/element_stack.h"
#include "links/uri.h"
#include "render/output_writer.h"

/// Takes the -x references: each one's kind, url and whether it is hidden,
/// visible ones first.
using ReferenceSink = void (*)(void* context, const char* kind, std::string_view url, bool hidden);
struct ReferenceTarget {
    ReferenceSink sink = nullptr;
    void* context = nullptr;
};

/// One reference kept for the listing, descriptor 3 or -d: its url's bytes
/// lie in `LinkStorage::urls`. Which list holds it tells whether it is
/// hidden, its position there its number, its tag its kind.
struct LinkRef {
    const char* url = nullptr;  ///< resolved, control bytes written as %XX; no NUL
    std::uint32_t url_length = 0;
    std::int32_t tag_id = 0;
};

/// A reference as its marker and the listing show it; valid until the next
/// reference is made.
struct LinkView {
    std::size_t number = 0;  ///< position in its own list, from 1
    std::int32_t tag_id = 0;
    bool hidden = false;
    std::string_view url;
    const char* kind = "";   ///< "link" for an a, else the tag name (static text)
};

/// Bytes of the kept references' urls, back to back in blocks that never
/// move, so that a reference points at its url and costs no string of its
/// own: its url's bytes and 16 more.
struct UrlArena {
    std::vector<std::unique_ptr<char[]>> blocks;  ///< `kUrlBlockSize` bytes each
    std::size_t block = 0;  ///< the block being filled, when there are any
    std::size_t used = 0;   ///< bytes of it in use
    /// Urls longer than `kUrlSharedMax`, each in a block of its own.
    std::vector<std::unique_ptr<char[]>> own;
};

/// Bytes of a block of urls, and the longest url put in one: a longer one
/// gets its own, so that no block is left more than that much unused.
inline constexpr std::size_t kUrlBlockSize = 65536;
inline constexpr std::size_t kUrlSharedMax = 1024;

/// What the references read of the options, copied in as each document starts.
struct LinkSettings {
    const ParsedUri* base_uri = nullptr;  ///< -b: every document's base, over its own
    bool unique_links = false;            ///< -d
    bool show_link_numbers = false;       ///< -i
    bool show_link_urls = false;          ///< -I
    bool list_links = false;              ///< -l
    bool export_links = false;            ///< -x
    /// -x lists the references as -l does, unless a library caller takes
    /// them as data alone.
    bool list_exported = true;
};

/// The document's base and how many references it has: value-initialised
/// as each document starts.
struct LinkState {
    /// What link targets are resolved against: the -b base, or the
    /// document's own; null for none. Never replaced once set.
    const ParsedUri* base = nullptr;
    std::size_t visible_count = 0;  ///< references made, kept or not
    std::size_t hidden_count = 0;
    /// The references and their urls are kept, for the listing and
    /// descriptor 3 (-l, -x) or to be found again (-d); else only counted.
    bool keep = false;
    /// The -d index has been emptied for this document.
    bool ref_index_ready = false;
    std::size_t ref_index_used = 0;
};

/// The references' storage, kept from document to document: only the first
/// `visible_count` and `hidden_count` entries are this document's when they
/// are kept, and a reference made writes over an earlier document's entry.
struct LinkStorage {
    ParsedUri document_base;  ///< a base element's href; read only through `LinkState::base`
    std::deque<LinkRef> visible_refs;
    std::deque<LinkRef> hidden_refs;
    UrlArena urls;
    /// Every kept reference by the hash of its url, searched and filled only
    /// with -d: open addressing over a power-of-two count of slots, at most
    /// half of them used, so that a look-up costs no division. A slot is 0
    /// when free, else the reference's position + 1 in bits 0 to 39, bit 40
    /// set for a hidden one, and the hash's top 23 bits above.
    std::vector<std::uint64_t> ref_index;
    /// The last reference's url with its control bytes escaped, when it had
    /// any and is not kept.
    std::string shown_url;
    /// A link target without its stray white space, when it had any.
    std::string cleaned_target;
};

/// The references' state; only the functions below change it.
struct Links {
    LinkState document;   ///< this document's
    LinkSettings settings;
    ReferenceTarget target;  ///< takes the -x references
    LinkStorage storage;
};

/// Bytes of a link target kept while its element is open when the
/// references are only counted (-i, -I without -l, -x and -d): the -I
/// marker shows no more of it.
inline constexpr std::size_t kShownTargetMax = 256;

/// The base given with -b, at the start of a document.
void start_links(Links& links);

/// Whether the options ask for link references: else no link target is read.
bool collecting_links(const LinkSettings& settings);

/// A base element's href, `text` (NUL-terminated), becomes the document's
/// base; false when it does not parse.
bool set_document_base(Links& links, const char* text);

/// A start tag is complete and output is not suspended: keeps the resolved
/// target (from `captured`) of the current element, or makes a hidden
/// element's reference now.
void collect_element_link(Links& links, const CaptureStorage& captured, const ElementStack& stack,
                          StackStorage& slots);
/// The element at `position`, the current one, is closing and output is not
/// suspended: makes its reference and writes its inline marker.
void finish_element_link(Links& links, RenderState& render, std::int32_t position);
/// The one place references are made. With -d an earlier reference of the
/// same url, from either list, is returned instead.
/// `url` is NUL-terminated.
LinkView add_link_ref(Links& links, const char* url, std::int32_t tag_id, bool hidden);

/// Whether the document ends with a listing (-l, or -x as it lists, and a
/// reference).
bool references_listed(const Links& links);
/// With -x, each reference to `links.target`, after the text so far has
/// gone out of `render`'s stream.
void export_references(Links& links, RenderState& render);
/// The listing after the document's text.
void list_references(Links& links, RenderState& render);
