/*
 * Checks which names FolderDocumentMatcher::Match reports for each key. Matched and OneByOne both
 * return one list of name indices per key, so the matcher can be compared directly with a plain
 * substring search. Fixed cases first hold both to answers written by hand, then pseudo-random
 * texts hold the matcher to the search, and a last test bounds the steps it counts.
 */
#include "package/FolderDocumentMatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using Found = std::vector<std::vector<size_t>>;

// The views point into the strings of `texts`, which must outlive them.
std::vector<std::string_view> Views(const std::vector<std::string>& texts)
{
    return std::vector<std::string_view>(texts.begin(), texts.end());
}

Found Matched(const std::vector<std::string>& names, const std::vector<std::string>& keys,
              size_t keyBytesPerPass = FolderDocumentMatcher::KEY_BYTES_PER_PASS)
{
    Found found;
    // Each result becomes a list of its first m_Count indices, so a count of 0 gives an empty
    // list.
    for (const FolderDocumentMatcher::Documents& d :
         FolderDocumentMatcher::Match(Views(names), Views(keys), keyBytesPerPass))
        found.emplace_back(d.m_Index, d.m_Index + d.m_Count);
    return found;
}

// What searching each key in each name, one after the other, finds.
Found OneByOne(const std::vector<std::string>& names, const std::vector<std::string>& keys)
{
    // One list per key from the start, so a key found nowhere keeps an empty one. Names are tried
    // in ascending order until the list is full, which keeps the lowest indices.
    Found found(keys.size());
    for (size_t k = 0; k < keys.size(); ++k) {
        for (size_t n = 0; n < names.size() && found[k].size() < FolderDocumentMatcher::DOCUMENTS_PER_FOLDER; ++n) {
            if (names[n].find(keys[k]) != std::string::npos)
                found[k].push_back(n);
        }
    }
    return found;
}

TEST(FolderDocumentMatcher, FindsTheFirstThreeNamesThatHoldEachKey)
{
    const std::string folder = "urn%3Adece%3Apid%3Aone";
    // In "keys that end inside each other" all five names hold "c", yet only 0, 1 and 2 are
    // expected. "\xff" "b" is split because b is a hex digit and would otherwise join the escape.
    const struct {
        const char* name;
        std::vector<std::string> names;
        std::vector<std::string> keys;
        Found expected;
    } cases[] = {
        {"a presentation's documents",
         {"TableOfContents.xml", folder + "/Presentation.xml", folder + "/MovieMetadata.xml",
          folder + "/BaseLocations.xml", folder + "/Other.xml"},
         {folder},
         {{1, 2, 3}}},
        {"anywhere in the name", {"xab", "abx", "xabx", "ab", "a-b"}, {"ab"}, {{0, 1, 2}}},
        {"a name holding a key twice counts once", {"abab", "x", "ab"}, {"ab"}, {{0, 2}}},
        {"the empty key is in every name", {"a", "b", "c", "d"}, {""}, {{0, 1, 2}}},
        {"the empty key and no names", {}, {"", "a"}, {{}, {}}},
        {"a key longer than every name", {"abc", "abcd"}, {"abcde"}, {{}}},
        {"the same key twice", {"ab", "b"}, {"b", "b"}, {{0, 1}, {0, 1}}},
        {"keys that end inside each other",
         {"xabcx", "bc", "c", "abc", "zc"},
         {"abc", "bc", "c", "b", "ab"},
         {{0, 3}, {0, 1, 3}, {0, 1, 2}, {0, 1, 3}, {0, 3}}},
        {"keys that share their beginning", {"abd", "abc", "ab", "abcd"}, {"abcd", "abc", "ab", "abd"},
         {{3}, {1, 3}, {0, 1, 2}, {0}}},
        {"bytes of every value", {std::string("a\0\xff" "b", 4), std::string("\xff" "b", 2)},
         {std::string("\0\xff", 2), std::string("\xff" "b", 2)}, {{0}, {0, 1}}},
        {"a key found late after many partial starts", {"aaaaaaaab", "aab", "ab"}, {"aaab", "aab"},
         {{0}, {0, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Matched(c.names, c.keys), c.expected);
        // The next test trusts OneByOne alone, so it has to meet the same answers here.
        EXPECT_EQ(OneByOne(c.names, c.keys), c.expected);
    }
}

// Names and keys of a small alphabet, many of them ending inside others,
// the keys made into one automaton, or into many of a few keys each: what
// searching one by one finds.
TEST(FolderDocumentMatcher, AgreesWithSearchingOneByOne)
{
    // A fixed seed gives the same texts on every run.
    uint32_t state = 12345;
    const auto next = [&state](uint32_t below) {
        state = state * 1103515245u + 12345u;
        // The upper half is used because the low bits of such a generator repeat after short
        // periods.
        return (state >> 16) % below;
    };
    const auto text = [&](size_t length) {
        std::string s;
        for (size_t i = 0; i < length; ++i)
            s += char('a' + next(3));
        return s;
    };
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i)
        names.push_back(text(1 + next(40)));
    // Only 3 + 9 + 27 + 81 = 120 texts of one to four letters exist, so the 2,700 keys of that
    // length repeat many times.
    std::vector<std::string> keys;
    for (int i = 0; i < 3000; ++i)
        keys.push_back(text(1 + next(i % 10 == 0 ? 8 : 4)));
    const Found expected = OneByOne(names, keys);
    // The answer must not depend on how the keys are split; no key is shorter than the last
    // budget, 1.
    for (const size_t keyBytesPerPass : {FolderDocumentMatcher::KEY_BYTES_PER_PASS, size_t(64), size_t(1)}) {
        SCOPED_TRACE(keyBytesPerPass);
        EXPECT_EQ(Matched(names, keys, keyBytesPerPass), expected);
    }
}

TEST(FolderDocumentMatcher, WorkGrowsWithTheBytesOfTheNames)
{
    // 300 folders and 30 documents of 1,000-byte names that none holds, made
    // of the first byte of every folder name, as a package of a few hundred
    // kilobytes can be: searched one by one, each name is looked at once per
    // folder.
    std::vector<std::string> names;
    // The padding allows for the digits: for i = 7, 995 + 1 + 4 = 1,000 bytes.
    for (int i = 0; i < 30; ++i)
        names.push_back(std::string(996 - std::to_string(i).size(), 'u') + std::to_string(i) + ".xml");
    std::vector<std::string> keys;
    for (int i = 0; i < 300; ++i)
        keys.push_back("urn%3Adece%3Afolder%3A" + std::to_string(i));
    uint64_t bytes = 0;
    for (const std::string& name : names)
        bytes += name.size();
    for (const std::string& key : keys)
        bytes += key.size();

    // The counter is read before and after, so steps of earlier matches do not count.
    const uint64_t before = FolderDocumentMatcher::StepsTaken();
    const Found found = Matched(names, keys);
    // Names and keys come to 30,000 + 7,390 bytes, so the limit is 299,120 steps; one look at each
    // name byte per folder would take 9,000,000.
    EXPECT_LT(FolderDocumentMatcher::StepsTaken() - before, 8 * bytes);
    EXPECT_EQ(found, Found(keys.size()));
}

}  // namespace
