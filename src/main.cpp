#include <csignal>

#include "app/Verifier.h"
#include "core/Console.h"

int main(int argc, char** argv)
{
    // Under a file-size limit a write past it fails with an error that the
    // run reports, instead of the signal killing the process without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    // Every line printed reaches the console, whatever ends the run.
    Console::Take();
    return RunVerifier(argc, argv);
}
