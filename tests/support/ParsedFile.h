#pragma once

// Parses a container built in memory the way the container analysis does
// (the same top-level loop, pass 1 then pass 2), for box tests:
//
//   test::ByteWriter w;
//   w.Box("moov", [&] { ... });
//   test::ParsedFile file(w);
//   EXPECT_EQ(file.Findings(), (std::vector<std::string>{"mvhd.3"}));
//   Box* mvhd = file.Path("moov.mvhd");

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "analysis/CFFAnalyzer.h"
#include "boxes/Box.h"
#include "core/BitReader.h"
#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "support/ByteWriter.h"

namespace test {

class ParsedFile {
public:
    // `fileKind` is what the extension of the input would have set (uvu by default).
    explicit ParsedFile(const ByteWriter& writer, uint32_t fileKind = FILE_KIND_UVU, bool runPass2 = true)
        : ParsedFile(writer.Vector(), fileKind, runPass2)
    {
    }
    explicit ParsedFile(std::vector<uint8_t> bytes, uint32_t fileKind = FILE_KIND_UVU, bool runPass2 = true)
        : m_Bytes(std::move(bytes)), m_Reader(new BitReader(m_Bytes.data(), m_Bytes.size()))
    {
        Parse(fileKind, runPass2);
    }
    // The file at `path`, mapped as the analysis maps its input.
    explicit ParsedFile(const std::string& path, uint32_t fileKind = FILE_KIND_UVU, bool runPass2 = true)
        : m_Reader(new BitReader(path.c_str()))
    {
        EXPECT_TRUE(m_Reader->IsOpen()) << path;
        Parse(fileKind, runPass2);
    }
    ~ParsedFile()
    {
        // The reader belongs to this object, not to the settings.
        m_Options.m_ActiveBitReader = nullptr;
    }
    ParsedFile(const ParsedFile&) = delete;
    ParsedFile& operator=(const ParsedFile&) = delete;

    bool Pass1() const { return m_Pass1; }
    bool Pass2() const { return m_Pass2; }
    CFFAnalyzer& Analyzer() { return *m_Analyzer; }
    // The settings the analyzer reads, for checks run after the passes.
    ConfigOptions& Options() { return m_Options; }
    BitReader& Reader() { return *m_Reader; }
    const std::string& Stdout() const { return m_Stdout; }

    // The top-level boxes in file order.
    std::vector<Box*> Boxes() const
    {
        std::vector<Box*> boxes;
        for (Parsable* child : m_Analyzer->Children())
            boxes.push_back(dynamic_cast<Box*>(child));
        return boxes;
    }

    // The box at a dotted path whose first piece is a top-level type, e.g.
    // "moov.trak.tkhd"; null when there is none.
    Box* Path(const std::string& path) const
    {
        const std::string first = path.substr(0, path.find('.'));
        for (Box* box : Boxes()) {
            if (box && Box::BoxTypeToString(box->Type()) == first) {
                if (first.size() == path.size())
                    return box;
                return box->FirstBoxInPath(path.substr(first.size() + 1).c_str());
            }
        }
        return nullptr;
    }

    // Every finding of the analysis, in tree order, as "source.id" (the
    // source as its four characters, trailing blanks kept: "BOX .4").
    std::vector<std::string> Findings() const
    {
        std::vector<std::string> codes;
        for (const Error* e : AllErrors())
            codes.push_back(e->SourceToStr() + "." + std::to_string(e->Id()));
        return codes;
    }

    // The same with each finding's detail text: "source.id: detail".
    std::vector<std::string> Details() const
    {
        std::vector<std::string> texts;
        for (const Error* e : AllErrors())
            texts.push_back(e->SourceToStr() + "." + std::to_string(e->Id()) + ": " + e->AdditionalInfo());
        return texts;
    }

    std::vector<const Error*> AllErrors() const
    {
        std::vector<const Error*> all;
        Collect(m_Analyzer.get(), all);
        return all;
    }

private:
    static void Collect(const Parsable* item, std::vector<const Error*>& all)
    {
        for (const Error& e : item->Errors())
            all.push_back(&e);
        for (const Parsable* child : item->Children())
            Collect(child, all);
    }

    void Parse(uint32_t fileKind, bool runPass2)
    {
        FileProperties& registry = FileProperties::GlobalFileProperties();
        registry.Reset();
        registry.m_FileKind = fileKind;
        m_Options.m_ActiveBitReader = m_Reader.get();
        m_Analyzer.reset(new CFFAnalyzer(m_Options));
        // The progress lines of the passes are not what these tests look at.
        testing::internal::CaptureStdout();
        m_Pass1 = m_Analyzer->Parse();
        if (m_Pass1 && runPass2)
            m_Pass2 = m_Analyzer->ParsePass2();
        m_Stdout = testing::internal::GetCapturedStdout();
    }

    std::vector<uint8_t> m_Bytes;
    std::unique_ptr<BitReader> m_Reader;
    ConfigOptions m_Options;
    std::unique_ptr<CFFAnalyzer> m_Analyzer;
    bool m_Pass1 = false;
    bool m_Pass2 = false;
    std::string m_Stdout;
};

}  // namespace test
