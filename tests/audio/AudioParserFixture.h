#pragma once

// What the tests of the frame parsers share: a track file in memory holding
// samples back to back (exactly as large as its samples, so a read past its
// end is a sanitizer error), the findings as text, and a registry emptied
// before each test with its audio contexts deleted after it.

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "audio/ParserContext.h"
#include "core/BitReader.h"
#include "core/Error.h"
#include "core/FileProperties.h"

namespace test {

class TrackFile {
public:
    explicit TrackFile(const std::vector<std::vector<uint8_t>>& samples)
    {
        uint64_t size = 0;
        for (const auto& s : samples) {
            m_Offsets.push_back(size);
            m_Sizes.push_back(uint32_t(s.size()));
            size += s.size();
        }
        // A buffer of exactly the file's bytes: nothing lies behind it.
        m_Bytes.reset(new uint8_t[size ? size : 1]);
        for (size_t i = 0; i < samples.size(); ++i)
            std::copy(samples[i].begin(), samples[i].end(), m_Bytes.get() + m_Offsets[i]);
        m_Reader.reset(new BitReader(m_Bytes.get(), size));
    }

    // The reader at the first byte of sample n.
    BitReader* At(size_t n)
    {
        m_Reader->SetBitPosition(m_Offsets[n] * 8);
        return m_Reader.get();
    }
    uint64_t Offset(size_t n) const { return m_Offsets[n]; }
    int32_t Size(size_t n) const { return int32_t(m_Sizes[n]); }
    size_t Count() const { return m_Sizes.size(); }

private:
    std::unique_ptr<uint8_t[]> m_Bytes;
    std::unique_ptr<BitReader> m_Reader;
    std::vector<uint64_t> m_Offsets;
    std::vector<uint32_t> m_Sizes;
};

inline std::string Code(const Error& e)
{
    return e.SourceToStr() + "." + std::to_string(e.Id());
}

// "source.id"
inline std::vector<std::string> Codes(const std::list<Error>& errors)
{
    std::vector<std::string> codes;
    for (const Error& e : errors)
        codes.push_back(Code(e));
    return codes;
}

// "source.id@offset: detail", "source.id: detail" without an offset.
inline std::vector<std::string> Texts(const std::list<Error>& errors)
{
    std::vector<std::string> texts;
    for (const Error& e : errors)
        texts.push_back(Code(e) + (e.FileOffset() == NO_OFFSET ? "" : "@" + std::to_string(e.FileOffset())) + ": " +
                        e.AdditionalInfo());
    return texts;
}

// Parses the samples of one track file in order with `parse` (the reader at
// the sample, its size, its index, the findings list; true when the sample
// was examined); the findings of each sample.
template <class Parse>
std::vector<std::list<Error>> ParseEach(const std::vector<std::vector<uint8_t>>& samples, Parse parse)
{
    TrackFile file(samples);
    std::vector<std::list<Error>> all;
    for (size_t n = 0; n < file.Count(); ++n) {
        std::list<Error> errors;
        EXPECT_TRUE(parse(file.At(n), file.Size(n), n, &errors));
        all.push_back(errors);
    }
    return all;
}

// The codes of every sample's findings, one list.
inline std::vector<std::string> AllCodes(const std::vector<std::list<Error>>& all)
{
    std::vector<std::string> codes;
    for (const auto& errors : all)
        for (const Error& e : errors)
            codes.push_back(Code(e));
    return codes;
}

inline bool IsAborted(uint32_t trackId)
{
    for (uint32_t id : FileProperties::GlobalFileProperties().m_AbortedAudioTrackIds)
        if (id == trackId)
            return true;
    return false;
}

// Validates and deletes every context the way demultiplexing does after the
// last track; the findings of all of them.
inline std::list<Error> ValidateContexts()
{
    std::list<Error> errors;
    auto& contexts = FileProperties::GlobalFileProperties().m_ParserContexts;
    for (auto& entry : contexts) {
        if (entry.second)
            entry.second->Validate(errors);
        delete entry.second;
    }
    contexts.clear();
    return errors;
}

class AudioParserTest : public testing::Test {
protected:
    void SetUp() override { FileProperties::GlobalFileProperties().Reset(); }
    void TearDown() override
    {
        ValidateContexts();
        FileProperties::GlobalFileProperties().Reset();
    }
};

}  // namespace test
