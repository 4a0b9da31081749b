#include "document/attribute_capture.h"

#include <algorithm>
#include <cstring>

#include "document/tag_table.h"

namespace {

/// `name` (`length` bytes) equals the lower-case `lower`, ASCII case-insensitively.
bool is_name(const char* name, std::size_t length, const char* lower)
{
    // Callers pass a `lower` of exactly `length` characters, so the index stays inside it. A NUL
    // in `name` meets a letter or hyphen and fails there.
    for (std::size_t i = 0; i < length; ++i) {
        if (ascii_lower(name[i]) != lower[i]) return false;
    }
    return lower[length] == '\0';
}

/// The name of `length` bytes, none of them NUL, that `name` is.
AttributeName name_of_length(const char* name, std::size_t length)
{
    switch (length) {
    case 2: return is_name(name, length, "id") ? AttributeName::kId : AttributeName::kOther;
    case 3:
        if (is_name(name, length, "alt")) return AttributeName::kAlt;
        if (is_name(name, length, "src")) return AttributeName::kSrc;
        return AttributeName::kOther;
    case 4:
        if (is_name(name, length, "data")) return AttributeName::kData;
        if (is_name(name, length, "href")) return AttributeName::kHref;
        if (is_name(name, length, "type")) return AttributeName::kType;
        return AttributeName::kOther;
    case 5:
        if (is_name(name, length, "class")) return AttributeName::kClass;
        if (is_name(name, length, "value")) return AttributeName::kValue;
        if (is_name(name, length, "start")) return AttributeName::kStart;
        return AttributeName::kOther;
    case 6: return is_name(name, length, "hidden") ? AttributeName::kHidden : AttributeName::kOther;
    case 7: return is_name(name, length, "checked") ? AttributeName::kChecked : AttributeName::kOther;
    case 8:
        if (is_name(name, length, "multiple")) return AttributeName::kMultiple;
        return is_name(name, length, "reversed") ? AttributeName::kReversed : AttributeName::kOther;
    case 11:
        return is_name(name, length, "aria-hidden") ? AttributeName::kAriaHidden
                                                    : AttributeName::kOther;
    default: return AttributeName::kOther;
    }
}

AttributeName attribute_name(const char* name, std::size_t length)
{
    // A NUL in a name fails every compare with a name of its length.
    AttributeName found = name_of_length(name, length);
    if (found != AttributeName::kOther) return found;
    // Names compare as strings: a NUL inside one ends it, and what comes
    // before may be a name of interest, none of which is longer than 11.
    std::size_t limit = std::min<std::size_t>(length, 12);
    // The bound of 12 lets index 11 be tested, where a NUL would follow "aria-hidden". For
    // "hidden", NUL, "x" the full 8 bytes are compared with "multiple" and fail; the NUL at index
    // 6 then gives a second lookup of 6 bytes, which finds `kHidden`.
    for (std::size_t kept = 0; kept < limit; ++kept) {
        if (name[kept] == '\0') return name_of_length(name, kept);
    }
    return found;
}

/// Whether some rule reads `attribute` of the current element: ids and
/// classes only selectors do, link targets only the link options (a base's
/// href is the document's base whatever the options).
bool is_read(const AttributeCapture& capture, const OpenElement& element, AttributeName attribute)
{
    switch (attribute) {
    case AttributeName::kClass:
    case AttributeName::kId:
        return capture.read_names;
    case AttributeName::kHref:
        return capture.read_links || element.tag.tag_id == kTagBase;
    case AttributeName::kSrc:
    case AttributeName::kData:
        return capture.read_links;
    case AttributeName::kOther:
        return false;
    case AttributeName::kStart:
    case AttributeName::kReversed:
        return element.tag.tag_id == kTagOl;
    default:
        return true;
    }
}

/// The buffer an attribute's start empties, if any.
TextBuffer* started_buffer(AttributeCapture& capture, CaptureStorage& captured, AttributeName attribute)
{
    switch (attribute) {
    case AttributeName::kAlt: return &captured.attr_alt;
    case AttributeName::kChecked: return &captured.attr_checked;
    case AttributeName::kClass: return capture.class_captured ? nullptr : &captured.attr_class;
    case AttributeName::kData: return &captured.attr_data;
    case AttributeName::kHref: return &captured.attr_href;
    case AttributeName::kId: return capture.id_captured ? nullptr : &captured.attr_id;
    case AttributeName::kSrc: return &captured.attr_src;
    case AttributeName::kType: return &captured.attr_type;
    case AttributeName::kValue: return &captured.attr_value;
    case AttributeName::kStart: return &captured.attr_start;
    default: return nullptr;
    }
}

// The elements whose src is kept. On others, such as script, the buffer is emptied at the
// attribute's start and then stays empty.
bool takes_src(std::int32_t tag_id)
{
    switch (tag_id) {
    case kTagAudio: case kTagEmbed: case kTagFrame: case kTagIframe:
    case kTagImg: case kTagSource: case kTagTrack: case kTagVideo:
        return true;
    default:
        return false;
    }
}

/// The end of a value that passes its limit: `room` more bytes of it are
/// kept, and a character the cut falls in is dropped whole, so that what is
/// shown of a value stays whole UTF-8. The rest of the value is dropped.
__attribute__((noinline)) void cut_value(AttributeCapture& capture, TextBuffer& buffer,
                                         const char* value, std::size_t room)
{
    std::string& bytes = buffer.bytes;
    buffer_append(buffer, value, room);
    capture.value_cut = true;
    if ((static_cast<unsigned char>(value[room]) & 0xC0) != 0x80) return;
    std::size_t end = bytes.size(), back = 0;
    while (back < 3 && back < end && (static_cast<unsigned char>(bytes[end - 1 - back]) & 0xC0) == 0x80) {
        ++back;
    }
    if (back < end && static_cast<unsigned char>(bytes[end - 1 - back]) >= 0xC0) {
        bytes.resize(end - 1 - back);
    }
}

/// Appends to the value being captured, up to `max` bytes in all.
inline void append_capped(AttributeCapture& capture, TextBuffer& buffer, const char* value,
                          std::size_t length, std::size_t max)
{
    if (capture.value_cut) return;
    const std::size_t room = max - buffer.bytes.size();
    if (length <= room) {
        buffer_append(buffer, value, length);
    } else {
        cut_value(capture, buffer, value, room);
    }
}

/// Appends as a string does, up to a NUL; bytes past the room are dropped.
void append_base_href(AttributeCapture& capture, CaptureStorage& captured, const char* value,
                      std::size_t length)
{
    std::size_t held = capture.base_href_length;
    std::size_t count = std::min(strnlen(value, length), kBaseHrefSize - 1 - held);
    std::memcpy(captured.base_href_text + held, value, count);
    capture.base_href_length = held + count;
    captured.base_href_text[held + count] = '\0';
}

}  // namespace

