#pragma once

// The packager of the real-material tests (shaka-packager from npm), a test
// tool like ffmpeg: NIVORA_PACKAGER names it, else it is looked for where
// tools/setup test installs it; where it is absent the tests that need it are
// skipped with a message saying so.

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace test {

inline std::string PackagerPath()
{
    const char* configured = std::getenv("NIVORA_PACKAGER");
    if (configured && *configured)
        return ::access(configured, X_OK) == 0 ? configured : std::string();
    const std::string installed =
        std::string(NIVORA_SOURCE_DIR) + "/build/tools/node_modules/shaka-packager/bin/packager-linux-x64";
    return ::access(installed.c_str(), X_OK) == 0 ? installed : std::string();
}

}  // namespace test

#define SKIP_WITHOUT_PACKAGER()                                                                       \
    do {                                                                                              \
        if (test::PackagerPath().empty())                                                             \
            GTEST_SKIP() << "shaka-packager not found (set NIVORA_PACKAGER, or run tools/setup test, " \
                            "which installs it under build/tools): real-material test skipped";       \
    } while (0)
