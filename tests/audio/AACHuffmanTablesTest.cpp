// The 32 Huffman codebooks: the compiled codes against the TSV tables in
// data/aac-huffman (so that the two cannot drift apart), their shapes, and
// the look-up of every codeword at exactly its own length.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "audio/AACHuffmanTables.h"
#include "core/BoundedBitReader.h"
#include "support/ByteWriter.h"

namespace {

using Tables = AACHuffmanTables;

// One line of a table: the code as a right-aligned number and its length in bits. The length is
// needed beside the number, because leading zeros are part of a code: 0 in one bit and 0 in two
// bits are different codes.
struct Row {
    uint32_t codeword;
    unsigned length;
};

// The rows of one TSV file, in index order; empty when it cannot be read.
std::vector<Row> ReadTsv(const std::string& name)
{
    std::ifstream in(std::string(NIVORA_SOURCE_DIR) + "/data/aac-huffman/" + name + ".tsv");
    std::vector<Row> rows;
    std::string line;
    bool header = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // The first line that is neither empty nor a comment holds the column names and is
        // dropped. A table without that line would lose its first code.
        if (!header) {
            header = true;
            continue;
        }
        std::istringstream fields(line);
        unsigned index = 0;
        std::string code;
        unsigned length = 0;
        fields >> index >> code >> length;
        // The index column has to count up from 0 without gaps, since a row's place in the vector
        // is later taken as its symbol index. A mismatch is recorded and reading goes on.
        EXPECT_EQ(index, rows.size()) << name;
        // The code is read as hexadecimal, with or without a 0x in front. A field that is no
        // number makes stoul throw, which fails the test.
        rows.push_back({uint32_t(std::stoul(code, nullptr, 16)), length});
    }
    return rows;
}

TEST(AACHuffmanTables, CompiledCodesAreThoseOfTheTables)
{
    for (unsigned b = 0; b < Tables::CODEBOOK_COUNT; ++b) {
        const Tables::CodebookData& book = Tables::CODEBOOKS[b];
        SCOPED_TRACE(book.m_Name);
        const std::vector<Row> rows = ReadTsv(book.m_Name);
        // Stops the test before the loop can index past the shorter of the two. A file that cannot
        // be opened gives no rows and ends here as well.
        ASSERT_EQ(rows.size(), book.m_Entries);
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(book.m_Codes[i].m_Codeword, rows[i].codeword) << "index " << i;
            EXPECT_EQ(book.m_Codes[i].m_Length, rows[i].length) << "index " << i;
        }
    }
}

TEST(AACHuffmanTables, ShapesOfTheCodebooks)
{
    // Entries, shortest and longest code, and the value of the first symbol.
    const struct {
        unsigned entries, shortest, longest;
        int firstValue;
    } shapes[Tables::CODEBOOK_COUNT] = {
        {121, 1, 19, -60},                                                  // scalefactor
        {81, 1, 11, 0}, {81, 3, 9, 0}, {81, 1, 16, 0}, {81, 4, 12, 0},      // spectrum 1-4
        {81, 1, 13, 0}, {81, 4, 11, 0}, {64, 1, 12, 0}, {64, 3, 10, 0},     // spectrum 5-8
        {169, 1, 15, 0}, {169, 4, 12, 0}, {289, 4, 12, 0},                  // spectrum 9-11
        {8, 1, 4, 0}, {8, 1, 5, 0}, {8, 1, 5, 0}, {8, 1, 5, 0},             // IPD, OPD
        {61, 1, 16, -30}, {61, 1, 18, -30}, {29, 1, 20, -14}, {29, 1, 18, -14},  // IID
        {15, 1, 14, -7}, {15, 1, 14, -7},                                   // ICC
        {121, 2, 19, -60}, {121, 2, 20, -60}, {49, 1, 17, -24}, {49, 1, 19, -24},  // SBR 1.5 dB
        {63, 1, 19, -31}, {63, 1, 20, -31}, {25, 1, 14, -12}, {25, 1, 14, -12},    // SBR 3.0 dB
        {63, 1, 14, -31}, {25, 1, 8, -12},                                  // SBR noise
    };
    unsigned buckets = 0;
    unsigned entries = 0;
    const Tables& tables = Tables::HuffCBTables();
    for (unsigned b = 0; b < Tables::CODEBOOK_COUNT; ++b) {
        const Tables::CodebookData& book = Tables::CODEBOOKS[b];
        SCOPED_TRACE(book.m_Name);
        // Starts above any length in the table, the longest being 20, so that the first code
        // replaces it.
        unsigned shortest = 99, longest = 0;
        for (unsigned i = 0; i < book.m_Entries; ++i) {
            shortest = std::min<unsigned>(shortest, book.m_Codes[i].m_Length);
            longest = std::max<unsigned>(longest, book.m_Codes[i].m_Length);
        }
        EXPECT_EQ(book.m_Entries, shapes[b].entries);
        EXPECT_EQ(shortest, shapes[b].shortest);
        EXPECT_EQ(longest, shapes[b].longest);
        EXPECT_EQ(tables.MaxLength(Tables::Codebook(b)), longest);
        // A symbol's value is its index minus the offset, so the first symbol, index 0, has the
        // negated offset as its value: −60 for the scalefactor book with an offset of 60.
        EXPECT_EQ(-book.m_Offset, shapes[b].firstValue);
        buckets += longest + 1;  // one bucket per code length, and bucket 0
        entries += book.m_Entries;
    }
    // The longest codes of the 32 books add up to 435 bits; with one bucket 0 for each book that
    // makes 435 + 32 = 467.
    EXPECT_EQ(buckets, 467u);
    EXPECT_EQ(entries, 2208u);
}

