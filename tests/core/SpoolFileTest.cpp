// The files a long file's analysis writes as it goes and reads back later.
// Their text is written through a buffered stream by writers that look at
// no single write; a write of it that failed (a disk full for a moment, a
// file-size limit that was raised again, a write error of the device) showed
// only in the stream's state, and the run ended with "the data could not all
// be written" instead of the system's reason.

#include "core/SpoolFile.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/RunFailure.h"
#include "support/TempDir.h"

namespace {

// In a death test's child: writes the spool named `name` past a file-size
// limit, then, with the room back, reads it back. Ends with 7 for a run
// ended as a failure ends it.
[[noreturn]] void WriteFailingForAMoment(const std::string& directory, const std::string& name)
{
    SpoolFile spool(directory, name);
    // More than the stream holds, so it is written at once, past the limit:
    // the write fails part of the way.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit room;
    if (::getrlimit(RLIMIT_FSIZE, &room) != 0)
        std::_Exit(3);
    rlimit limited = room;
    limited.rlim_cur = 64 * 1024;
    if (::setrlimit(RLIMIT_FSIZE, &limited) != 0)
        std::_Exit(3);
    const std::string piece(2 << 20, 'x');
    std::fwrite(piece.data(), 1, piece.size(), spool.Stream());
    // The room comes back; what is written from then on is written.
    if (::setrlimit(RLIMIT_FSIZE, &room) != 0)
        std::_Exit(3);
    spool.AppendRecord("after");
    try {
        // Reading it back hands everything to the file first.
        SpoolReader reader(spool, 0, spool.End());
    } catch (const RunFailure& failure) {
        std::_Exit(failure.Status() == -1 ? 7 : 4);
    }
    std::_Exit(0);
}

TEST(SpoolFileDeathTest, AWriteOfItsStreamThatFailedEndsTheRunWithItsReason)
{
    test::TempDir dir;
    EXPECT_EXIT(WriteFailingForAMoment(dir.Path(), dir.Path() + "/(spool)"), testing::ExitedWithCode(7),
                "^Failure to write output file .*/\\(spool\\): File too large\n$");
}

}  // namespace
