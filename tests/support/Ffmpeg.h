#pragma once

// Real material made by a common encoder, for integration tests. ffmpeg is a
// test-time tool: where it is absent the tests that need it are skipped with a
// message saying so.

#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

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

// A progressive (not fragmented) MP4 with an H.264 video and an AAC audio track.
inline bool EncodeProgressiveAvcAac(const std::string& output, int seconds = 3)
{
    return Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=24", "-f", "lavfi", "-i",
                   "sine=frequency=440:sample_rate=48000", "-t", std::to_string(seconds), "-c:v", "libx264", "-c:a",
                   "aac", "-f", "mp4"},
                  output);
}

// What ffprobe reports of each stream, as key=value pairs, one map per stream.
inline std::vector<std::map<std::string, std::string>> ProbeStreams(const std::string& input)
{
    const std::string ffprobe = FfmpegPath().substr(0, FfmpegPath().rfind('/') + 1) + "ffprobe";
    const ProcessResult run = RunProgram(ffprobe, {"-v", "error", "-show_streams", input});
    std::vector<std::map<std::string, std::string>> streams;
    size_t start = 0;
    while (start < run.out.size()) {
        const size_t end = run.out.find('\n', start);
        const std::string line = run.out.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? run.out.size() : end + 1;
        if (line == "[STREAM]")
            streams.emplace_back();
        const size_t equals = line.find('=');
        if (!streams.empty() && equals != std::string::npos)
            streams.back()[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return streams;
}

// A fragmented MP4 with an H.264 video track (24 frames per second, a key
// frame every two seconds) and an AAC audio track (48 kHz), one track
// fragment per movie fragment, a new fragment at each video key frame, and
// the random access index that ffmpeg writes at the end of fragmented output.
inline bool EncodeFragmentedAvcAac(const std::string& output, int seconds = 4, const std::string& size = "160x90")
{
    return Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=24", "-f", "lavfi", "-i",
                   "sine=frequency=440:sample_rate=48000", "-t", std::to_string(seconds), "-c:v", "libx264", "-g", "48",
                   "-c:a", "aac", "-movflags", "+frag_keyframe+empty_moov+default_base_moof+separate_moof", "-f",
                   "mp4"},
                  output);
}

// ffmpeg's smooth streaming output ('-f ismv'): a fragmented MP4 with an
// H.264 video and an AAC audio track, a new fragment every second, and in each
// track fragment a 'uuid' box with the fragment's absolute time.
inline bool EncodeSmoothStreaming(const std::string& output, int seconds = 2)
{
    return Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=24", "-f", "lavfi", "-i",
                   "sine=frequency=440:sample_rate=48000", "-t", std::to_string(seconds), "-c:v", "libx264", "-g", "24",
                   "-c:a", "aac", "-f", "ismv"},
                  output);
}

// Several outputs of one run of the encoder from `seconds` of a 48 kHz tone
// (or of the lavfi `source` given), each encoded with its own arguments, its
// format included (for example {"-c:a", "dca", "-strict", "-2", "-f", "dts"}).
// True when every output was written.
inline bool EncodeToneOutputs(const std::vector<std::pair<std::string, std::vector<std::string>>>& outputs,
                              int seconds = 1, const std::string& source = "sine=frequency=440:sample_rate=48000")
{
    if (outputs.empty())
        return true;
    std::vector<std::string> args = {"-f", "lavfi", "-t", std::to_string(seconds), "-i", source};
    for (size_t i = 0; i < outputs.size(); ++i) {
        args.insert(args.end(), outputs[i].second.begin(), outputs[i].second.end());
        if (i + 1 < outputs.size())
            args.push_back(outputs[i].first);
    }
    if (!Ffmpeg(args, outputs.back().first))
        return false;
    for (const auto& output : outputs)
        if (::access(output.first.c_str(), R_OK) != 0)
            return false;
    return true;
}

// Progressive MP4s with one audio track each, from one run of the encoder:
// `seconds` of a 48 kHz tone (or of the lavfi `source` given), each output
// encoded with its own arguments (for example {"-ac", "2", "-c:a", "aac"}).
// True when every output was written.
inline bool EncodeAudioFiles(std::vector<std::pair<std::string, std::vector<std::string>>> outputs, int seconds = 1,
                             const std::string& source = "sine=frequency=440:sample_rate=48000")
{
    for (auto& output : outputs)
        output.second.insert(output.second.end(), {"-f", "mp4"});
    return EncodeToneOutputs(outputs, seconds, source);
}

// What ffprobe reports of one kind of section ("-show_packets" gives
// "[PACKET]" sections), as key=value pairs, one map per section in order.
inline std::vector<std::map<std::string, std::string>> ProbeSections(const std::string& input,
                                                                     const std::string& option,
                                                                     const std::string& header)
{
    const std::string ffprobe = FfmpegPath().substr(0, FfmpegPath().rfind('/') + 1) + "ffprobe";
    const ProcessResult run = RunProgram(ffprobe, {"-v", "error", option, input});
    std::vector<std::map<std::string, std::string>> sections;
    size_t start = 0;
    while (start < run.out.size()) {
        const size_t end = run.out.find('\n', start);
        const std::string line = run.out.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? run.out.size() : end + 1;
        if (line == header)
            sections.emplace_back();
        const size_t equals = line.find('=');
        if (!sections.empty() && equals != std::string::npos)
            sections.back()[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return sections;
}

// Every packet of the file in file order: stream_index, pts, dts, duration,
// size, pos (byte offset of the sample), flags.
inline std::vector<std::map<std::string, std::string>> ProbePackets(const std::string& input)
{
    return ProbeSections(input, "-show_packets", "[PACKET]");
}

}  // namespace test
