#include "driver/run.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "document/element_stack.h"
#include "in_process.h"

namespace {

TEST(Run, NothingOfOneRunReachesTheNext)
{
    const std::string html = "<ul><li><a href=p>x</a> <b>y</b><pre>z\n</pre>";
    InProcessRun fresh;
    fresh.feed(html);
    const std::string expected = fresh.finish();
    {
        // Left unfinished: elements open, a style on, a word pending, a base
        // and references held, output suspended, the script reader in place.
        InProcessRun busy(
            {"-a", "-d", "-i", "-x", "-r", "-w", "9", "-b", "s://h/", "-s", "td", "-u", "i"});
        busy.feed("<base href=s://d/><table><tr><td><b><a href=q>" + std::string(3000, 'w') +
                  "</a><i><img src=m></i><script>x");
    }
    InProcessRun again;
    again.feed(html);
    EXPECT_EQ(again.finish(), expected);
    EXPECT_EQ(again.fd3, "");
}

TEST(Run, NothingOfOneDocumentReachesTheNext)
{
    // Documents of one run reuse the storage of the one before: what it left
    // there must not be read as the next one's.
    const std::vector<std::string> options{"-a", "-d", "-i", "-x", "-r", "-w", "9", "-u", "i,.c"};
    const std::string html =
        "<ul><li><a href=q>x</a> <img> <a href=p class=d>y</a><input value=w><pre>z\n</pre>";
    InProcessRun fresh(options);
    fresh.feed(html);
    const std::string expected = fresh.finish();
    const std::string expected_fd3 = fresh.fd3;

    InProcessRun run(options);
    // Cut short with a base, references, a word pending, elements open and
    // the last start tag's attributes captured.
    run.feed("<base href=s://d/><table><tr><td><b><a href=q class=c id=e>" + std::string(3000, 'w') +
             "</a><i><img src=m alt=old></i><script>x</script><input type=checkbox checked " +
             "value=v class=c id=e alt=x href=r src=s>v");
    abandon_document_output(test_run);
    const std::size_t written = run.written().size();
    const std::size_t exported = run.fd3.size();
    start_document(test_run);
    run.feed(html);
    EXPECT_EQ(run.finish().substr(written), expected);
    EXPECT_EQ(run.fd3.substr(exported), expected_fd3);
}

}  // namespace
