#include "links/link_refs.h"

#include <array>
#include <charconv>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include "tokenizer/tokenizer.h"

bool collecting_links(const LinkSettings& settings)
{
    return settings.list_links || settings.show_link_numbers || settings.show_link_urls ||
           settings.export_links;
}

namespace {

constexpr bool is_control(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7F;
}

/// Bytes of the character at `at` (NUL-terminated) that a displayed target
/// shows as "%XX", or 0: a control (C0, DEL, C1), a bidirectional control
/// (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) or a zero-width
/// character (U+200B-U+200D, U+2060-U+2064, U+FEFF), which would drive the
/// terminal, reorder the target or hide part of what it points to.
std::size_t hidden_length(const unsigned char* at)
{
    if (is_control(at[0])) return 1;
    if (at[0] == 0xC2) return at[1] >= 0x80 && at[1] <= 0x9F ? 2 : 0;
    if (at[0] == 0xD8) return at[1] == 0x9C ? 2 : 0;
    if (at[0] == 0xEF) return at[1] == 0xBB && at[2] == 0xBF ? 3 : 0;
    if (at[0] != 0xE2) return 0;
    if (at[1] == 0x80) {
        unsigned c = at[2];
        return (c >= 0x8B && c <= 0x8F) || (c >= 0xAA && c <= 0xAE) ? 3 : 0;
    }
    if (at[1] == 0x81) {
        unsigned c = at[2];
        return (c >= 0xA0 && c <= 0xA4) || (c >= 0xA6 && c <= 0xA9) ? 3 : 0;
    }
    return 0;
}

/// The first byte of `url` that `hidden_length` counts, or its NUL.
const char* first_control(const char* url)
{
    const std::size_t length = std::strlen(url);
    std::size_t at = 0;
    // Eight bytes at a time while none is a control.
    for (; length - at >= 8; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, url + at, 8);
        // Any byte past ASCII is looked at one by one.
        if (word_controls(word) != 0 || (word & 0x8080808080808080ULL) != 0) break;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(url);
    while (at < length && hidden_length(bytes + at) == 0) ++at;
    return url + at;
}

/// `url`, whose first byte to hide is at `first`, with the bytes of every
/// character `hidden_length` counts written as "%XX": a target must not
/// break the descriptor-3 records, reach the terminal as an escape
/// sequence, or show other than what it points to.
std::string safe_url(const char* url, const char* first)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string safe(url, static_cast<std::size_t>(first - url));
    safe.reserve(std::strlen(first) + safe.size() + 16);
    for (const char* at = first; *at != '\0';) {
        std::size_t hidden = hidden_length(reinterpret_cast<const unsigned char*>(at));
        if (hidden == 0) {
            safe += *at++;
            continue;
        }
        for (; hidden > 0; --hidden, ++at) {
            const auto byte = static_cast<unsigned char>(*at);
            safe += '%';
            safe += hex[byte >> 4];
            safe += hex[byte & 0xF];
        }
    }
    return safe;
}

/// Slots of the -d index to begin with.
constexpr std::size_t kRefIndexStart = 64;

/// A slot of the -d index: the position of a reference in its list and the
/// top bits of its url's hash.
constexpr int kSlotHiddenBit = 40;
constexpr int kSlotHashShift = 41;
constexpr std::uint64_t kSlotPositionMask = (std::uint64_t{1} << kSlotHiddenBit) - 1;

std::string_view url_of(const LinkRef& ref)
{
    return {ref.url, ref.url_length};
}

const char* kind_of(std::int32_t tag_id)
{
    return tag_id == kTagA ? "link" : tag_table[static_cast<std::size_t>(tag_id - 1)].name;
}

std::size_t hash_of(std::string_view url)
{
    return std::hash<std::string_view>{}(url);
}

const LinkRef& slot_ref(const Links& links, std::uint64_t slot)
{
    const LinkStorage& refs = links.storage;
    const std::deque<LinkRef>& list =
        (slot >> kSlotHiddenBit & 1) != 0 ? refs.hidden_refs : refs.visible_refs;
    return list[static_cast<std::size_t>((slot & kSlotPositionMask) - 1)];
}

LinkView view_of(const LinkRef& ref, std::size_t number, bool hidden)
{
    return {number, ref.tag_id, hidden, url_of(ref), kind_of(ref.tag_id)};
}

/// The slot of the reference whose url is `key`, or the free slot where it
/// would go.
std::uint64_t& index_slot(Links& links, std::string_view key, std::size_t hash)
{
    std::vector<std::uint64_t>& slots = links.storage.ref_index;
    const std::size_t mask = slots.size() - 1;
    const std::uint64_t tag = static_cast<std::uint64_t>(hash) >> kSlotHashShift;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        std::uint64_t& slot = slots[at];
        if (slot == 0 || ((slot >> kSlotHashShift) == tag && url_of(slot_ref(links, slot)) == key)) {
            return slot;
        }
    }
}

