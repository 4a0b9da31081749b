#include "document/attribute_capture.h"

#include <algorithm>
#include <cstring>

#include "document/tag_table.h"
#include "driver/run.h"
#include "links/link_refs.h"
#include "links/uri.h"
#include "select/selection.h"
#include "tokenizer/char_ref.h"

namespace {

/// `name` (`length` bytes) equals the lower-case `lower`, ASCII case-insensitively.
bool is_name(const char* name, std::size_t length, const char* lower)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (ascii_lower(name[i]) != lower[i]) return false;
    }
    return lower[length] == '\0';
}

/// The name of `length` bytes, none of them NUL, that `name` is.
AttributeName name_of_length(const char* name, std::size_t length)
{
    switch (length) {
    case 2: return is_name(name, length, "id") ? AttributeName::Id : AttributeName::Other;
    case 3:
        if (is_name(name, length, "alt")) return AttributeName::Alt;
        if (is_name(name, length, "src")) return AttributeName::Src;
        return AttributeName::Other;
    case 4:
        if (is_name(name, length, "data")) return AttributeName::Data;
        if (is_name(name, length, "href")) return AttributeName::Href;
        if (is_name(name, length, "type")) return AttributeName::Type;
        return AttributeName::Other;
    case 5:
        if (is_name(name, length, "class")) return AttributeName::Class;
        if (is_name(name, length, "value")) return AttributeName::Value;
        return AttributeName::Other;
    case 6: return is_name(name, length, "hidden") ? AttributeName::Hidden : AttributeName::Other;
    case 7: return is_name(name, length, "checked") ? AttributeName::Checked : AttributeName::Other;
    case 8:
        return is_name(name, length, "multiple") ? AttributeName::Multiple : AttributeName::Other;
    case 11:
        return is_name(name, length, "aria-hidden") ? AttributeName::AriaHidden
                                                    : AttributeName::Other;
    default: return AttributeName::Other;
    }
}

AttributeName attribute_name(const char* name, std::size_t length)
{
    // A NUL in a name fails every compare with a name of its length.
    AttributeName found = name_of_length(name, length);
    if (found != AttributeName::Other) return found;
    // Names compare as strings: a NUL inside one ends it, and what comes
    // before may be a name of interest, none of which is longer than 11.
    std::size_t limit = std::min<std::size_t>(length, 12);
    for (std::size_t kept = 0; kept < limit; ++kept) {
        if (name[kept] == '\0') return name_of_length(name, kept);
    }
    return found;
}

/// Whether some rule reads `attribute` of the current element: ids and
/// classes only selectors do, link targets only the link options (a base's
/// href is the document's base whatever the options).
bool is_read(AttributeName attribute)
{
    switch (attribute) {
    case AttributeName::Class:
    case AttributeName::Id:
        return run_state.selection.selectors_active;
    case AttributeName::Href:
        return collecting_links() || current_element().tag.tag_id == TagBase;
    case AttributeName::Src:
    case AttributeName::Data:
        return collecting_links();
    case AttributeName::Other:
        return false;
    default:
        return true;
    }
}

/// The buffer an attribute's start empties, if any.
TextBuffer* started_buffer(AttributeName attribute)
{
    AttributeCapture& capture = run_state.capture;
    switch (attribute) {
    case AttributeName::Alt: return &capture.attr_alt;
    case AttributeName::Checked: return &capture.attr_checked;
    case AttributeName::Class: return capture.class_captured ? nullptr : &capture.attr_class;
    case AttributeName::Data: return &capture.attr_data;
    case AttributeName::Href: return &capture.attr_href;
    case AttributeName::Id: return capture.id_captured ? nullptr : &capture.attr_id;
    case AttributeName::Src: return &capture.attr_src;
    case AttributeName::Type: return &capture.attr_type;
    case AttributeName::Value: return &capture.attr_value;
    default: return nullptr;
    }
}

bool takes_src(std::int32_t tag_id)
{
    switch (tag_id) {
    case TagAudio: case TagEmbed: case TagFrame: case TagIframe:
    case TagImg: case TagSource: case TagTrack: case TagVideo:
        return true;
    default:
        return false;
    }
}

/// Appends as a string does, up to a NUL; bytes past the room are dropped.
void append_base_href(const char* value, std::size_t length)
{
    AttributeCapture& capture = run_state.capture;
    std::size_t held = strnlen(capture.base_href_text, BaseHrefSize - 1);
    std::size_t count = std::min(strnlen(value, length), BaseHrefSize - 1 - held);
    std::memcpy(capture.base_href_text + held, value, count);
    capture.base_href_text[held + count] = '\0';
}

}  // namespace

