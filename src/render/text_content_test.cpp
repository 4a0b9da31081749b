/*
 * Checks through in-process runs how text inside a pre element changes the writer's line state and
 * the has_output marks.
 */
#include "render/text_content.h"

#include <gtest/gtest.h>

#include "in_process.h"
#include "driver/run.h"
#include "render/output_writer.h"

namespace {

TEST(TextContent, PreformattedTextEndsTheBlankLineCount)
{
    WriterState& output = test_run.render.output;
    InProcessRun run;
    run.feed("a");
    out_char(test_run.render, '\n');
    out_char(test_run.render, '\n');
    ASSERT_TRUE(output.after_newline);
    ASSERT_EQ(output.newline_run, 1);
    run.feed("<pre>x");
    EXPECT_FALSE(output.after_newline);
    EXPECT_EQ(output.newline_run, 0);
    EXPECT_TRUE(current_element(test_run).has_output);
}

TEST(TextContent, SkippedLineEndIsNoOutput)
{
    InProcessRun run;
    // The line end right after the pre start tag is dropped without marking the pre. The b tag
    // ends the skipping, so the next line end counts as output.
    run.feed("<pre>\n<b>");
    EXPECT_FALSE(test_run.render.stack_storage.elements[1].has_output);
    EXPECT_FALSE(test_run.render.output.skip_leading_space);
    run.feed("\n");
    EXPECT_TRUE(current_element(test_run).has_output);
    EXPECT_EQ(run.finish(), "\n\n");  // the pre's top margin, then the line end
}

}  // namespace
