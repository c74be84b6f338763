#pragma once

// What the real-material video tests share: ffmpeg's arguments for a
// fragmented MP4, one ffmpeg run that writes several outputs, and the
// report's findings of one code.

#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/Ffmpeg.h"
#include "support/VerifierOutput.h"

namespace test {

inline std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A fragmented MP4, one fragment per group of pictures.
inline const std::vector<std::string>& FragmentedMp4()
{
    static const std::vector<std::string> args = {"-movflags", "+frag_keyframe+empty_moov+default_base_moof", "-f",
                                                  "mp4"};
    return args;
}

// Runs ffmpeg once with several outputs, each after its own arguments; the
// input's duration is an input option, so that it holds for every output.
inline bool EncodeOutputs(const std::vector<std::string>& input,
                          const std::vector<std::pair<std::string, std::vector<std::string>>>& outputs)
{
    std::vector<std::string> args = input;
    for (size_t i = 0; i < outputs.size(); ++i) {
        args = Join(args, outputs[i].second);
        if (i + 1 < outputs.size())
            args.push_back(outputs[i].first);
    }
    if (!Ffmpeg(args, outputs.back().first))
        return false;
    return std::all_of(outputs.begin(), outputs.end(),
                       [](const auto& o) { return ::access(o.first.c_str(), R_OK) == 0; });
}

inline std::vector<const ReportFinding*> FindingsWithCode(const VerifierOutput& out, const std::string& code)
{
    std::vector<const ReportFinding*> found;
    for (const ReportFinding& f : out.findings)
        if (f.code == code)
            found.push_back(&f);
    return found;
}

}  // namespace test