/// Adds the reference at `position` of its list to the -d index, doubling
/// the slots first when half are used. The document's first reference
/// empties the slots an earlier one left.
void index_ref(Links& links, std::string_view url, std::size_t hash, std::size_t position,
               bool hidden)
{
    LinkState& state = links.document;
    std::vector<std::uint64_t>& slots = links.storage.ref_index;
    if (!state.ref_index_ready) {
        slots.assign(kRefIndexStart, 0);
        state.ref_index_ready = true;
    }
    if (2 * (state.ref_index_used + 1) > slots.size()) {
        // The slots keep no whole hash: each url is hashed again.
        std::vector<std::uint64_t> old(2 * slots.size());
        old.swap(slots);
        for (std::uint64_t slot : old) {
            if (slot != 0) {
                std::string_view key = url_of(slot_ref(links, slot));
                index_slot(links, key, hash_of(key)) = slot;
            }
        }
    }
    index_slot(links, url, hash) = (position + 1) |
                                 (std::uint64_t{hidden} << kSlotHiddenBit) |
                                 (static_cast<std::uint64_t>(hash) >> kSlotHashShift << kSlotHashShift);
    ++state.ref_index_used;
}

/// A copy of `url` among the kept ones: in the block being filled, or a
/// block of its own when it is long.
const char* store_url(UrlArena& arena, std::string_view url)
{
    if (url.size() > kUrlSharedMax) {
        arena.own.push_back(std::make_unique_for_overwrite<char[]>(url.size()));
        std::memcpy(arena.own.back().get(), url.data(), url.size());
        return arena.own.back().get();
    }
    if (arena.blocks.empty() || kUrlBlockSize - arena.used < url.size()) {
        if (!arena.blocks.empty()) ++arena.block;
        if (arena.block == arena.blocks.size()) {
            arena.blocks.push_back(std::make_unique_for_overwrite<char[]>(kUrlBlockSize));
        }
        arena.used = 0;
    }
    char* at = arena.blocks[arena.block].get() + arena.used;
    std::memcpy(at, url.data(), url.size());
    arena.used += url.size();
    return at;
}

/// " %zu. %s (%s)\n" for each reference of `list`.
void list_refs(RenderState& render, const std::deque<LinkRef>& list, std::size_t count)
{
    const auto last = list.begin() + static_cast<std::ptrdiff_t>(count);
    std::size_t number = 0;
    for (auto at = list.begin(); at != last; ++at) {
        const LinkRef& ref = *at;
        std::array<char, 24> digits{};
        auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), ++number);
        (void)error;  // 24 bytes hold every 64-bit value
        write_after_text(render, " ");
        write_after_text(render, {digits.data(), static_cast<std::size_t>(end - digits.data())});
        write_after_text(render, ". ");
        write_after_text(render, url_of(ref));
        write_after_text(render, " (");
        write_after_text(render, kind_of(ref.tag_id));
        write_after_text(render, ")\n");
    }
}

/// Resolves the current element's link target and keeps it, or makes a
/// hidden element's reference now. Apart from `collect_element_link`, whose
/// test every start tag takes: its 4 KB buffer would stop that from being
/// inlined.
__attribute__((noinline)) void keep_link_target(Links& links, const TextBuffer& target,
                                                const ElementStack& stack, StackStorage& slots)
{
    char composed[kResolvedMax];  // written before it is read: no zeroes per link
    const char* resolved = resolve_link_target(target.bytes.c_str(), target.bytes.size(),
                                               links.document.base, composed,
                                               links.storage.cleaned_target);
    if (resolved[0] == '\0') return;

    const OpenElement& element = current_element(stack);
    if ((element.tag.layout & kLayoutHidden) != 0) {
        add_link_ref(links, resolved, element.tag.tag_id, true);
        return;
    }
    // A visible reference is made when its element closes. Only counted,
    // it shows no more than its marker's room: no more is held.
    TextBuffer& slot = slots.link_targets[static_cast<std::size_t>(stack.top)];
    std::size_t length = std::strlen(resolved);
    if (!links.document.keep && length > kShownTargetMax) {
        // Past the room, so that the marker's cut falls where it would, and
        // at a character's start, so that its escaping is the same.
        length = kShownTargetMax;
        while (length < std::strlen(resolved) &&
               (static_cast<unsigned char>(resolved[length]) & 0xC0) == 0x80) {
            ++length;
        }
    }
    // Assigned, not appended: a target held while its element stays open
    // takes its length, not the next power of two.
    slot.bytes.assign(resolved, length);
}

}  // namespace

void start_links(Links& links)
{
    const LinkSettings& settings = links.settings;
    LinkState& state = links.document;
    state.base = settings.base_uri;
    // Without the listing and -d nothing asks for a reference once it is
    // marked: a page of links costs no memory for them.
    state.keep = settings.list_links || settings.export_links || settings.unique_links;
    if (state.keep) {
        UrlArena& urls = links.storage.urls;
        urls.block = 0;
        urls.used = 0;
        urls.own.clear();
    }
}

bool set_document_base(Links& links, const char* text)
{
    ParsedUri& base = links.storage.document_base;
    if (parse_uri(text, base) != 0) return false;
    links.document.base = &base;
    return true;
}

