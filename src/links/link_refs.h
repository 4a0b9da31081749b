// Link references: the targets of anchors, images, frames, media and objects.
#pragma once

#include <cstdint>

/// Makes the reference of the element closing at `position` and writes its
/// inline marker.
void finish_element_link(std::int32_t position);
