/*
 * Runs a program in a forked child with descriptors 0 to 3 wired to pipes, files or nothing, and
 * gathers its output and exit state for GoogleTest checks. The parent feeds input and drains the
 * outputs in one poll loop, so neither side can block the other, then reaps the child. Failures
 * while preparing a run in the parent abort the test process. Around this sit helpers for
 * temporary files, expected text, line differences and character encodings.
 */
#include "harness.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// An end stays -1 when no pipe was made, which the caller later uses to tell piped input from a
// file.
struct Pipe {
    int read_end = -1;
    int write_end = -1;
};

Pipe make_pipe()
{
    int fds[2];
    // Close-on-exec drops the surplus ends when the child execs. Otherwise it would hold the write
    // end of its own stdin and never see end of file.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        std::abort();
    }
    return {fds[0], fds[1]};
}

/// dup2 that also works when `fd` already is `target` (keeping it open across exec).
void move_to(int fd, int target)
{
    if (fd == target) {
        // dup2 onto the same number changes nothing, so the close-on-exec flag has to be cleared
        // by hand.
        fcntl(fd, F_SETFD, 0);
    } else {
        dup2(fd, target);
    }
}

/// `path` opened for writing, or the test run ends.
int open_for_writing(const std::string& path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(path.c_str());
        std::abort();
    }
    return fd;
}

// Runs in the child between fork and exec. Exit status 126 means a setup step failed, 127 that
// execv did.
[[noreturn]] void exec_child(char* const* argv, const RunOptions& options, int stdin_fd,
                             Pipe out, Pipe err, Pipe fd3)
{
    move_to(stdin_fd, 0);
    move_to(err.write_end, 2);
    if (options.stdout_closed) {
        close(1);
    } else if (!options.stdout_path.empty()) {
        move_to(open_for_writing(options.stdout_path), 1);
    } else {
        move_to(out.write_end, 1);
    }
    // Comes after descriptor 1 is settled, so stderr follows stdout into a file as well as into
    // the pipe.
    if (options.stderr_into_stdout) dup2(1, 2);
    if (options.fd3_into_stdout) {
        dup2(1, 3);
    } else if (!options.fd3_path.empty()) {
        move_to(open_for_writing(options.fd3_path), 3);
    } else if (!options.fd3_read_path.empty()) {
        int fd = open(options.fd3_read_path.c_str(), O_RDONLY);
        if (fd < 0) _exit(126);
        move_to(fd, 3);
    } else if (options.open_fd3) {
        move_to(fd3.write_end, 3);
    } else {
        close(3);
    }
    // An ignored signal stays ignored across exec, and the parent ignores SIGPIPE, so the default
    // is restored here.
    signal(SIGPIPE, SIG_DFL);
    // The output paths above were opened relative to the old directory; a relative binary path is
    // resolved in the new one.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    // Set last, so the limit cannot hinder the opens and dup2 calls above.
    if (options.open_files_limit > 0) {
        const auto limit = static_cast<rlim_t>(options.open_files_limit);
        const rlimit files{limit, limit};
        if (setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(126);
    }
    execv(options.binary.c_str(), argv);
    // Unlike exit, this neither runs the parent's exit handlers nor flushes its copied stdio
    // buffers.
    _exit(127);
}

}  // namespace

// Returns a descriptor, owned by the caller, on a nameless temporary file holding the input.
int input_file(const std::string& input)
{
    char path[] = "/tmp/pagetxt-input-XXXXXX";
    int fd = mkostemp(path, O_CLOEXEC);
    if (fd < 0) {
        std::perror("mkostemp");
        std::abort();
    }
    unlink(path);
    for (std::size_t done = 0; done < input.size();) {
        ssize_t n = write(fd, input.data() + done, input.size() - done);
        if (n <= 0) {
            std::perror("write");
            std::abort();
        }
        done += static_cast<std::size_t>(n);
    }
    // Writing left the offset at the end, where the child would read nothing.
    lseek(fd, 0, SEEK_SET);
    return fd;
}

