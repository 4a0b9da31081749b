// Link references: the targets of anchors, images, frames, media and objects.
#pragma once

#include <cstdint>

#include "links/uri.h"

struct LinkState {
    ParsedUri base_uri;        ///< what link targets are resolved against
    bool base_uri_set = false; ///< `base_uri` is usable; never replaced once set
    char resolved[ResolvedMax] = {};  ///< the last target `resolve_link_target` composed
};

extern LinkState links;

/// A start tag is complete: keeps the resolved target of the current element.
void collect_element_link();
/// Makes the reference of the element closing at `position` and writes its
/// inline marker.
void finish_element_link(std::int32_t position);
