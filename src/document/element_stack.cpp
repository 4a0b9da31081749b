#include "document/element_stack.h"

ElementStack element_stack;

void create_element_stack()
{
    element_stack.elements.assign(StackGrowth, OpenElement{});
    element_stack.link_targets.assign(StackGrowth, TextBuffer{});
    element_stack.capacity = StackGrowth;
    element_stack.top = 0;
}
