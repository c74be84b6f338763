/*
 * Prints one version and build line, ignores its arguments and returns 0.
 */
#include "core/Verifier.h"

#include <cstdio>

#include "core/Version.h"

int RunVerifier(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    std::printf("version " VERIFIER_VERSION " , build " VERIFIER_BUILD "\n");
    return 0;
}
