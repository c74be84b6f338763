#pragma once

// Tables of image files and what the header readers make of them: the
// result, the size read and the findings ("FILE 64@-1: <detail>").

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/BitReader.h"
#include "subtitles/ImageInfo.h"

namespace test {

struct LoadedImage {
    bool ok;
    uint32_t width;
    uint32_t height;
    std::vector<std::string> findings;
};

struct ImageCase {
    const char* name;
    std::vector<uint8_t> bytes;
    LoadedImage expected;
};

// Loads the bytes from an in-memory reader that ends with them.
inline LoadedImage LoadImage(ImageInfo& image, const std::vector<uint8_t>& bytes, uint64_t offset = 0)
{
    BitReader reader(bytes.data(), bytes.size());
    std::vector<Error> errors;
    LoadedImage loaded{image.Load(&reader, offset, errors), image.m_Width, image.m_Height, {}};
    for (const Error& error : errors) {
        loaded.findings.push_back(error.SourceToStr() + " " + std::to_string(error.Id()) + "@" +
                                  std::to_string(int64_t(error.FileOffset())) + ": " + error.AdditionalInfo());
    }
    return loaded;
}

template <class Reader>
void ExpectImageCases(const std::vector<ImageCase>& cases)
{
    for (const ImageCase& c : cases) {
        Reader image;
        const LoadedImage loaded = LoadImage(image, c.bytes);
        EXPECT_EQ(loaded.ok, c.expected.ok) << c.name;
        EXPECT_EQ(loaded.width, c.expected.width) << c.name;
        EXPECT_EQ(loaded.height, c.expected.height) << c.name;
        EXPECT_EQ(loaded.findings, c.expected.findings) << c.name;
    }
}

inline std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

}  // namespace test