void reset_attribute_capture(AttributeCapture& capture, CaptureStorage& captured)
{
    // Called for every start tag: spelled out, so each is a single store.
    if (!capture.buffers_empty) {
        captured.attr_class.bytes.clear();
        captured.attr_id.bytes.clear();
        captured.attr_type.bytes.clear();
        captured.attr_value.bytes.clear();
        captured.attr_checked.bytes.clear();
        captured.attr_alt.bytes.clear();
        captured.attr_href.bytes.clear();
        captured.attr_src.bytes.clear();
        captured.attr_data.bytes.clear();
        captured.attr_start.bytes.clear();
        capture.buffers_empty = true;
    }
    capture.class_captured = false;
    capture.id_captured = false;
    capture.reversed = false;
    capture.attribute = AttributeName::kOther;
}

void capture_attribute_start(AttributeCapture& capture, CaptureStorage& captured,
                             const OpenElement& element, const char* name, std::size_t name_length)
{
    AttributeName attribute = attribute_name(name, name_length);
    // One that nobody reads is passed over like any unknown name.
    if (!is_read(capture, element, attribute)) attribute = AttributeName::kOther;
    capture.attribute = attribute;
    TextBuffer* buffer = started_buffer(capture, captured, attribute);
    if (buffer == nullptr) return;
    buffer_clear(*buffer);
    capture.value_cut = false;
    capture.buffers_empty = false;
    if (attribute == AttributeName::kHref && element.tag.tag_id == kTagBase) {
        capture.base_href_length = 0;
    }
}

void capture_attribute(AttributeCapture& capture, CaptureStorage& captured, OpenElement& element,
                       const char* value, std::size_t value_length)
{
    AttributeName attribute = capture.attribute;
    if (attribute == AttributeName::kOther) return;
    if (attribute == AttributeName::kAriaHidden || attribute == AttributeName::kHidden) {
        element.tag.layout |= kLayoutHidden;  // whatever the value, "false" included
    }

    auto capture_text = [&capture, value, value_length](TextBuffer& buffer) {
        append_capped(capture, buffer, value, value_length, kAttributeValueMax);
    };
    auto capture_target = [&capture, value, value_length](TextBuffer& buffer) {
        append_capped(capture, buffer, value, value_length, kLinkTargetMax);
    };
    switch (attribute) {
    case AttributeName::kClass:
        if (!capture.class_captured) capture_text(captured.attr_class);
        break;
    case AttributeName::kId:
        if (!capture.id_captured) capture_text(captured.attr_id);
        break;
    case AttributeName::kType: capture_text(captured.attr_type); break;
    case AttributeName::kValue: capture_text(captured.attr_value); break;
    default: break;
    }

    switch (element.tag.tag_id) {
    case kTagBase:
        if (!capture.base_known && attribute == AttributeName::kHref) {
            append_base_href(capture, captured, value, value_length);
        }
        break;
    case kTagA:
        if (attribute == AttributeName::kHref) capture_target(captured.attr_href);
        break;
    case kTagSelect:
        if (attribute == AttributeName::kMultiple) element.tag.layout |= kLayoutMultiple;
        break;
    case kTagObject:
        if (attribute == AttributeName::kData) capture_target(captured.attr_data);
        break;
    case kTagImg:
        if (attribute == AttributeName::kAlt) capture_text(captured.attr_alt);
        break;
    case kTagOl:
        if (attribute == AttributeName::kStart) capture_text(captured.attr_start);
        if (attribute == AttributeName::kReversed) capture.reversed = true;
        break;
    default:
        break;
    }

    if ((element.tag.layout & kLayoutInput) != 0 && attribute == AttributeName::kChecked) {
        capture_text(captured.attr_checked);
    }
    if (attribute == AttributeName::kSrc && takes_src(element.tag.tag_id)) {
        capture_target(captured.attr_src);
    }
}

bool end_kept_attribute(AttributeCapture& capture, CaptureStorage& captured,
                        const OpenElement& element)
{
    AttributeName attribute = capture.attribute;
    if (!capture.class_captured && attribute == AttributeName::kClass) {
        capture.class_captured = true;
    } else if (!capture.id_captured && attribute == AttributeName::kId) {
        capture.id_captured = true;
    }

    if ((element.tag.layout & kLayoutInput) != 0 && attribute == AttributeName::kChecked &&
        captured.attr_checked.bytes.empty()) {
        buffer_append(captured.attr_checked, "checked", 7);
    }
    // No scheme is required of a document's base, unlike -b.
    return !capture.base_known && capture.base_href_length != 0 &&
           element.tag.tag_id == kTagBase && attribute == AttributeName::kHref;
}
