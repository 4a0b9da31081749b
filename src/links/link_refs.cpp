#include "links/link_refs.h"

LinkState links;

void finish_element_link(std::int32_t)
{
    // TODO(links): no targets are collected yet.
}

void collect_element_link()
{
    // TODO(links): no targets are collected yet.
}
