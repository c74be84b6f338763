#pragma once

// Real material made by a common encoder, for integration tests. ffmpeg is a
// test-time tool: where it is absent the tests that need it are skipped with a
// message saying so.

#include <cstdlib>
#include <string>

#include "support/RunProcess.h"

namespace test {

inline std::string FfmpegPath()
{
    for (const char* path : {"/usr/bin/ffmpeg", "/usr/local/bin/ffmpeg"}) {
        if (::access(path, X_OK) == 0)
            return path;
    }
    return std::string();
}

#define SKIP_WITHOUT_FFMPEG()                                                                   \
    do {                                                                                        \
        if (test::FfmpegPath().empty())                                                         \
            GTEST_SKIP() << "ffmpeg is not installed: real-material test skipped "              \
                            "(tools/setup test installs it)";                                   \
    } while (0)

// Runs ffmpeg quietly with the given arguments; true when it wrote `output`.
inline bool Ffmpeg(const std::vector<std::string>& args, const std::string& output)
{
    std::vector<std::string> all = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back(output);
    const ProcessResult run = RunProgram(FfmpegPath(), all);
    return run.status == 0 && ::access(output.c_str(), R_OK) == 0;
}

// A fragmented MP4 of `seconds` of H.264 test pattern at 24 frames per second,
// one fragment per two-second group of pictures.
inline bool EncodeFragmentedAvc(const std::string& output, int seconds = 4, const std::string& size = "320x180")
{
    return Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=24", "-t", std::to_string(seconds),
                   "-c:v", "libx264", "-g", "48", "-movflags", "+frag_keyframe+empty_moov+default_base_moof",
                   "-f", "mp4"},
                  output);
}

}  // namespace test
