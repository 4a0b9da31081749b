// Renders a document inside the test process, so that tests can look at the
// element stack and the writer's state as well as at the bytes written.
#pragma once

#include <string>
#include <vector>

struct RunState;

/// The run the in-process tests share; each `InProcessRun` makes it anew.
extern RunState test_run;

struct InProcessRun {
    std::string out;
    std::string fd3;  ///< what -x would write to descriptor 3
    int status = 0;   ///< 1 once a document was cut short, as the command line's

    /// Fresh run state, the settings `options` give (words after the
    /// program's name), output collected in `out` and `fd3`.
    explicit InProcessRun(const std::vector<std::string>& options = {});
    /// Tokenizes and handles `html`; may be called more than once. False
    /// when the document ended early (the depth limit): its message is then
    /// on standard error.
    bool feed(const std::string& html);
    /// What has been written so far, without the end-of-run steps.
    const std::string& written();
    /// The driver's end-of-run steps; `out` as it then stands.
    const std::string& finish();
    /// The names of the open elements, outermost first, joined by "/".
    std::string open_elements() const;
};
