// End-to-end cases for a reader of standard output that goes away early, as
// in `pagetxt < big.html | head -c 100`: the run must end there, quietly,
// through the default action of SIGPIPE, or, where the parent has the
// signal ignored, as a write error. A reader that is only slow, behind a
// pipe the parent made non-blocking, gets every byte.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

/// A generous guard against a run that never ends, not a timing assertion.
constexpr int kGuardSeconds = 30;

struct ClosedReaderRun {
    std::string out;  ///< what the reader took before it went
    std::string err;
    int status = -1;  ///< exit status, or -1 when a signal ended the run
    int signal = 0;
    bool guard_expired = false;
    long long input_read = -1;  ///< bytes of standard input the run consumed
};

/// Waits up to the deadline for `fd` to be readable; false when it passed.
bool wait_readable(int fd, std::time_t deadline)
{
    for (;;) {
        std::time_t left = deadline - std::time(nullptr);
        if (left <= 0) return false;
        pollfd p = {fd, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left) * 1000);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

/// Pipes for the standard output and standard error of a run.
void make_pipes(int out[2], int err[2])
{
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        std::abort();
    }
}

/// Starts the binary with `in` on standard input, the write ends of `out`
/// and `err` on standard output and standard error, no descriptor 3, and
/// SIGPIPE ignored or in its default disposition; closes those write ends
/// here. The child's process id.
pid_t start_pagetxt(int in, int out[2], int err[2], bool sigpipe_ignored)
{
    pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        std::abort();
    }
    if (child == 0) {
        dup2(in, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(3);
        signal(SIGPIPE, sigpipe_ignored ? SIG_IGN : SIG_DFL);
        char argv0[] = "pagetxt";
        char* argv[] = {argv0, nullptr};
        execv(PAGETXT_BINARY, argv);
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    return child;
}

/// Waits for `child` and records how it ended in `run`.
void wait_for(pid_t child, ClosedReaderRun& run)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
}

/// Runs the binary with `input` as a file on standard input and a pipe on
/// standard output whose reader takes `keep` bytes and then closes its end;
/// SIGPIPE as the parent left it, ignored or in its default disposition.
ClosedReaderRun run_with_closing_reader(const std::string& input, std::size_t keep,
                                        bool sigpipe_ignored = false)
{
    int in = input_file(input);
    int out[2], err[2];
    make_pipes(out, err);
    pid_t child = start_pagetxt(in, out, err, sigpipe_ignored);

    ClosedReaderRun run;
    std::time_t deadline = std::time(nullptr) + kGuardSeconds;
    char block[4096];
    while (run.out.size() < keep && wait_readable(out[0], deadline)) {
        ssize_t got = read(out[0], block, std::min(sizeof block, keep - run.out.size()));
        if (got <= 0) break;
        run.out.append(block, static_cast<std::size_t>(got));
    }
    close(out[0]);
    // Standard error reaches its end when the run does.
    for (;;) {
        if (!wait_readable(err[0], deadline)) {
            run.guard_expired = true;
            kill(child, SIGKILL);
            break;
        }
        ssize_t got = read(err[0], block, sizeof block);
        if (got == 0 || (got < 0 && errno != EINTR)) break;
        if (got > 0) run.err.append(block, static_cast<std::size_t>(got));
    }
    close(err[0]);
    wait_for(child, run);
    run.input_read = lseek(in, 0, SEEK_CUR);
    close(in);
    return run;
}

TEST(ClosedOutput, EndsThroughSigpipe)
{
    const std::string paragraph =
        "<p>Some <b>bold</b> text and <a href=x>a link</a> in a paragraph that goes on "
        "for a while, so that every line is long enough.</p>\n";
    // About 8 MB, so that the run writes far more than a pipe holds.
    const std::string page = repeat(paragraph, 64 * 1024);
    const std::string start = run_pagetxt({}, repeat(paragraph, 3)).out;
    const struct {
        const char* name;
        std::size_t keep;
    } cases[] = {
        {"after the reader took 100 bytes", 100},
        {"with the reader gone before any byte", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClosedReaderRun run = run_with_closing_reader(page, c.keep);
        ASSERT_FALSE(run.guard_expired) << "still running after " << kGuardSeconds << " s";
        EXPECT_EQ(run.signal, SIGPIPE);
        EXPECT_EQ(run.status, -1);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, start.substr(0, c.keep));
        // It stopped there rather than after rendering the whole document.
        EXPECT_LT(run.input_read, static_cast<long long>(page.size() / 2));
    }
}

TEST(ClosedOutput, WithSigpipeIgnoredIsAWriteError)
{
    const std::string page = repeat("<p>A paragraph of text that goes on for a while.</p>\n", 200000);
    ClosedReaderRun run = run_with_closing_reader(page, 100, true);
    ASSERT_FALSE(run.guard_expired) << "still running after " << kGuardSeconds << " s";
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "pagetxt: write error: " + std::string(std::strerror(EPIPE)) + "\n");
    EXPECT_LT(run.input_read, static_cast<long long>(page.size() / 2));
}

/// Runs the binary with `input` on standard input and a small non-blocking
/// pipe on standard output, read to its end by a reader that lets it fill
/// first, so that writes meet a full pipe.
ClosedReaderRun run_with_nonblocking_output(const std::string& input)
{
    int in = input_file(input);
    int out[2], err[2];
    make_pipes(out, err);
    fcntl(out[1], F_SETPIPE_SZ, 4096);
    fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK);
    pid_t child = start_pagetxt(in, out, err, false);

    ClosedReaderRun run;
    std::time_t deadline = std::time(nullptr) + kGuardSeconds;
    usleep(100 * 1000);
    char block[4096];
    int open_ends = 2;
    while (open_ends > 0) {
        std::time_t left = deadline - std::time(nullptr);
        if (left <= 0) {
            run.guard_expired = true;
            kill(child, SIGKILL);
            break;
        }
        pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        if (poll(p, 2, static_cast<int>(left) * 1000) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (p[i].fd < 0 || p[i].revents == 0) continue;
            ssize_t got = read(p[i].fd, block, sizeof block);
            if (got > 0) {
                (i == 0 ? run.out : run.err).append(block, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(i == 0 ? out[0] : err[0]);
                (i == 0 ? out[0] : err[0]) = -1;
                --open_ends;
            }
        }
    }
    if (out[0] >= 0) close(out[0]);
    if (err[0] >= 0) close(err[0]);
    wait_for(child, run);
    close(in);
    return run;
}

TEST(SlowOutput, NonBlockingPipeGetsEveryByte)
{
    const std::string page = repeat("<p>Some <b>bold</b> text in a paragraph.</p>\n", 20000);
    const std::string expected = run_pagetxt({}, page).out;
    ClosedReaderRun run = run_with_nonblocking_output(page);
    ASSERT_FALSE(run.guard_expired) << "still running after " << kGuardSeconds << " s";
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.size(), expected.size());
    EXPECT_TRUE(run.out == expected);
}

}  // namespace
