/*
 * Checks CryptoPPBase64 against known texts, line lengths, foreign characters, small output limits
 * and restarts. Encode and Decode run a whole message through init, one data call and finish,
 * joining what the two calls return. The tests that limit the output call the object directly,
 * because both helpers supply room for the complete result.
 */
#include "analysis/CryptoPPBase64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Encode(CryptoPPBase64& base64, const std::string& bytes)
{
    // Covers the growth of 4 characters per 3 bytes plus line feeds: 200 bytes become 268
    // characters and 4 line feeds, 272 in a buffer of 416. The extra 16 serve the empty message,
    // which still yields a line feed.
    std::vector<unsigned char> out(bytes.size() * 2 + 16);
    base64.encodeInit();
    unsigned int length = base64.encode(reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<unsigned int>(bytes.size()), out.data(),
                                        static_cast<unsigned int>(out.size()));
    // Finish writes behind the first part and gets only the space left, so the result is right
    // however the output is split between the calls.
    length += base64.encodeFinish(out.data() + length, static_cast<unsigned int>(out.size()) - length);
    return std::string(out.begin(), out.begin() + length);
}

std::string Decode(CryptoPPBase64& base64, const std::string& text)
{
    std::vector<unsigned char> out(text.size() + 16);
    base64.decodeInit();
    unsigned int length = base64.decode(reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<unsigned int>(text.size()), out.data(),
                                        static_cast<unsigned int>(out.size()));
    length += base64.decodeFinish(out.data() + length, static_cast<unsigned int>(out.size()) - length);
    return std::string(out.begin(), out.begin() + length);
}

// The factor 37 is odd, so the low bytes (11, 48, 85, ...) take 256 different values before
// repeating, which makes lost or swapped bytes visible.
std::string Counting(size_t length)
{
    std::string bytes;
    for (size_t i = 0; i < length; ++i)
        bytes += char(i * 37 + 11);
    return bytes;
}

// SHA-1 of "abc".
const std::string DIGEST("\xA9\x99\x3E\x36\x47\x06\x81\x6A\xBA\x3E\x25\x71\x78\x50\xC2\x6C\x9C\xD0\xD8\x9D", 20);

TEST(CryptoPPBase64, DigestIsOneLineOf28Characters)
{
    CryptoPPBase64 base64;
    // 20 bytes are six full groups and two bytes over, hence 28 characters with one '='.
    EXPECT_EQ(Encode(base64, DIGEST), "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=\n");
}

TEST(CryptoPPBase64, StandardAlphabetWithPadding)
{
    struct Case {
        std::string bytes;
        const char* text;
    } const cases[] = {
        {"", "\n"},  // even an empty message ends its line
        {"f", "Zg==\n"},
        {"fo", "Zm8=\n"},
        {"foo", "Zm9v\n"},
        {"foob", "Zm9vYg==\n"},
        {"\xFB\xFF\xBF", "+/+/\n"},
    };
    CryptoPPBase64 base64;  // one object for all: each message starts clean
    for (const Case& c : cases) {
        EXPECT_EQ(Encode(base64, c.bytes), c.text) << c.text;
        EXPECT_EQ(Decode(base64, c.text), c.bytes) << c.text;
    }
}

TEST(CryptoPPBase64, LineFeedAfterEvery72Characters)
{
    // Each started group of three bytes gives four characters: 200 bytes make 67 groups, 268
    // characters, so three lines of 72 and one of 52. 54 and 108 bytes fill their last line
    // exactly and must not add an empty one.
    struct Case {
        size_t bytes;
        std::vector<size_t> lines;  // characters per line, each ended by a line feed
    } const cases[] = {
        {53, {72}},       // 53 bytes: 72 characters with padding
        {54, {72}},
        {55, {72, 4}},
        {108, {72, 72}},
        {200, {72, 72, 72, 52}},
    };
    CryptoPPBase64 base64;
    for (const Case& c : cases) {
        const std::string bytes = Counting(c.bytes);
        const std::string text = Encode(base64, bytes);
        std::vector<size_t> lines;
        size_t start = 0;
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', start)) {
            lines.push_back(at - start);
            start = at + 1;
        }
        // After the loop, start is one past the last line feed, so a tail without one would make
        // it differ from the size.
        EXPECT_EQ(start, text.size()) << c.bytes << ": text ends with a line feed";
        EXPECT_EQ(lines, c.lines) << c.bytes;
        EXPECT_EQ(Decode(base64, text), bytes) << c.bytes;
    }
}

TEST(CryptoPPBase64, DecodeSkipsCharactersOutsideTheAlphabet)
{
    CryptoPPBase64 base64;
    EXPECT_EQ(Decode(base64, "qZk+Nk cG\ngWq6\r\n*PiV\txeFDC.bJzQ2J0=\n"), DIGEST);
    EXPECT_EQ(Decode(base64, "!!!! ...."), "");
}

TEST(CryptoPPBase64, OutputBeyondTheMaximumWaitsForTheNextCall)
{
    CryptoPPBase64 base64;
    const std::string bytes = Counting(100);
    const std::string whole = Encode(base64, bytes);

    base64.encodeInit();
    unsigned char out[200];
    unsigned int length = base64.encode(reinterpret_cast<const unsigned char*>(bytes.data()), 100, out, 10);
    EXPECT_EQ(length, 10u);
    // Without new input this call only fetches waiting output. The full text is 136 characters and
    // 2 line feeds: 10 came before, at most 50 come now, and finish delivers the rest.
    length += base64.encode(nullptr, 0, out + length, 50);
    length += base64.encodeFinish(out + length, sizeof out - length);
    EXPECT_EQ(std::string(out, out + length), whole);

    base64.decodeInit();
    unsigned char decoded[200];
    unsigned int got = base64.decode(reinterpret_cast<const unsigned char*>(whole.data()),
                                     static_cast<unsigned int>(whole.size()), decoded, 7);
    EXPECT_EQ(got, 7u);
    got += base64.decodeFinish(decoded + got, sizeof decoded - got);
    EXPECT_EQ(std::string(decoded, decoded + got), bytes);
}

TEST(CryptoPPBase64, InitDropsWhatAnEarlierMessageLeft)
{
    CryptoPPBase64 base64;
    unsigned char out[16];
    base64.decodeInit();
    const std::string first = "QUJDREVGR0g=";  // ABCDEFGH
    // Six characters carry four whole bytes but only 'A' is taken, so output is still waiting when
    // Decode calls decodeInit.
    EXPECT_EQ(base64.decode(reinterpret_cast<const unsigned char*>(first.data()), 6, out, 1), 1u);
    EXPECT_EQ(Decode(base64, "WFla"), "XYZ");

    base64.encodeInit();
    base64.encode(reinterpret_cast<const unsigned char*>("abcdef"), 6, out, 1);
    EXPECT_EQ(Encode(base64, "abc"), "YWJj\n");
}

}  // namespace