void reset_attribute_capture()
{
    AttributeCapture& capture = run_state.capture;
    // Called for every start tag: spelled out, so each is a single store.
    if (capture.buffers_used) {
        capture.attr_class.bytes.clear();
        capture.attr_id.bytes.clear();
        capture.attr_type.bytes.clear();
        capture.attr_value.bytes.clear();
        capture.attr_checked.bytes.clear();
        capture.attr_alt.bytes.clear();
        capture.attr_href.bytes.clear();
        capture.attr_src.bytes.clear();
        capture.attr_data.bytes.clear();
        capture.buffers_used = false;
    }
    capture.class_captured = false;
    capture.id_captured = false;
    capture.attribute = AttributeName::Other;
}

void start_attribute_capture()
{
    reset_attribute_capture();
    run_state.capture.base_href_text[0] = '\0';  // read only up to its NUL
}

void on_attribute_start(TokenHandlers*, const char*, std::size_t, const char* name,
                        std::size_t name_length)
{
    AttributeCapture& capture = run_state.capture;
    AttributeName attribute = attribute_name(name, name_length);
    // One that nobody reads is passed over like any unknown name.
    if (!is_read(attribute)) attribute = AttributeName::Other;
    capture.attribute = attribute;
    TextBuffer* buffer = started_buffer(attribute);
    if (buffer == nullptr) return;
    buffer_clear(*buffer);
    capture.buffers_used = true;
    if (attribute == AttributeName::Href && current_element().tag.tag_id == TagBase) {
        capture.base_href_text[0] = '\0';
    }
}

void on_attribute(TokenHandlers*, const char*, std::size_t, const char*, std::size_t,
                  const char* value, std::size_t value_length)
{
    AttributeCapture& capture = run_state.capture;
    AttributeName attribute = capture.attribute;
    if (attribute == AttributeName::Other) return;
    OpenElement& element = current_element();
    if (attribute == AttributeName::AriaHidden || attribute == AttributeName::Hidden) {
        element.tag.layout |= LayoutHidden;  // whatever the value, "false" included
    }

    switch (attribute) {
    case AttributeName::Class:
        if (!capture.class_captured) buffer_append(capture.attr_class, value, value_length);
        break;
    case AttributeName::Id:
        if (!capture.id_captured) buffer_append(capture.attr_id, value, value_length);
        break;
    case AttributeName::Type: buffer_append(capture.attr_type, value, value_length); break;
    case AttributeName::Value: buffer_append(capture.attr_value, value, value_length); break;
    default: break;
    }

    switch (element.tag.tag_id) {
    case TagBase:
        if (!run_state.links.base_uri_set && attribute == AttributeName::Href) {
            append_base_href(value, value_length);
        }
        break;
    case TagA:
        if (attribute == AttributeName::Href) buffer_append(capture.attr_href, value, value_length);
        break;
    case TagSelect:
        if (attribute == AttributeName::Multiple) element.tag.layout |= LayoutMultiple;
        break;
    case TagObject:
        if (attribute == AttributeName::Data) buffer_append(capture.attr_data, value, value_length);
        break;
    case TagImg:
        if (attribute == AttributeName::Alt) buffer_append(capture.attr_alt, value, value_length);
        break;
    default:
        break;
    }

    if ((element.tag.layout & LayoutInput) != 0 && attribute == AttributeName::Checked) {
        buffer_append(capture.attr_checked, value, value_length);
    }
    if (attribute == AttributeName::Src && takes_src(element.tag.tag_id)) {
        buffer_append(capture.attr_src, value, value_length);
    }
}

void on_attribute_ref(TokenHandlers* record, const char* tag, std::size_t tag_length,
                      const char* name, std::size_t name_length, const char* reference,
                      std::size_t reference_length)
{
    if (run_state.capture.attribute == AttributeName::Other) return;
    char decoded[16];
    int count = decode_char_ref(reference, decoded, sizeof decoded);
    if (count > 0) {
        on_attribute(record, tag, tag_length, name, name_length, decoded,
                     static_cast<std::size_t>(count));
    } else {
        on_attribute(record, tag, tag_length, name, name_length, reference, reference_length);
    }
}

void on_attribute_end(TokenHandlers*, const char*, std::size_t, const char*, std::size_t)
{
    AttributeCapture& capture = run_state.capture;
    LinkState& links = run_state.links;
    AttributeName attribute = capture.attribute;
    if (attribute == AttributeName::Other) return;
    if (!capture.class_captured && attribute == AttributeName::Class) {
        capture.class_captured = true;
    } else if (!capture.id_captured && attribute == AttributeName::Id) {
        capture.id_captured = true;
    }

    const OpenElement& element = current_element();
    // No scheme is required of a document's base, unlike -b.
    if (!links.base_uri_set && capture.base_href_text[0] != '\0' &&
        element.tag.tag_id == TagBase && attribute == AttributeName::Href) {
        links.base_uri_set = parse_uri(capture.base_href_text, links.base_uri) == 0;
    }

    if ((element.tag.layout & LayoutInput) != 0 && attribute == AttributeName::Checked &&
        capture.attr_checked.bytes.empty()) {
        buffer_append(capture.attr_checked, "checked", 7);
    }
}
