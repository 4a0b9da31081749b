// The run's messages on standard error. They know nothing of the run: what
// standard output holds is the run's to write out first (`flush_run_output`,
// driver/run.h), and a document ended early is caught by the run, which
// writes out what it rendered before the message.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "tokenizer/abandon.h"

/// How the run is to end so far. Part of the run's state (driver/run.h).
struct ErrorState {
    int exit_status = 0;  ///< 1 once any document or output has failed
};

/// Writes the message of a document ended early; the run is to end with status 1.
void report_abandoned(ErrorState& errors, DocumentAbandoned& abandoned);

/// Writes "pagetxt: ", the message, ": " and the text of `error`; the run goes
/// on and ends with status 1.
void report_error(ErrorState& errors, int error, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