void collect_element_link(Links& links, const CaptureStorage& captured, const ElementStack& stack,
                          StackStorage& slots)
{
    if (!collecting_links(links.settings)) return;
    const TextBuffer* target = nullptr;
    for (const TextBuffer* attribute :
         {&captured.attr_src, &captured.attr_href, &captured.attr_data}) {
        if (!attribute->bytes.empty()) {
            target = attribute;
            break;
        }
    }
    if (target != nullptr) keep_link_target(links, *target, stack, slots);
}

void finish_element_link(Links& links, RenderState& render, std::int32_t position)
{
    const LinkSettings& settings = links.settings;
    const WriterState& output = render.output;
    const OpenElement& element = element_at(render, position);
    if ((element.tag.layout & kLayoutHidden) != 0) return;
    const TextBuffer& slot = render.stack_storage.link_targets[static_cast<std::size_t>(position)];
    if (slot.bytes.empty()) return;

    const LinkView ref = add_link_ref(links, slot.bytes.c_str(), element.tag.tag_id, false);
    if (!settings.show_link_numbers && !settings.show_link_urls) return;
    flush_reflow_line(render);
    apply_style(render, output.current_style | kStyleReverse);
    if (settings.show_link_numbers) {
        out_char(render, '[');
        out_decimal(render, ref.number);
        out_char(render, ']');
    }
    if (settings.show_link_urls) {
        // An earlier reference under -d may be of another kind: it is the one shown.
        if (ref.tag_id == kTagA) {
            out_format(render, "[%.*s]", static_cast<int>(ref.url.size()), ref.url.data());
        } else {
            out_format(render, "[%s: %.*s]", ref.kind, static_cast<int>(ref.url.size()),
                       ref.url.data());
        }
    }
    apply_style(render, output.current_style & ~kStyleReverse);
    flush_reflow_line(render);
    end_own_text(render);
}

LinkView add_link_ref(Links& links, const char* url, std::int32_t tag_id, bool hidden)
{
    const LinkSettings& settings = links.settings;
    LinkState& state = links.document;
    LinkStorage& refs = links.storage;
    // Nearly every target has no control byte: it is looked up as it
    // stands, and a string made only for one that has.
    const char* first = first_control(url);
    const bool clean = *first == '\0';
    std::string safe = clean ? std::string() : safe_url(url, first);
    std::string_view key =
        clean ? std::string_view(url, static_cast<std::size_t>(first - url)) : std::string_view(safe);
    const std::size_t hash = settings.unique_links ? hash_of(key) : 0;
    if (settings.unique_links && state.ref_index_ready) {
        std::uint64_t slot = index_slot(links, key, hash);
        if (slot != 0) {
            return view_of(slot_ref(links, slot), slot & kSlotPositionMask,
                           (slot >> kSlotHiddenBit & 1) != 0);
        }
    }
    std::size_t& count = hidden ? state.hidden_count : state.visible_count;
    const std::size_t number = ++count;
    if (!state.keep) {
        if (!clean) {
            refs.shown_url = std::move(safe);
            key = refs.shown_url;
        }
        return {number, tag_id, hidden, key, kind_of(tag_id)};
    }
    std::deque<LinkRef>& list = hidden ? refs.hidden_refs : refs.visible_refs;
    // An earlier document's entry is written over, every field of it.
    LinkRef& ref = number <= list.size() ? list[number - 1] : list.emplace_back();
    ref.url = store_url(refs.urls, key);
    ref.url_length = static_cast<std::uint32_t>(key.size());
    ref.tag_id = tag_id;
    if (settings.unique_links) index_ref(links, url_of(ref), hash, number - 1, hidden);
    return view_of(ref, number, hidden);
}

bool references_listed(const Links& links)
{
    const LinkSettings& settings = links.settings;
    const LinkState& state = links.document;
    if (!settings.list_links && !(settings.export_links && settings.list_exported)) return false;
    return state.visible_count != 0 || state.hidden_count != 0;
}

void export_references(Links& links, RenderState& render)
{
    const LinkState& state = links.document;
    const LinkStorage& refs = links.storage;
    const ReferenceTarget& target = links.target;
    if (!links.settings.export_links || target.sink == nullptr) return;
    if (state.visible_count == 0 && state.hidden_count == 0) return;
    // The text so far goes first, so that the references joined to the
    // text read in the order written.
    flush_text(render);
    for (std::size_t i = 0; i < state.visible_count; ++i) {
        target.sink(target.context, kind_of(refs.visible_refs[i].tag_id),
                    url_of(refs.visible_refs[i]), false);
    }
    for (std::size_t i = 0; i < state.hidden_count; ++i) {
        target.sink(target.context, kind_of(refs.hidden_refs[i].tag_id),
                    url_of(refs.hidden_refs[i]), true);
    }
}

void list_references(Links& links, RenderState& render)
{
    const LinkState& state = links.document;
    const LinkStorage& refs = links.storage;
    write_after_text(render, "\nReferences\n\n");
    list_refs(render, refs.visible_refs, state.visible_count);
    if (state.hidden_count == 0) return;
    write_after_text(render, "\n\nHidden references\n\n");
    list_refs(render, refs.hidden_refs, state.hidden_count);
}
