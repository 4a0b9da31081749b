// Renders a document inside the test process, so that tests can look at the
// element stack and the writer's state as well as at the bytes written.
#pragma once

#include <string>

struct InProcessRun {
    std::string out;
    std::string fd3;  ///< what -x would write to descriptor 3

    /// Fresh run state and settings; output collected in `out` and `fd3`.
    InProcessRun();
    /// Tokenizes and handles `html`; may be called more than once.
    void feed(const std::string& html);
    /// What has been written so far, without the end-of-run steps.
    const std::string& written();
    /// The driver's end-of-run steps; `out` as it then stands.
    const std::string& finish();
    /// The names of the open elements, outermost first, joined by "/".
    std::string open_elements() const;
};
