#pragma once

// The fixture of a suite of real-material cases that share the files of one
// encoder run: the suite's SetUpTestSuite calls Encode with the file name and
// the encoder arguments of every case; the files go with the suite.
//
//   class MySuite : public test::EncodedFiles<MyCase> {
//   protected:
//       static void SetUpTestSuite() { Encode({{"a.uvu", {"-c:a", "aac"}}}); }
//   };

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/Ffmpeg.h"
#include "support/TempDir.h"

namespace test {

template <class Case> class EncodedFiles : public testing::TestWithParam<Case> {
protected:
    // Nothing without the encoder (the tests skip); else the directory and
    // the files, from `seconds` of `source` (EncodeAudioFiles).
    static void Encode(const std::vector<std::pair<std::string, std::vector<std::string>>>& files, int seconds = 1,
                       const std::string& source = "sine=frequency=440:sample_rate=48000")
    {
        if (FfmpegPath().empty())
            return;
        s_Dir = new TempDir;
        std::vector<std::pair<std::string, std::vector<std::string>>> outputs;
        for (const auto& f : files)
            outputs.emplace_back(s_Dir->File(f.first), f.second);
        s_Encoded = EncodeAudioFiles(outputs, seconds, source);
    }

    static void TearDownTestSuite()
    {
        delete s_Dir;
        s_Dir = nullptr;
    }

    static inline TempDir* s_Dir = nullptr;
    static inline bool s_Encoded = false;
};

}  // namespace test
