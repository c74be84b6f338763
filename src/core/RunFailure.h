#pragma once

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

// Runs `run` and returns its result, or the status of the RunFailure that
// ended it: what the entry point makes of a run.
template <class Run>
int StatusOfRun(Run&& run)
{
    try {
        return run();
    } catch (const RunFailure& failure) {
        return failure.Status();
    }
}
