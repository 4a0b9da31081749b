#include "links/link_refs.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>

#include "document/attribute_capture.h"
#include "document/element_stack.h"
#include "driver/fatal.h"
#include "driver/settings.h"
#include "render/output_writer.h"
#include "select/selection.h"

LinkState links;

bool collecting_links()
{
    return settings.list_links || settings.show_link_numbers || settings.show_link_urls ||
           settings.export_links;
}

namespace {

/// `url` with every control byte written as "%XX": a target must not break
/// the descriptor-3 records or reach the terminal as an escape sequence.
std::string safe_url(const char* url)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::size_t length = std::strlen(url);
    const char* first = url;
    while (*first != '\0' && static_cast<unsigned char>(*first) >= 0x20 && *first != 0x7F) ++first;
    // Nearly every target has no control byte: it is taken whole.
    if (*first == '\0') return std::string(url, length);
    std::string safe(url, static_cast<std::size_t>(first - url));
    safe.reserve(length + 16);
    for (const char* at = first; *at != '\0'; ++at) {
        const auto byte = static_cast<unsigned char>(*at);
        if (byte < 0x20 || byte == 0x7F) {
            safe += '%';
            safe += hex[byte >> 4];
            safe += hex[byte & 0xF];
        } else {
            safe += *at;
        }
    }
    return safe;
}

/// " %zu. %s (%s)\n" for each reference of `list`.
void list_refs(const std::deque<LinkRef>& list)
{
    for (const LinkRef& ref : list) {
        std::array<char, 24> number{};
        auto [end, error] = std::to_chars(number.data(), number.data() + number.size(), ref.number);
        (void)error;  // 24 bytes hold every 64-bit value
        stream_put(output.stream, ' ');
        stream_write(output.stream, number.data(), static_cast<std::size_t>(end - number.data()));
        stream_puts(output.stream, ". ");
        stream_puts(output.stream, ref.url);
        stream_puts(output.stream, " (");
        stream_puts(output.stream, ref.kind);
        stream_puts(output.stream, ")\n");
    }
}

/// Descriptor 3 is optional: not open, or a reader that has gone, loses the
/// lines quietly. Any other failure is the caller's to know of.
void export_failed(OutputStream&, int error)
{
    if (error != EBADF && error != EPIPE) report_error(error, "descriptor 3");
}

/// "%s\t%s\n" for each reference, visible ones first. A reader that has gone
/// loses the lines but must not end the run before the listing is out.
void export_refs()
{
    // The text so far goes first, so that descriptor 3 joined to standard
    // output reads in the order written.
    stream_flush(output.stream);
    struct sigaction ignore = {}, saved = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved);
    OutputStream& stream = links.export_stream;
    stream.on_error = export_failed;
    for (const std::deque<LinkRef>* list : {&links.visible_refs, &links.hidden_refs}) {
        for (const LinkRef& ref : *list) {
            stream_puts(stream, ref.kind);
            stream_put(stream, '\t');
            stream_puts(stream, ref.url);
            stream_put(stream, '\n');
        }
    }
    stream_flush(stream);
    sigaction(SIGPIPE, &saved, nullptr);
}

}  // namespace

void start_links()
{
    links.base_uri = settings.base_uri;
    links.base_uri_set = settings.base_uri_set;
    links.resolved[0] = '\0';
    links.ref_index.clear();
    links.visible_refs.clear();
    links.hidden_refs.clear();
}

void collect_element_link()
{
    if (!collecting_links()) return;
    const TextBuffer* target = nullptr;
    for (const TextBuffer* attribute : {&capture.attr_src, &capture.attr_href, &capture.attr_data}) {
        if (!attribute->bytes.empty()) {
            target = attribute;
            break;
        }
    }
    if (target == nullptr) return;
    const char* resolved = resolve_link_target(target->bytes.c_str());
    if (resolved[0] == '\0') return;

    const OpenElement& element = current_element();
    if ((element.tag.layout & LayoutHidden) != 0) {
        add_link_ref(resolved, element.tag.name, element.tag.tag_id, true);
        return;
    }
    // A visible reference is made when its element closes.
    TextBuffer& slot = element_stack.link_targets[static_cast<std::size_t>(element_stack.top)];
    buffer_clear(slot);
    buffer_append(slot, resolved, std::strlen(resolved));
}

void finish_element_link(std::int32_t position)
{
    if (selection.awaiting_selection) return;
    const OpenElement& element = element_at(position);
    if ((element.tag.layout & LayoutHidden) != 0) return;
    const TextBuffer& slot = element_stack.link_targets[static_cast<std::size_t>(position)];
    if (slot.bytes.empty()) return;

    const LinkRef& ref = add_link_ref(slot.bytes.c_str(), element.tag.name, element.tag.tag_id, false);
    if (!settings.show_link_numbers && !settings.show_link_urls) return;
    flush_reflow_line();
    apply_style(output.current_style | StyleReverse);
    if (settings.show_link_numbers) {
        out_char('[');
        out_decimal(ref.number);
        out_char(']');
    }
    if (settings.show_link_urls) {
        // An earlier reference under -d may be of another kind: it is the one shown.
        if (ref.tag_id == TagA) {
            out_format("[%s]", ref.url.c_str());
        } else {
            out_format("[%s: %s]", ref.kind, ref.url.c_str());
        }
    }
    apply_style(output.current_style & ~StyleReverse);
    flush_reflow_line();
}

const LinkRef& add_link_ref(const char* url, const char* tag_name, std::int32_t tag_id,
                            bool hidden)
{
    std::string safe = safe_url(url);
    if (settings.unique_links) {
        auto found = links.ref_index.find(safe);
        if (found != links.ref_index.end()) return *found->second;
    }
    std::deque<LinkRef>& list = hidden ? links.hidden_refs : links.visible_refs;
    LinkRef& ref = list.emplace_back();
    ref.number = list.size();
    ref.url = std::move(safe);
    ref.kind = tag_id == TagA ? "link" : tag_name;
    ref.tag_id = tag_id;
    if (settings.unique_links) links.ref_index.emplace(ref.url, &ref);
    return ref;
}

void print_references()
{
    if (!settings.list_links && !settings.export_links) return;
    if (links.visible_refs.empty() && links.hidden_refs.empty()) return;
    if (settings.export_links) export_refs();
    stream_puts(output.stream, "\nReferences\n\n");
    list_refs(links.visible_refs);
    if (links.hidden_refs.empty()) return;
    stream_puts(output.stream, "\n\nHidden references\n\n");
    list_refs(links.hidden_refs);
}
