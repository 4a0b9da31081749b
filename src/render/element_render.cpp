#include "render/element_render.h"

void element_end_layout(const TagInfo&)
{
    // TODO(render): line end, bottom margin and closing bracket.
}
