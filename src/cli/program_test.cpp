#include "cli/program.h"

#include <gtest/gtest.h>

#include "pagetxt.h"

namespace {

// The program makes its renderer in static storage, which must hold it.
TEST(Program, RendererFitsItsStaticStorage)
{
    EXPECT_LE(pagetxt_renderer_size(), kRendererRoom);
}

}  // namespace
