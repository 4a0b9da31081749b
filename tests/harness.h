// Runs the built pagetxt binary as a user would: argument words and bytes on
// standard input in; standard output, standard error, descriptor 3 and the
// exit status out.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct RunResult {
    std::string out;
    std::string err;
    std::string fd3;
    int status = -1;  ///< exit status, or -1 when a signal ended the run
    int signal = 0;   ///< the signal that ended it, if any
    long long input_read = -1;  ///< bytes it read of a file on standard input; -1 for a pipe
};

struct RunOptions {
    std::string argv0 = "pagetxt";
    std::string binary = PAGETXT_BINARY;  ///< the program run: the build under test, or another
    bool open_fd3 = true;  ///< descriptor 3 as a pipe; otherwise closed
    bool fd3_reader_gone = false;  ///< the pipe on descriptor 3 has no reader
    std::string stdin_path;  ///< when set, standard input is this file, not `input`
    std::string stdout_path; ///< when set, standard output is this file (e.g. /dev/full), not a pipe
    bool stdout_closed = false;  ///< standard output not open at all
    std::string fd3_path;    ///< when set, descriptor 3 is this file, not a pipe
    /// When set, descriptor 3 is this file or folder open for reading only.
    std::string fd3_read_path;
    /// Descriptor 3, or standard error, is standard output, so that `out`
    /// shows the order in which they were written.
    bool fd3_into_stdout = false;
    bool stderr_into_stdout = false;
    bool stderr_reader_gone = false;  ///< standard error is a pipe whose reader has gone
    int open_files_limit = 0;  ///< when set, the most descriptors the run may have open
    std::string cwd;         ///< when set, the folder the run starts in
    bool stdin_file = false; ///< `input` comes from a file rather than a pipe
    int timeout_seconds = 60;
};

RunResult run_pagetxt(const std::vector<std::string>& args, const std::string& input,
                      const RunOptions& options = {});

/// A file holding `input`, open for reading from its start, gone from the
/// file system; a child given it shares its offset, which tells how far it read.
int input_file(const std::string& input);

/// A fresh folder under /tmp for the files of one test, removed with it.
struct TempFolder {
    std::filesystem::path path;

    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    /// Writes `bytes` to the file `name` in the folder; its full path.
    std::string file(const std::string& name, const std::string& bytes) const;
};

/// `unit` written `count` times.
std::string repeat(const std::string& unit, int count);

/// How `before` becomes `after` a line at a time, one character per step:
/// ' ' a line of both, '-' one only in `before`, '+' one only in `after`.
/// Between the common first and last lines, a longest common subsequence;
/// where its table would pass a few million cells, all of the one side,
/// then all of the other.
std::string line_edits(const std::vector<std::string>& before, const std::vector<std::string>& after);

/// `utf8` in the encoding iconv(3) calls `encoding` (the test fails on a
/// character that has no form there): pages in other encodings made from
/// UTF-8 originals.
std::string encode_as(const std::string& utf8, const char* encoding);

/// The usage line as pagetxt prints it for the first word `argv0`.
std::string usage_line(const std::string& argv0 = "pagetxt");

/// One run of the binary and everything it must give back.
struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string out;
    std::string err = "";
    int status = 0;
    std::string fd3 = "";
};

/// Runs `c` and checks every output against it, under the case's name.
void check(const Case& c);
