#include "harness.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Pipe {
    int read_end = -1;
    int write_end = -1;
};

Pipe make_pipe()
{
    int fds[2];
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
        fcntl(fd, F_SETFD, 0);
    } else {
        dup2(fd, target);
    }
}

[[noreturn]] void exec_child(const std::vector<std::string>& args, const RunOptions& options,
                             Pipe in, Pipe out, Pipe err, Pipe fd3)
{
    if (!options.stdin_path.empty()) {
        int file = open(options.stdin_path.c_str(), O_RDONLY);
        if (file < 0) _exit(127);
        move_to(file, 0);
    } else {
        move_to(in.read_end, 0);
    }
    move_to(out.write_end, 1);
    move_to(err.write_end, 2);
    if (options.open_fd3) {
        move_to(fd3.write_end, 3);
    } else {
        close(3);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(options.argv0.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    signal(SIGPIPE, SIG_DFL);
    execv(PAGETXT_BINARY, argv.data());
    _exit(127);
}

}  // namespace

RunResult run_pagetxt(const std::vector<std::string>& args, const std::string& input,
                      const RunOptions& options)
{
    // A child that stops reading must not take the test process with it.
    signal(SIGPIPE, SIG_IGN);
    Pipe in = make_pipe(), out = make_pipe(), err = make_pipe(), fd3 = make_pipe();
    pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        std::abort();
    }
    if (child == 0) exec_child(args, options, in, out, err, fd3);

    close(in.read_end);
    close(out.write_end);
    close(err.write_end);
    close(fd3.write_end);
    fcntl(in.write_end, F_SETFL, O_NONBLOCK);

    RunResult result;
    std::string* sinks[] = {&result.out, &result.err, &result.fd3};
    int reads[] = {out.read_end, err.read_end, fd3.read_end};
    std::size_t written = 0;
    int writer = in.write_end;
    if (!options.stdin_path.empty() || input.empty()) {
        close(writer);
        writer = -1;
    }
    std::time_t deadline = std::time(nullptr) + options.timeout_seconds;
    bool timed_out = false;
    for (;;) {
        pollfd fds[4];
        nfds_t count = 0;
        for (int fd : reads) {
            if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
        }
        if (writer >= 0) fds[count++] = {writer, POLLOUT, 0};
        if (count == 0) break;
        if (std::time(nullptr) > deadline) {
            timed_out = true;
            break;
        }
        if (poll(fds, count, 1000) < 0 && errno != EINTR) break;
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == writer) {
                ssize_t done = write(writer, input.data() + written, input.size() - written);
                if (done > 0) written += static_cast<std::size_t>(done);
                if (done < 0 && errno != EAGAIN && errno != EINTR) {
                    close(writer);
                    writer = -1;
                    continue;
                }
                if (written == input.size()) {
                    close(writer);
                    writer = -1;
                }
                continue;
            }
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
    result.input_taken = written == input.size();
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
    return result;
}

std::string usage_line(const std::string& argv0)
{
    return argv0 + " [-8adiIlrx] [-b basehref] [-s selector] [-u selector] [-w termwidth]\n";
}