TEST(AACHuffmanTables, EveryCodebookIsPrefixFreeAndComplete)
{
    for (unsigned b = 0; b < Tables::CODEBOOK_COUNT; ++b) {
        const Tables::CodebookData& book = Tables::CODEBOOKS[b];
        SCOPED_TRACE(book.m_Name);
        // Codes as 1-prefixed bit strings; a prefix of another would be one
        // of its shorter ancestors.
        std::set<uint64_t> codes;
        for (unsigned i = 0; i < book.m_Entries; ++i) {
            const Tables::Code& c = book.m_Codes[i];
            // A codeword must fit into its length, or its upper bits would run into the marker bit
            // set next.
            ASSERT_LT(uint64_t(c.m_Codeword), uint64_t(1) << c.m_Length);
            // The marker bit keeps the length in the number: 0 in one bit becomes binary 10, 0 in
            // two bits becomes 100. Equal codes fall together in the set, so the size check after
            // the loop finds duplicates.
            codes.insert((uint64_t(1) << c.m_Length) | c.m_Codeword);
        }
        ASSERT_EQ(codes.size(), book.m_Entries);
        uint64_t kraft = 0;  // in units of 2^-20
        for (uint64_t code : codes) {
            // The place of the marker bit gives the length back. Shifting the number right by one
            // drops the last bit of the code and gives its parent; the loop stops before only the
            // marker is left.
            const unsigned length = 63 - unsigned(__builtin_clzll(code));
            for (unsigned cut = 1; cut < length; ++cut)
                EXPECT_EQ(codes.count(code >> cut), 0u) << "a code is the prefix of another";
            // A code of n bits takes up 2^(20 − n) of the 2^20 patterns of 20 bits, so a one-bit
            // code takes half of them. Without prefixes and with a sum of exactly 2^20, every bit
            // pattern leads to a symbol. No code may be longer than 20 bits here, or the shift
            // count would wrap.
            kraft += uint64_t(1) << (20 - length);
        }
        EXPECT_EQ(kraft, uint64_t(1) << 20);
    }
}

TEST(AACHuffmanTables, EveryCodewordIsFoundAtItsOwnLength)
{
    const Tables& tables = Tables::HuffCBTables();
    for (unsigned b = 0; b < Tables::CODEBOOK_COUNT; ++b) {
        const Tables::CodebookData& book = Tables::CODEBOOKS[b];
        SCOPED_TRACE(book.m_Name);
        for (unsigned i = 0; i < book.m_Entries; ++i) {
            const Tables::Code& c = book.m_Codes[i];
            // Followed by ones, by zeros, and by nothing (the end of the span).
            for (int tail = 0; tail < 3; ++tail) {
                test::ByteWriter w;
                // Three bits in front put the codeword off the byte boundary, so the look-up has
                // to start in the middle of a byte.
                w.Bits(0x5, 3).Bits(c.m_Codeword, c.m_Length);
                if (tail < 2) {
                    // 24 bits are more than the longest code of 20, so whatever the look-up sees
                    // past the codeword comes from this tail. A symbol accepted too early or too
                    // late would give a different position below.
                    w.Bits(tail ? 0xFFFFFF : 0, 24);
                }
                // Taken before the padding of Align, so it is the exact end of the codeword in the
                // case without a tail.
                const uint64_t end = w.BitCount();
                w.Align();
                BoundedBitReader reader(w.Data(), w.Size());
                reader.Skip(3);
                uint32_t bits = 0;
                const Tables::Symbol* symbol = tables.Decode(Tables::Codebook(b), reader, bits);
                ASSERT_NE(symbol, nullptr) << "index " << i;
                EXPECT_EQ(symbol->m_Value, int(i) - book.m_Offset) << "index " << i;
                EXPECT_EQ(symbol->m_Length, c.m_Length);
                EXPECT_EQ(reader.BitPosition(), 3u + c.m_Length);
                EXPECT_FALSE(reader.Overrun());
                if (tail == 2) {
                    EXPECT_EQ(reader.BitPosition(), end);
                }
            }
        }
    }
}

