/*
 * Checks a buffering writer over a C stream: its number formats against printf, and the order of
 * text across several writers. Text may stay in the writer until Flush or its destruction, so
 * other output to the same stream needs a Flush first.
 */
#include "core/BufferedText.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/Written.h"

namespace {

using test::Written;

std::string Printf(const char* format, long long value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

TEST(BufferedText, NumbersAreWrittenAsPrintfWritesThem)
{
    const uint64_t unsignedValues[] = {0, 7, 10, 4294967296ull, 18446744073709551615ull};
    for (uint64_t value : unsignedValues) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "%llu", static_cast<unsigned long long>(value));
        // The temporary writer dies at the end of this statement, and that has to hand its text to
        // the stream.
        EXPECT_EQ(Written([&](FILE* f) { BufferedText(f).AppendUnsigned(value); }), expected);
    }
    // The offset column of the text map: sign position, then right-aligned in 16.
    const int64_t offsets[] = {0,  1,  -1, 12345, -12345, 999999999999999, 1000000000000000, 9223372036854775807,
                               INT64_MIN};
    for (int64_t value : offsets) {
        SCOPED_TRACE(value);
        // 15 digits and the sign position fill the 16 columns; 1000000000000000 has 16 digits and
        // comes out 17 wide.
        EXPECT_EQ(Written([&](FILE* f) { BufferedText(f).AppendOffsetColumn(value); }),
                  Printf("% 16lld", static_cast<long long>(value)));
    }
    EXPECT_EQ(Written([](FILE* f) { BufferedText(f).AppendOffsetColumn(0); }), "               0");
}

TEST(BufferedText, EverythingArrivesInOrder)
{
    // Far past the point where the writer hands its text on, with writers
    // one after another and the stream also written directly in between.
    std::string expected;
    const std::string text = Written([&](FILE* f) {
        for (int round = 0; round < 3; ++round) {
            BufferedText out(f);
            for (uint64_t i = 0; i < 200000; ++i) {
                out.AppendIndent(round).Append("<n v=\"").AppendUnsigned(i).Append("\"/>").Append('\n');
                expected += std::string(size_t(round) * 2, ' ') + "<n v=\"" + std::to_string(i) + "\"/>\n";
            }
            // Indents of -1 and 0 add nothing, so just three spaces are expected.
            out.AppendSpaces(3).AppendIndent(-1).AppendIndent(0);
            expected += "   ";
            // Without this, "direct" could overtake text still held in the writer.
            out.Flush();
            std::fputs("direct\n", f);
            expected += "direct\n";
        }
    });
    EXPECT_GT(text.size(), 3 * BufferedText::FLUSH_SIZE);
    // A plain comparison keeps a mismatch from printing megabytes.
    EXPECT_TRUE(text == expected);
}

}  // namespace
