#pragma once

// Parses a file built in memory and demultiplexes it into a scratch
// directory the way the container analysis does with -x, keeping what the
// demultiplexing printed and found:
//
//   test::DemuxRun run(bytes);
//   EXPECT_EQ(run.Codes(), (std::vector<std::string>{"AC3E.10"}));

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/CFFAnalyzer.h"
#include "core/ConfigOptions.h"
#include "core/DecryptionKey.h"
#include "core/FileProperties.h"
#include "support/ParsedFile.h"
#include "support/TempDir.h"

namespace test {

using KeyMap = std::map<std::string, DecryptionKey>;

// `keys` are configured for the whole run; `analyzerKeys`, when given,
// replace them for the demultiplexing alone (the sample group checks of the
// parse have then seen the first set). `beforeDemux` runs between the parse
// and the demultiplexing (to set what an option would have set).
class DemuxRun {
public:
    DemuxRun(const std::vector<uint8_t>& bytes, uint32_t fileKind = FILE_KIND_UVU, const KeyMap& keys = KeyMap(),
             bool printKeys = false, std::optional<KeyMap> analyzerKeys = std::nullopt,
             const std::function<void()>& beforeDemux = {})
    {
        Run([&] { return new ParsedFile(bytes, fileKind); }, keys, printKeys, analyzerKeys, beforeDemux);
    }
    // The same with the file written to disk first and mapped from there, as
    // the analysis reads its input.
    struct OnDisk {};
    DemuxRun(OnDisk, const std::vector<uint8_t>& bytes, const std::function<void(ParsedFile&)>& beforeDemux = {})
    {
        const std::string input = m_Input.Write("input", bytes);
        Run([&] { return new ParsedFile(input); }, KeyMap(), false, std::nullopt, [&] {
            if (beforeDemux)
                beforeDemux(*m_File);
        });
    }

    // The analyzer's own findings as "source.id: detail".
    std::vector<std::string> Findings() const
    {
        std::vector<std::string> texts;
        for (const Error& e : m_File->Analyzer().Errors())
            texts.push_back(e.SourceToStr() + "." + std::to_string(e.Id()) + ": " + e.AdditionalInfo());
        return texts;
    }
    std::vector<std::string> Codes() const
    {
        std::vector<std::string> codes;
        for (const Error& e : m_File->Analyzer().Errors())
            codes.push_back(e.SourceToStr() + "." + std::to_string(e.Id()));
        return codes;
    }
    std::string PathOf(const std::string& name) const { return m_Dir.File(name); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(m_Dir.File(name)); }
    std::vector<uint8_t> Read(const std::string& name) const
    {
        const std::string text = TempDir::Read(m_Dir.File(name));
        return std::vector<uint8_t>(text.begin(), text.end());
    }
    const std::string& Stdout() const { return m_Stdout; }
    ParsedFile& File() { return *m_File; }

private:
    void Run(const std::function<ParsedFile*()>& parse, const KeyMap& keys, bool printKeys,
             const std::optional<KeyMap>& analyzerKeys, const std::function<void()>& beforeDemux)
    {
        std::map<std::string, DecryptionKey>& global = ConfigOptions::GlobalConfigOptions().m_DecryptionKeys;
        const KeyMap saved = global;
        global = keys;
        m_File.reset(parse());
        CFFAnalyzer& analyzer = m_File->Analyzer();
        analyzer.m_DataDirectoryPath = m_Dir.Path();
        analyzer.m_Options->m_DecryptionKeys = analyzerKeys ? *analyzerKeys : keys;
        analyzer.m_Options->m_PrintKeys = printKeys;
        if (beforeDemux)
            beforeDemux();
        testing::internal::CaptureStdout();
        analyzer.DemuxTracks();
        m_Stdout = testing::internal::GetCapturedStdout();
        global = saved;
    }

    TempDir m_Input;
    TempDir m_Dir;
    std::unique_ptr<ParsedFile> m_File;
    std::string m_Stdout;
};

}  // namespace test
