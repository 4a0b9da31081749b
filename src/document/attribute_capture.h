// The few attributes the renderer uses, captured from the start tag being
// read. Its element is the current one while the attributes arrive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "document/element_stack.h"
#include "tokenizer/tokenizer.h"


/// Room for a document base's href, its NUL included; longer text is cut.
inline constexpr std::size_t kBaseHrefSize = 4096;

/// Bytes kept of a captured value that is shown or compared (alt, value,
/// type, checked, class, id): far more than any real page's, and a bound on
/// memory whatever the input. The rest of a longer value is dropped.
inline constexpr std::size_t kAttributeValueMax = 64 * 1024;
/// Bytes kept of a link target (href, src, data): room for the images that
/// real pages inline as data: URIs.
inline constexpr std::size_t kLinkTargetMax = 1024 * 1024;

/// The attribute names the renderer acts on.
enum class AttributeName : std::uint8_t {
    kOther, kAlt, kAriaHidden, kChecked, kClass, kData, kHidden, kHref, kId, kMultiple, kSrc, kType, kValue,
    kStart, kReversed,
};

/// Where the capture of the start tag being read stands. Part of the
/// document's state (driver/run.h).
struct AttributeCapture {
    /// The attribute being read, named once at its start: its value chunks
    /// and its end carry the same name.
    AttributeName attribute = AttributeName::kOther;
    bool class_captured = false;  ///< the first "class" has ended: later ones are ignored
    bool id_captured = false;
    bool reversed = false;  ///< an ol has "reversed"
    /// The attribute being read has reached its limit: its later bytes are dropped.
    bool value_cut = false;
    /// No buffer has been started since the last reset, so all are empty, as
    /// on most start tags, whose attributes no rule reads. False at the start
    /// of a document: what an earlier one left is emptied at its first tag.
    bool buffers_empty = false;
    /// Bytes of `CaptureStorage::base_href_text` a base element's href has
    /// filled; kept past its tag until a base is set.
    std::size_t base_href_length = 0;
    // Set when a document starts, from what the layers above read.
    bool read_names = false;  ///< selectors read ids and classes
    bool read_links = false;  ///< the link options read link targets
    bool base_known = false;  ///< the document has a base: a base element's href is not read
};

/// The captured values, kept from document to document: every start tag
/// empties the buffers before its attributes are read, and
/// `base_href_text` is read only up to `base_href_length`.
struct CaptureStorage {
    TextBuffer attr_class;    ///< the first "class"
    TextBuffer attr_id;       ///< the first "id"
    TextBuffer attr_type;     ///< the last "type"
    TextBuffer attr_value;    ///< the last "value"
    TextBuffer attr_checked;  ///< of a form input; "checked" when bare or empty
    TextBuffer attr_alt;      ///< of an img
    TextBuffer attr_href;     ///< of an a
    TextBuffer attr_src;      ///< of media, frames and img
    TextBuffer attr_data;     ///< of an object
    TextBuffer attr_start;    ///< of an ol
    char base_href_text[kBaseHrefSize];  ///< NUL-terminated at `base_href_length`
};

/// Forgets the previous start tag's attributes; a base's href stays.
void reset_attribute_capture(AttributeCapture& capture, CaptureStorage& captured);

/// An attribute of the current element `element` begins (its name), a
/// chunk of its value comes (NUL-terminated at `length`, character
/// references decoded), and it ends. Ending, true when it was a base
/// element's href that makes the document's base
/// (`CaptureStorage::base_href_text`), which the caller parses.
void capture_attribute_start(AttributeCapture& capture, CaptureStorage& captured,
                             const OpenElement& element, const char* name, std::size_t length);
void capture_attribute(AttributeCapture& capture, CaptureStorage& captured, OpenElement& element,
                       const char* value, std::size_t length);
/// Only for an attribute that is kept: most are not, and cost the caller a test.
bool end_kept_attribute(AttributeCapture& capture, CaptureStorage& captured,
                        const OpenElement& element);
