// The verifier with the room on disk that the maps, the findings listed and
// the subtitle samples of a run take together set to the number of bytes in
// NIVORA_TEST_DISK_ROOM, so that the tests can see a run of a few kilobytes
// fill it as a run of 2 GiB would.
//
// A program of the tests', built on the instrumented library as the verifier
// is: the verifier itself has no way to lower its bounds.

#include <csignal>
#include <cstdlib>

#include "app/Verifier.h"
#include "core/DiskRoom.h"

int main(int argc, char** argv)
{
    std::signal(SIGXFSZ, SIG_IGN);
    if (const char* room = std::getenv("NIVORA_TEST_DISK_ROOM"))
        DiskRoom::Bound() = std::strtoull(room, nullptr, 10);
    return RunVerifier(argc, argv);
}
