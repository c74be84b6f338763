/*
 * Pins down the small helpers of the core: splitting and matching text, four-character codes,
 * rounding, making text fit for a message, paths, dates, hex dumps and CRC-32. The tests are
 * independent of each other, and most are tables of inputs with exact expected results. Only the
 * hex dump goes through a file, which it writes, closes and reads back from a temporary directory.
 */
#include "core/Utilities.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "support/TempDir.h"

namespace {

// As when reading lines, a separator ends a piece instead of standing between two. So "a," gives
// one piece, "a,," gives "a" and an empty one, and the empty text gives none.
TEST(Utilities, SplitReadsPiecesLikeLines)
{
    struct Case {
        const char* text;
        char separator;
        std::vector<std::string> pieces;
    } const cases[] = {
        {"a:b:c:d:e", ':', {"a", "b", "c", "d", "e"}},
        {":", ':', {""}},
        {"", ':', {}},
        {"a,,b", ',', {"a", "", "b"}},
        {"a,", ',', {"a"}},
        {",a", ',', {"", "a"}},
        {"a,,", ',', {"a", ""}},
        {"abc", ',', {"abc"}},
    };
    for (const auto& c : cases) {
        // The entry already present shows that split appends to the vector and does not clear it.
        std::vector<std::string> pieces = {"kept"};
        split(c.text, c.separator, pieces);
        std::vector<std::string> expected = {"kept"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(pieces, expected) << '"' << c.text << '"';
    }
}

// The text has to begin with the option's name, and what follows is not looked at: "DEBUGGING=1"
// matches "debug". An option whose name begins another's therefore matches that one too.
TEST(Utilities, IsOptionIsACaseInsensitivePrefixMatch)
{
    EXPECT_TRUE(isOption("Message_Level=warning", "message_level"));
    EXPECT_TRUE(isOption("DEBUGGING=1", "debug"));
    EXPECT_FALSE(isOption("mess", "message_level"));
    EXPECT_FALSE(isOption("xdebug=1", "debug"));
}

// The last argument decides about further separators after the one that ends the prefix: "a:b:c"
// is accepted with true and refused with false, while "a:b" passes either way.
TEST(Utilities, StringBeginsWithPrefix)
{
    EXPECT_TRUE(StringBeginsWithPrefix("a:b", "a", ':', false));
    EXPECT_TRUE(StringBeginsWithPrefix("a:b", "a", ':', true));
    EXPECT_FALSE(StringBeginsWithPrefix("a:b:c", "a", ':', false));
    EXPECT_TRUE(StringBeginsWithPrefix("a:b:c", "a", ':', true));
    EXPECT_FALSE(StringBeginsWithPrefix("", "a", ':', true));
    EXPECT_FALSE(StringBeginsWithPrefix("b:a", "a", ':', true));
}

// The match is not tied to one host, as the example.com name shows, and a single character added
// to a known name, as in "XMLSchema2", is enough to lose it.
TEST(Utilities, BuiltinNamespaces)
{
    EXPECT_TRUE(IsBuiltinNamespace("http://www.w3.org/2001/XMLSchema"));
    EXPECT_TRUE(IsBuiltinNamespace("http://www.w3.org/2001/XMLSchema-instance"));
    EXPECT_TRUE(IsBuiltinNamespace("http://example.com/ns/myxml"));
    EXPECT_FALSE(IsBuiltinNamespace("http://www.w3.org/ns/ttml"));
    EXPECT_FALSE(IsBuiltinNamespace("http://www.w3.org/2001/XMLSchema2"));
    EXPECT_FALSE(IsBuiltinNamespace(""));
}

TEST(Utilities, FourCCsHaveTheFirstCharacterInTheHighByte)
{
    // Checked while compiling, so this overload has to stay usable in constant expressions.
    static_assert(fourCC('m', 'o', 'o', 'v') == 0x6D6F6F76u, "first character most significant");
    EXPECT_EQ(fourCC(0x6D6F6F76u), "moov");
    EXPECT_EQ(fourCC(fourCC('X', 'M', 'L', ' ')), "XML ");
    // The length is given because the expected string holds NUL bytes, at which a plain literal
    // would end.
    EXPECT_EQ(fourCC(0x61000062u), std::string("a\0\0b", 4));
    EXPECT_EQ(PrintableFourCC(0x6D6F6F76u), "moov");
    // One byte outside printable ASCII replaces the whole code, not just that character: 0x7F and
    // 0xA9 are refused, the space 0x20 is still allowed.
    EXPECT_EQ(PrintableFourCC(0), "XXXX");
    EXPECT_EQ(PrintableFourCC(0x6D6F6F7Fu), "XXXX");
    EXPECT_EQ(PrintableFourCC(0x20202020u), "    ");
    EXPECT_EQ(PrintableFourCC(0xA96E616Du), "XXXX");
}

TEST(Utilities, Swap64AndReplace)
{
    EXPECT_EQ(swap64(0x0102030405060708ull), 0x0807060504030201ull);
    std::string s = "aaa";
    sreplace(s, "a", "aa");  // resumes after each insertion: no endless growth
    EXPECT_EQ(s, "aaaaaa");
    s = "x.y.z";
    sreplace(s, ".", "");
    EXPECT_EQ(s, "xyz");
    // An empty search text would match at every position, so it has to leave the string alone.
    sreplace(s, "", "q");
    EXPECT_EQ(s, "xyz");
}

TEST(Utilities, RoundingAndAlmostEqual)
{
    // Halves go away from zero in both directions: 2.5 to 3 and -2.5 to -3.
    EXPECT_EQ(RoundToNearest(2.5), 3.0);
    EXPECT_EQ(RoundToNearest(-2.5), -3.0);
    EXPECT_EQ(RoundToNearest(2.4999), 2.0);
    // Compares equal to +0.0 as well, so the sign of the zero is not tested.
    EXPECT_EQ(RoundToNearest(-0.2), -0.0);
    EXPECT_TRUE(AlmostEqual(1.0, 1.0, 1));
    EXPECT_TRUE(AlmostEqual(1.0, 1.0 + DBL_EPSILON, 2));
    EXPECT_FALSE(AlmostEqual(1.0, 1.0 + 4 * DBL_EPSILON, 2));
    // The tolerance scales with the operands. A fixed one of 1e6 * DBL_EPSILON, about 2.2e-10,
    // would take 1e-300 for zero.
    EXPECT_FALSE(AlmostEqual(0.0, 1e-300, 1e6));
}

// Text from a file shown in a one-line message: nothing in it can break the
// line, move the cursor or drive the terminal, and it stays short.
TEST(Utilities, TextShownInAMessage)
{
    const std::string hundred(100, 'a');
    // A well-formed control character becomes one '?', however many bytes it has, while malformed
    // input gives one '?' per byte: the two overlong sequences of 2 and 3 bytes give five.
    // Literals such as "\x9b" "2J" are split where a following hex digit would otherwise be read
    // as part of the escape.
    struct Case {
        const char* name;
        std::string text;
        // At most 100 characters, with "..." added beyond that when text was cut off. 99 letters
        // and a three-byte character are 102 bytes but 100 characters, so they are shown whole.
        std::string shown;
    } const cases[] = {
        {"plain", "debug=maybe", "debug=maybe"},
        {"empty", "", ""},
        {"line breaks and tabs", "a\nb\rc\td", "a?b?c?d"},
        {"NUL", std::string("a\0b", 3), "a?b"},
        {"escape sequence", "\x1b[2J\x1b]0;t\x07", "?[2J?]0;t?"},
        {"DEL", "a\x7f", "a?"},
        {"C1 control as UTF-8", "a\xc2\x9b" "2J\xc2\x85", "a?2J?"},
        {"C1 control as a raw byte", "a\x9b" "2J", "a?2J"},
        {"UTF-8 kept", "\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80\xc2\xa0", "\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80\xc2\xa0"},
        {"overlong", "\xc0\xaf\xe0\x80\xaf", "?????"},
        {"surrogate", "\xed\xa0\x80", "???"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "????"},
        {"sequence cut by the end", "a\xe2\x82", "a??"},
        {"continuation without lead", "\x80\xbf", "??"},
        {"exactly the longest", hundred, hundred},
        {"one more is cut", hundred + "b", hundred + "..."},
        {"characters are counted, not bytes", std::string(99, 'a') + "\xe2\x82\xac", std::string(99, 'a') + "\xe2\x82\xac"},
        {"cut after a character of several bytes", std::string(99, 'a') + "\xe2\x82\xac\xe2\x82\xac",
         std::string(99, 'a') + "\xe2\x82\xac..."},
        {"a control character counts as one", std::string(100, '\x1b') + "x", std::string(100, '?') + "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PrintableText(c.text), c.shown);
        EXPECT_EQ(QuotedText(c.text), "\"" + c.shown + "\"");
    }
    // Only the beginning of a long text is looked at.
    const std::string huge(16u << 20, '\x1b');
    EXPECT_EQ(PrintableText(huge), std::string(100, '?') + "...");
}

// A file name on the console is shown the way text from a file is, but whole:
// a user may need every character of it to find the file.
TEST(Utilities, NameShownOnTheConsole)
{
    // Three times the length at which PrintableText cuts.
    const std::string longName(300, 'n');
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    } const cases[] = {
        {"plain", "/media/in/show.uvu", "/media/in/show.uvu"},
        {"terminal escapes", "/in/\x1b]0;owned\x07\x1b[2Jshow.uvu", "/in/?]0;owned??[2Jshow.uvu"},
        {"line break", "a\nb.uvu", "a?b.uvu"},
        {"not UTF-8", "caf\xe9.uvu", "caf?.uvu"},
        {"UTF-8 kept", "caf\xc3\xa9.uvu", "caf\xc3\xa9.uvu"},
        {"never cut", longName, longName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PrintableName(c.text), c.shown);
    }
}

// Only a relative name is joined to the directory. A leading slash, a leading backslash or a drive
// letter leaves the name as it is.
TEST(Utilities, FullFilePath)
{
    EXPECT_EQ(CreateFullFilePath("images/a.png", "/data"), "/data/images/a.png");
    EXPECT_EQ(CreateFullFilePath("/abs/a.png", "/data"), "/abs/a.png");
    EXPECT_EQ(CreateFullFilePath("\\abs\\a.png", "/data"), "\\abs\\a.png");
    EXPECT_EQ(CreateFullFilePath("C:x.png", "/data"), "C:x.png");
}

TEST(Utilities, IsoDates)
{
    EXPECT_STREQ(ISODateToString(0), "Pre-1904 date value: 0");
    // 2082844800 is the number of seconds from 1904 to 1970, so this is the last value before the
    // calendar text begins.
    EXPECT_STREQ(ISODateToString(2082844799ull), "Pre-1904 date value: 2082844799");
    EXPECT_STREQ(ISODateToString(2082844800ull), "Thu Jan  1 00:00:00 1970");
    // 2014-05-20 12:34:56 UTC.
    EXPECT_STREQ(ISODateToString(2082844800ull + 1400589296ull), "Tue May 20 12:34:56 2014");
    // Far beyond any calendar: a plain statement instead of a crash.
    EXPECT_STREQ(ISODateToString(UINT64_MAX), "Out-of-range date value: 18446744073709551615");
}

TEST(Utilities, HexDumpLayout)
{
    test::TempDir dir;
    const std::string path = dir.File("dump.txt");
    FILE* out = std::fopen(path.c_str(), "w");
    std::vector<uint8_t> bytes;
    // Eighteen bytes, 0x41 to 0x52, fill one row of sixteen and leave two for a second, which
    // tests the padding.
    for (int i = 0; i < 18; ++i)
        bytes.push_back(uint8_t(0x41 + i));
    bytes[1] = 0x00;
    HexDump(out, bytes.data(), bytes.size());
    // An empty dump still writes the blank line that ends each dump, hence two blank lines at the
    // end of the expected text.
    HexDump(out, bytes.data(), 0);
    // Closing writes out what the stream still buffers, so it has to come before the file is read
    // back.
    std::fclose(out);
    const std::string expected =
        "[0x0000000000000000] 41 00 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  |A.CDEFGHIJKLMNOP|\n"
        "[0x0000000000000010] 51 52 " + std::string(14 * 3, ' ') + " |QR" + std::string(14, ' ') + "|\n"
        "\n"
        "\n";
    EXPECT_EQ(test::TempDir::Read(path), expected);
}

TEST(Utilities, Crc32OfTheCheckString)
{
    const CRC32& crc = CRC32::Instance();
    struct Case {
        std::string text;
        uint32_t crc;
    } const cases[] = {
        {"123456789", 0xCBF43926u},
        {"", 0x00000000u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const auto& c : cases) {
        // GetTableValue only advances the sum by one byte; starting from all ones and inverting at
        // the end are left to the caller. For the empty text the two cancel out to 0.
        uint32_t value = 0xFFFFFFFFu;
        // Unsigned, so that a byte of 0x80 or more would not be sign-extended on its way into the
        // table look-up.
        for (unsigned char ch : c.text)
            value = crc.GetTableValue(value, ch);
        EXPECT_EQ(value ^ 0xFFFFFFFFu, c.crc) << c.text;
    }
}

}  // namespace
