/*
 * Checks the language code tables, the lookups over them and the validator of dash-separated lists
 * of codes. The first test pins the order and the ends of the tables, the second looks up each
 * entry in both cases, and the third tries chosen codes at and beyond the edges. The last one
 * works on whole lists, whose pieces must be two-letter codes or a lone star.
 */
#include "core/Languages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Works on the ASCII range by offset, so the locale has no say: 'e' becomes 'E', and bytes outside
// a to z stay as they are.
std::string Upper(const char* text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return result;
}

// The search relies on both tables being lower case and strictly ascending.
void ExpectSortedLowerCase(const char* const* table, std::size_t count, std::size_t length)
{
    for (std::size_t i = 0; i < count; ++i) {
        // This must stop the helper at once: the loop below reads `length` characters, which would
        // run past the end of a shorter entry.
        ASSERT_EQ(std::strlen(table[i]), length) << i;
        for (std::size_t k = 0; k < length; ++k) {
            EXPECT_TRUE(table[i][k] >= 'a' && table[i][k] <= 'z') << table[i];
        }
        if (i > 0) {
            // Strictly less, so a code entered twice fails as well as one out of order.
            EXPECT_LT(std::strcmp(table[i - 1], table[i]), 0) << table[i - 1] << " before " << table[i];
        }
    }
}

TEST(LanguagesTest, TablesAreSortedLowerCaseCodes)
{
    ExpectSortedLowerCase(ISO639_1_Languages, ISO639_1_LANGUAGE_COUNT, 2);
    ExpectSortedLowerCase(ISO639_2_Languages, ISO639_2_LANGUAGE_COUNT, 3);
    EXPECT_STREQ(ISO639_1_Languages[0], "aa");
    EXPECT_STREQ(ISO639_1_Languages[ISO639_1_LANGUAGE_COUNT - 1], "zu");
    EXPECT_STREQ(ISO639_2_Languages[0], "aar");
    EXPECT_STREQ(ISO639_2_Languages[ISO639_2_LANGUAGE_COUNT - 1], "zza");
}

TEST(LanguagesTest, EveryCodeOfTheTablesIsFoundInEitherCase)
{
    for (const char* code : ISO639_1_Languages) {
        EXPECT_TRUE(IsValidISO639_1_Language(code)) << code;
        EXPECT_TRUE(IsValidISO639_1_Language(Upper(code).c_str())) << code;
        EXPECT_TRUE(IsValidLanguage(code)) << code;
        // The lookups do not overlap: a two-letter code is no three-letter one, nor the other way
        // round below.
        EXPECT_FALSE(IsValidISO639_2_Language(code)) << code;
    }
    for (const char* code : ISO639_2_Languages) {
        EXPECT_TRUE(IsValidISO639_2_Language(code)) << code;
        EXPECT_TRUE(IsValidISO639_2_Language(Upper(code).c_str())) << code;
        EXPECT_TRUE(IsValidLanguage(code)) << code;
        EXPECT_FALSE(IsValidISO639_1_Language(code)) << code;
    }
}

TEST(LanguagesTest, CodesOutsideTheTables)
{
    struct Case {
        const char* text;
        bool iso639_1;
        bool iso639_2;
        bool language;
    };
    // Near misses of real entries stand here too: "eng " and "engl" begin with a valid code, and
    // "\xFF\xFF" has the right length but no letters.
    const Case cases[] = {
        {"ENG", false, true, true},
        {"eNg", false, true, true},
        {"zun", false, true, true},
        {"zxx", false, true, true},
        {"tib", false, false, false},
        {"wel", false, false, false},
        {"slo", false, false, false},
        {"isl", false, false, false},
        {"qaa", false, false, false},
        {"qtz", false, false, false},
        {"aaa", false, false, false},  // before the first code
        {"zzz", false, false, false},  // after the last code
        {"ph", true, false, true},
        {"PH", true, false, true},
        {"ky", false, false, false},
        {"sd", false, false, false},
        {"se", false, false, false},
        {"zz", false, false, false},  // after the last code
        {"a", false, false, false},
        {"", false, false, false},
        {"eng ", false, false, false},
        {"en\xC3\xA9", false, false, false},
        {"engl", false, false, false},
        {"e", false, false, false},
        {"\xFF\xFF", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidISO639_1_Language(c.text), c.iso639_1) << '"' << c.text << '"';
        EXPECT_EQ(IsValidISO639_2_Language(c.text), c.iso639_2) << '"' << c.text << '"';
        EXPECT_EQ(IsValidLanguage(c.text), c.language) << '"' << c.text << '"';
    }
    EXPECT_FALSE(IsValidISO639_1_Language(nullptr));
    EXPECT_FALSE(IsValidISO639_2_Language(nullptr));
    EXPECT_FALSE(IsValidLanguage(nullptr));
}

TEST(LanguagesTest, PriorityLists)
{
    struct Case {
        const char* list;
        bool valid;
    };
    // Empty pieces between dashes are passed over, so "--en--FR-" holds just en and FR, and a list
    // without pieces is valid. One bad piece spoils the list wherever it stands.
    const Case cases[] = {
        {"en-fr-*", true},
        {"en-xx", false},
        {"", true},
        {"-", true},
        {"---", true},
        {"--en--FR-", true},
        {"*", true},
        {"*-*", true},
        {"**", false},
        {"e*", false},
        {"en-eng", false},  // three-letter codes are not two-letter codes
        {"en-f", false},
        {"xx-en", false},
        {"ph", true},
        {"en fr", false},
        {"zz", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidISO639_1_Language_Priority_List(c.list), c.valid) << '"' << c.list << '"';

    // Any length is accepted.
    std::string longList;
    // Makes 1000 stars and 1000 codes, 5000 characters in all. The text ends in a dash, so the
    // "qq" appended below is a piece of its own and shows that the end is still checked.
    for (int i = 0; i < 2000; ++i)
        longList += i % 2 ? "de-" : "*-";
    EXPECT_TRUE(IsValidISO639_1_Language_Priority_List(longList.c_str()));
    EXPECT_FALSE(IsValidISO639_1_Language_Priority_List((longList + "qq").c_str()));
    EXPECT_FALSE(IsValidISO639_1_Language_Priority_List(nullptr));
}

}  // namespace
