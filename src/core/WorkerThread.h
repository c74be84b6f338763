#pragma once

#include <pthread.h>
#include <signal.h>

#include <thread>
#include <utility>

#include "core/OutputFile.h"
#include "core/RunFailure.h"

// Starts `work` on a thread of its own that never takes a signal that ends
// the process (OutputFile::EndingSignals): their handler then always runs on
// the thread of the analysis, which is the only one that changes the table
// of unfinished files, so that no name is freed under the handler's feet.
// The thread inherits the blocked signals from the mask it is started with;
// the caller's own mask is as it was when this returns. An exception that
// leaves `work` cannot unwind the analysis: it ends the run at once, as a
// failure does (its line on standard error, the files not finished removed,
// status -1), where it would have called std::terminate. Throws what
// std::thread's constructor throws.
template <class Work>
std::thread StartWorkerThread(Work&& work)
{
    const sigset_t ending = OutputFile::EndingSignals();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &ending, &previous);
    struct Restore {
        const sigset_t& m_Mask;
        ~Restore() { pthread_sigmask(SIG_SETMASK, &m_Mask, nullptr); }
    } restore{previous};
    return std::thread([work = std::forward<Work>(work)]() mutable {
        try {
            work();
        } catch (...) {
            ReportStrayException();
            OutputFile::RemoveUnfinishedAndExit(-1);
        }
    });
}
