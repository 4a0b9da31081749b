// What each kind of element writes at its start and end.
#pragma once

#include "document/tag_table.h"

/// The end of an element laid out by `tag`: its line end and bottom margin.
void element_end_layout(const TagInfo& tag);
