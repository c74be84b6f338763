#include <csignal>

#include "app/Verifier.h"

int main(int argc, char** argv)
{
    // Under a file-size limit a write past it fails with an error that the
    // run reports, instead of the signal killing the process without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    return RunVerifier(argc, argv);
}
