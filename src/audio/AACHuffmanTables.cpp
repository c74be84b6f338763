/*
 * Turns the codebook data into lookup tables that resolve a codeword in one or two steps. The
 * constructor runs Build for each book, which appends a root table and any second tables to one
 * shared slot vector, and afterwards gives the books their pointers into it. For spectrum books,
 * Build also uses SpectralCoefficients to work out in advance how many sign bits and escapes
 * follow each codeword. Positions are kept as indices while the vector grows, and the finished
 * tables are then read through Book::Decode.
 */
#include "audio/AACHuffmanTables.h"

#include <algorithm>

namespace {

// Bits of the first look-up: most spectral codewords are found there, and the
// root tables of all 32 books stay small (at most 512 slots each).
constexpr unsigned ROOT_BITS = 9;

}  // namespace

// clang-format off
const AACHuffmanTables::SpectrumShape AACHuffmanTables::SPECTRUM_SHAPES[12] = {
    {0, false, 0},   // (no book 0)
    {4, true, 1},    // 1
    {4, true, 1},    // 2
    {4, false, 2},   // 3
    {4, false, 2},   // 4
    {2, true, 4},    // 5
    {2, true, 4},    // 6
    {2, false, 7},   // 7
    {2, false, 7},   // 8
    {2, false, 12},  // 9
    {2, false, 12},  // 10
    {2, false, 16},  // 11: 16 is the escape
};
// clang-format on

const AACHuffmanTables& AACHuffmanTables::HuffCBTables()
{
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static const AACHuffmanTables tables;
    return tables;
}

AACHuffmanTables::AACHuffmanTables()
{
    // The tables grow while they are built: the books learn where their
    // slots are once all are in place.
    std::vector<uint32_t> roots(CODEBOOK_COUNT);
    for (unsigned book = 0; book < CODEBOOK_COUNT; ++book)
        Build(Codebook(book), roots);
    for (unsigned book = 0; book < CODEBOOK_COUNT; ++book) {
        // Growing the vector can move its storage, so pointers taken during Build would dangle.
        // For the same reason no slot may be added after this loop.
        m_Books[book].m_Slots = m_Slots.data();
        m_Books[book].m_Root = m_Slots.data() + roots[book];
    }
}

// The index is a number whose digits, in base `modulus`, are the coefficients, most significant
// first; signed books shift each digit down by the largest value. In book 5 (base 9, offset 4)
// index 40 gives digits 4 and 4, hence 0 and 0, while index 0 gives -4 and -4.
unsigned AACHuffmanTables::SpectralCoefficients(unsigned book, unsigned index, int8_t out[4])
{
    out[0] = out[1] = out[2] = out[3] = 0;
    if (book < 1 || book > 11)
        return 0;
    const SpectrumShape& shape = SPECTRUM_SHAPES[book];
    const int lav = shape.m_LargestAbsoluteValue;
    const int offset = shape.m_Signed ? lav : 0;
    const unsigned modulus = shape.m_Signed ? unsigned(2 * lav + 1) : unsigned(lav + 1);
    if (shape.m_Dimension == 4) {
        out[0] = int8_t(int(index / (modulus * modulus * modulus)) - offset);
        out[1] = int8_t(int((index / (modulus * modulus)) % modulus) - offset);
        out[2] = int8_t(int((index / modulus) % modulus) - offset);
        out[3] = int8_t(int(index % modulus) - offset);
    } else {
        out[0] = int8_t(int(index / modulus) - offset);
        out[1] = int8_t(int(index % modulus) - offset);
    }
    return shape.m_Dimension;
}

