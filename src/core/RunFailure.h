#pragma once

#include <cstdio>
#include <exception>

#include "core/Console.h"

// The end of a run that cannot go on: an output that cannot be created or
// written, an input that changed under the analysis, reads that can no longer
// find the boundaries of boxes. It is thrown where that is found, after the
// message that says why, and caught once by the entry point, which returns
// Status() as the exit status. On the way up the stack every output not yet
// finished is removed and the threads of the analysis are stopped and joined,
// which an exit from deep inside the analysis would leave to run on through
// the exit handlers.
//
// Not derived from std::exception: code that handles the exceptions of a
// library must not take it for one of them.
class RunFailure {
public:
    explicit RunFailure(int status) : m_Status(status) {}
    int Status() const { return m_Status; }

private:
    int m_Status;
};

// In a handler of an exception that is no RunFailure (no memory, a string or
// vector grown past its limit, anything a library throws): says on standard
// error, in one line, what ended the run. Takes no memory, which may be
// what is missing.
inline void ReportStrayException()
{
    const char* what = "an exception of unknown type";
    try {
        throw;
    } catch (const std::exception& exception) {
        // The exception lives on in the handler that called this.
        what = exception.what();
    } catch (...) {
    }
    Console::PrintError("Internal error: %s - exiting\n", what);
}

// Runs `run` and returns its result, or the status of the RunFailure that
// ended it: what the entry point makes of a run. Any other exception ends
// the run as a failure does, with its line on standard error and status -1.
template <class Run>
int StatusOfRun(Run&& run)
{
    try {
        return run();
    } catch (const RunFailure& failure) {
        return failure.Status();
    } catch (...) {
        ReportStrayException();
        return -1;
    }
}
