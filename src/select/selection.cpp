#include "select/selection.h"

SelectionState selection;

void update_selection_on_end()
{
    // TODO(select): no selectors are parsed yet.
}

void update_selection_on_start()
{
    // TODO(select): no selectors are parsed yet.
}