void AACHuffmanTables::Build(Codebook id, std::vector<uint32_t>& roots)
{
    const CodebookData& data = CODEBOOKS[id];
    Book& book = m_Books[id];
    book.m_MaxLength = 0;
    for (unsigned i = 0; i < data.m_Entries; ++i)
        book.m_MaxLength = std::max(book.m_MaxLength, data.m_Codes[i].m_Length);
    book.m_RootBits = uint8_t(std::min<unsigned>(ROOT_BITS, book.m_MaxLength));
    const uint32_t root = roots[id] = uint32_t(m_Slots.size());
    const unsigned rootBits = book.m_RootBits;
    // New slots are value-initialised, so a slot no code reaches keeps length 0, which Decode
    // reports as no match.
    m_Slots.resize(m_Slots.size() + (size_t(1) << rootBits), Slot());

    const bool spectrum = id >= SPECTRUM_1 && id <= SPECTRUM_11;
    auto symbolOf = [&](unsigned index) {
        Symbol symbol{};
        symbol.m_Value = int16_t(int(index) - data.m_Offset);
        symbol.m_Length = data.m_Codes[index].m_Length;
        if (spectrum) {
            const unsigned number = unsigned(id - SPECTRUM_1) + 1;
            int8_t coefficients[4];
            const unsigned dimension = SpectralCoefficients(number, index, coefficients);
            for (unsigned k = 0; k < dimension; ++k) {
                // Signed books carry the sign in the index; in the others each nonzero coefficient
                // is followed by a sign bit. Index 33 of book 11 is 1 and 16 (base 17), so it has
                // two sign bits and one escape.
                if (!SPECTRUM_SHAPES[number].m_Signed && coefficients[k] != 0)
                    ++symbol.m_SignBits;
                if (number == 11 && coefficients[k] == 16)
                    ++symbol.m_Escapes;
            }
        }
        return symbol;
    };

    // Codes that fit the root fill every slot whose index begins with them;
    // longer ones first size the second table under their root prefix.
    for (unsigned i = 0; i < data.m_Entries; ++i) {
        const Code& code = data.m_Codes[i];
        if (code.m_Length <= rootBits) {
            const unsigned spare = rootBits - code.m_Length;
            // With 9 root bits, the 3-bit code 101 has 6 spare bits and fills the 64 slots from 5
            // << 6 = 320, so any bits following it lead to the same symbol.
            const uint32_t first = root + (code.m_Codeword << spare);
            for (uint32_t s = 0; s < (uint32_t(1) << spare); ++s)
                m_Slots[first + s].m_Symbol = symbolOf(i);
        } else {
            Slot& prefix = m_Slots[root + (code.m_Codeword >> (code.m_Length - rootBits))];
            prefix.m_SubBits = uint8_t(std::max<unsigned>(prefix.m_SubBits, code.m_Length - rootBits));
        }
    }
    for (uint32_t r = 0; r < (uint32_t(1) << rootBits); ++r) {
        const unsigned subBits = m_Slots[root + r].m_SubBits;
        if (subBits) {
            // Second tables are allocated only now that the longest tail under each prefix is
            // known. m_Next counts from the start of the shared vector, not from this book's root.
            m_Slots[root + r].m_Next = uint32_t(m_Slots.size());
            m_Slots.resize(m_Slots.size() + (size_t(1) << subBits), Slot());
        }
    }
    for (unsigned i = 0; i < data.m_Entries; ++i) {
        const Code& code = data.m_Codes[i];
        if (code.m_Length <= rootBits)
            continue;
        const Slot prefix = m_Slots[root + (code.m_Codeword >> (code.m_Length - rootBits))];
        const unsigned tail = code.m_Length - rootBits;
        // A tail shorter than the table's index is repeated as in the root: with 5 sub-bits, a
        // 3-bit tail fills 4 slots.
        const unsigned spare = prefix.m_SubBits - tail;
        const uint32_t low = code.m_Codeword & ((uint32_t(1) << tail) - 1);
        const uint32_t first = prefix.m_Next + (low << spare);
        for (uint32_t s = 0; s < (uint32_t(1) << spare); ++s)
            m_Slots[first + s].m_Symbol = symbolOf(i);
    }
}