TEST(AACHuffmanTables, SampleCodewordsDecodeToTheirValues)
{
    const struct {
        Tables::Codebook book;
        uint32_t codeword;
        unsigned length;
        int value;
    } cases[] = {
        {Tables::SCALEFACTOR, 0x0, 1, 0},  // index 60
        {Tables::SCALEFACTOR, 0x3FFE8, 18, -60},
        {Tables::SCALEFACTOR, 0x3FFE6, 18, -59},
        {Tables::SCALEFACTOR, 0x3FFE7, 18, -58},
        {Tables::SCALEFACTOR, 0x3FFE5, 18, -57},
        {Tables::SPECTRUM_1, 0x0, 1, 40},
        {Tables::SPECTRUM_1, 0x7F8, 11, 0},
        {Tables::SPECTRUM_1, 0x1F1, 9, 1},
    };
    const Tables& tables = Tables::HuffCBTables();
    for (const auto& c : cases) {
        test::ByteWriter w;
        w.Bits(c.codeword, c.length).Align();
        BoundedBitReader reader(w.Data(), w.Size());
        uint32_t bits = 0;
        const Tables::Symbol* symbol = tables.Decode(c.book, reader, bits);
        ASSERT_NE(symbol, nullptr);
        EXPECT_EQ(symbol->m_Value, c.value);
        EXPECT_EQ(reader.BitPosition(), c.length);
    }
}

TEST(AACHuffmanTables, SpectralSymbolsUnpackWithTheirSignsAndEscapes)
{
    const struct {
        unsigned book, index;
        std::vector<int> coefficients;
        unsigned signBits, escapes;
    } cases[] = {
        {1, 0, {-1, -1, -1, -1}, 0, 0},
        {1, 40, {0, 0, 0, 0}, 0, 0},
        {2, 80, {1, 1, 1, 1}, 0, 0},
        {3, 0, {0, 0, 0, 0}, 0, 0},
        {4, 80, {2, 2, 2, 2}, 4, 0},
        {4, 5, {0, 0, 1, 2}, 2, 0},
        {5, 0, {-4, -4}, 0, 0},
        {6, 40, {0, 0}, 0, 0},
        {7, 63, {7, 7}, 2, 0},
        {9, 13, {1, 0}, 1, 0},
        {10, 168, {12, 12}, 2, 0},
        {11, 16, {0, 16}, 1, 1},
        {11, 272, {16, 0}, 1, 1},
        {11, 288, {16, 16}, 2, 2},
        {11, 18, {1, 1}, 2, 0},
    };
    const Tables& tables = Tables::HuffCBTables();
    for (const auto& c : cases) {
        SCOPED_TRACE("book " + std::to_string(c.book) + " index " + std::to_string(c.index));
        int8_t out[4];
        const unsigned dimension = Tables::SpectralCoefficients(c.book, c.index, out);
        ASSERT_EQ(dimension, c.coefficients.size());
        EXPECT_EQ(std::vector<int>(out, out + dimension), c.coefficients);
        // What a look-up of the symbol's codeword tells of what follows it.
        const Tables::Codebook book = Tables::Codebook(Tables::SPECTRUM_1 + c.book - 1);
        const Tables::Code& code = Tables::CODEBOOKS[book].m_Codes[c.index];
        test::ByteWriter w;
        w.Bits(code.m_Codeword, code.m_Length).Align();
        BoundedBitReader reader(w.Data(), w.Size());
        uint32_t bits = 0;
        const Tables::Symbol* symbol = tables.Decode(book, reader, bits);
        ASSERT_NE(symbol, nullptr);
        EXPECT_EQ(symbol->m_SignBits, c.signBits);
        EXPECT_EQ(symbol->m_Escapes, c.escapes);
    }
    int8_t out[4];
    // Book numbers outside 1 to 11 have no coefficients to unpack; the dimension of 0 tells the
    // caller so.
    EXPECT_EQ(Tables::SpectralCoefficients(12, 0, out), 0u);
    EXPECT_EQ(Tables::SpectralCoefficients(0, 0, out), 0u);
}

}  // namespace
