#include "select/selection.h"

SelectionState selection;

void update_selection_on_end()
{
    // TODO(select): no selectors are parsed yet.
}