RunResult run_pagetxt(const std::vector<std::string>& args, const std::string& input,
                      const RunOptions& options)
{
    // A child that stops reading must not take the test process with it.
    signal(SIGPIPE, SIG_IGN);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(options.argv0.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    Pipe in;
    int stdin_fd = -1;
    if (!options.stdin_path.empty()) {
        stdin_fd = open(options.stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (stdin_fd < 0) {
            std::perror(options.stdin_path.c_str());
            std::abort();
        }
    } else if (options.stdin_file) {
        stdin_fd = input_file(input);
    } else {
        in = make_pipe();
        stdin_fd = in.read_end;
    }
    Pipe out = make_pipe(), err = make_pipe(), fd3 = make_pipe();
    // Before the child starts, so that its first write already meets no reader.
    if (options.fd3_reader_gone) close(fd3.read_end);
    if (options.stderr_reader_gone) close(err.read_end);
    pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        std::abort();
    }
    if (child == 0) exec_child(argv.data(), options, stdin_fd, out, err, fd3);

    // While the parent holds a write end, read never reports end of file and the loop would run to
    // its deadline.
    close(out.write_end);
    close(err.write_end);
    close(fd3.write_end);
    int writer = in.write_end;
    if (writer >= 0) {
        close(in.read_end);
        // A blocking write could stall on a full pipe while the child stalls on its own unread
        // output.
        fcntl(writer, F_SETFL, O_NONBLOCK);
        if (input.empty()) {
            close(writer);
            writer = -1;
        }
    }

    RunResult result;
    std::string* sinks[] = {&result.out, &result.err, &result.fd3};
    int reads[] = {out.read_end, err.read_end, fd3.read_end};
    if (options.fd3_reader_gone) reads[2] = -1;
    if (options.stderr_reader_gone) reads[1] = -1;
    std::size_t written = 0;
    // Whole seconds: started at 100 with a timeout of 10, the loop gives up once the clock reads
    // 111.
    std::time_t deadline = std::time(nullptr) + options.timeout_seconds;
    bool timed_out = false;
    for (;;) {
        pollfd fds[4];
        nfds_t count = 0;
        for (int fd : reads) {
            if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
        }
        if (writer >= 0) fds[count++] = {writer, POLLOUT, 0};
        // Ends when all outputs have reached end of file and the input is delivered or refused,
        // not when the child exits.
        if (count == 0) break;
        if (std::time(nullptr) > deadline) {
            timed_out = true;
            break;
        }
        if (poll(fds, count, 1000) < 0 && errno != EINTR) break;
        for (nfds_t i = 0; i < count; ++i) {
            // A hangup counts as an event too; the read below then returns 0 and retires the
            // descriptor.
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == writer) {
                ssize_t done = write(writer, input.data() + written, input.size() - written);
                if (done > 0) written += static_cast<std::size_t>(done);
                // A reader that has gone (EPIPE) gets no more.
                bool failed = done < 0 && errno != EAGAIN && errno != EINTR;
                if (failed || written == input.size()) {
                    close(writer);
                    writer = -1;
                }
                continue;
            }
            // The index pairs each descriptor with the string that collects its bytes.
            for (int k = 0; k < 3; ++k) {
                if (reads[k] != fds[i].fd) continue;
                char block[65536];
                ssize_t got = read(reads[k], block, sizeof block);
                if (got > 0) {
                    sinks[k]->append(block, static_cast<std::size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    close(reads[k]);
                    reads[k] = -1;
                }
            }
        }
    }
    // Must precede waitpid, which would otherwise wait for a hung child. The result then normally
    // shows SIGKILL as the signal.
    if (timed_out) kill(child, SIGKILL);
    if (writer >= 0) close(writer);
    for (int fd : reads) {
        if (fd >= 0) close(fd);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    // Input came from a file, not a pipe. The child's descriptor shares its offset with this one,
    // so the position shows how far the child read.
    if (in.read_end < 0) {
        result.input_read = lseek(stdin_fd, 0, SEEK_CUR);
        close(stdin_fd);
    }
    return result;
}

TempFolder::TempFolder()
{
    char name[] = "/tmp/pagetxt-test-XXXXXX";
    if (mkdtemp(name) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    path = name;
}

TempFolder::~TempFolder()
{
    std::filesystem::remove_all(path);
}

std::string TempFolder::file(const std::string& name, const std::string& bytes) const
{
    std::filesystem::path file_path = path / name;
    // The temporary stream closes at the end of the statement, so the bytes are written before the
    // path is returned.
    std::ofstream(file_path, std::ios::binary) << bytes;
    return file_path.string();
}

std::string repeat(const std::string& unit, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += unit;
    return text;
}

// Gives one character per step: space for a kept line, '-' for a removed one, '+' for an added
// one. Before {a, b, c} and after {a, x, c} give " -+ ".
std::string line_edits(const std::vector<std::string>& before, const std::vector<std::string>& after)
{
    const std::vector<std::string>& a = before;
    const std::vector<std::string>& b = after;
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
    std::size_t tail = 0;
    // Subtracting head keeps the common end from overlapping the common start: {a, a} against {a}
    // has head 1, tail 0 and yields " -".
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
        ++tail;
    }
    const std::size_t n = a.size() - head - tail, m = b.size() - head - tail;
    std::string edits(head, ' ');
    // Caps the table at about 16 MB, enough for 2000 by 2000 lines. Larger middles are reported as
    // all removed, then all added.
    if (n * m <= 4'000'000) {
        std::vector<std::uint32_t> lcs((n + 1) * (m + 1), 0);
        auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return lcs[i * (m + 1) + j]; };
        // Each cell holds the longest common subsequence of the remaining lines. It needs the
        // cells below and to the right, hence the backward loops; the extra zero row and column
        // end them.
        for (std::size_t i = n; i-- > 0;) {
            for (std::size_t j = m; j-- > 0;) {
                at(i, j) = a[head + i] == b[head + j] ? at(i + 1, j + 1) + 1
                                                      : std::max(at(i + 1, j), at(i, j + 1));
            }
        }
        std::size_t i = 0, j = 0;
        while (i < n || j < m) {
            if (i < n && j < m && a[head + i] == b[head + j]) {
                edits += ' ', ++i, ++j;
            } else if (j == m || (i < n && at(i + 1, j) >= at(i, j + 1))) {
                edits += '-', ++i;
            } else {
                edits += '+', ++j;
            }
        }
    } else {
        edits.append(n, '-');
        edits.append(m, '+');
    }
    edits.append(tail, ' ');
    return edits;
}

std::string encode_as(const std::string& utf8, const char* encoding)
{
    iconv_t handle = iconv_open(encoding, "UTF-8");
    if (handle == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "no iconv conversion to " << encoding;
        return {};
    }
    // Four bytes per input byte cover ASCII to UTF-32, and the 16 spare ones a byte order mark or
    // shift sequences.
    std::string out(utf8.size() * 4 + 16, '\0');
    char* in_next = const_cast<char*>(utf8.data());
    std::size_t in_left = utf8.size();
    char* out_next = out.data();
    std::size_t out_left = out.size();
    if (iconv(handle, &in_next, &in_left, &out_next, &out_left) == static_cast<std::size_t>(-1) ||
        iconv(handle, nullptr, nullptr, &out_next, &out_left) == static_cast<std::size_t>(-1)) {
        ADD_FAILURE() << "no form in " << encoding << " after: " << utf8.substr(0, utf8.size() - in_left);
    }
    iconv_close(handle);
    out.resize(out.size() - out_left);
    return out;
}

std::string usage_line(const std::string& argv0)
{
    return argv0 +
           " [-8adiIlrx] [-b basehref] [-c charset] [-s selector] [-u selector] [-w termwidth] "
           "[file ...]\n";
}

// Expectations are non-fatal, so one run reports every mismatch. A child killed at the timeout
// fails the signal check.
void check(const Case& c)
{
    SCOPED_TRACE(c.name);
    RunResult r = run_pagetxt(c.args, c.input);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.fd3, c.fd3);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.signal, 0);
}
