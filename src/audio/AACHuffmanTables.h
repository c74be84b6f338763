#pragma once

#include <cstdint>
#include <vector>

#include "core/BoundedBitReader.h"

// The 32 Huffman codebooks that the AAC parser reads codewords from: the
// scalefactor book, spectrum books 1 to 11, the parametric stereo books and
// the SBR envelope and noise books. The codes themselves are data
// (AACHuffmanCodebooks.cpp, generated from data/aac-huffman); from them the
// one instance builds, on first use, a two-level lookup table per book: the
// first bits of a codeword index a root table, and codes longer than the root
// go on into a second table under their prefix. A codeword is then found with
// one or two look-ups and consumed at exactly its own length, however long.
class AACHuffmanTables {
public:
    enum Codebook : uint8_t {
        SCALEFACTOR,
        SPECTRUM_1,
        SPECTRUM_2,
        SPECTRUM_3,
        SPECTRUM_4,
        SPECTRUM_5,
        SPECTRUM_6,
        SPECTRUM_7,
        SPECTRUM_8,
        SPECTRUM_9,
        SPECTRUM_10,
        SPECTRUM_11,
        PS_IPD_DF,
        PS_IPD_DT,
        PS_OPD_DF,
        PS_OPD_DT,
        PS_IID_FINE_DT,
        PS_IID_FINE_DF,
        PS_IID_DEFAULT_DT,
        PS_IID_DEFAULT_DF,
        PS_ICC_DT,
        PS_ICC_DF,
        SBR_T_ENV_1_5DB,
        SBR_F_ENV_1_5DB,
        SBR_T_ENV_BAL_1_5DB,
        SBR_F_ENV_BAL_1_5DB,
        SBR_T_ENV_3_0DB,
        SBR_F_ENV_3_0DB,
        SBR_T_ENV_BAL_3_0DB,
        SBR_F_ENV_BAL_3_0DB,
        SBR_T_NOISE_3_0DB,
        SBR_T_NOISE_BAL_3_0DB,
        CODEBOOK_COUNT
    };

    // One symbol's codeword, right-aligned in m_Length bits.
    struct Code {
        uint32_t m_Codeword;
        uint8_t m_Length;
    };
    // A codebook as its table gives it: symbol i has the code m_Codes[i] and
    // the value i - m_Offset (spectrum books: the index, unpacked by
    // SpectralCoefficients).
    struct CodebookData {
        const char* m_Name;
        const Code* m_Codes;
        uint16_t m_Entries;
        int16_t m_Offset;
    };
    static const CodebookData CODEBOOKS[CODEBOOK_COUNT];

    // The shape of spectrum book n (index n; 0 and 12 are no spectrum books).
    struct SpectrumShape {
        uint8_t m_Dimension;
        bool m_Signed;
        uint8_t m_LargestAbsoluteValue;
    };
    static const SpectrumShape SPECTRUM_SHAPES[12];

    // What a look-up finds for one codeword.
    struct Symbol {
        int16_t m_Value;     // index - offset
        uint8_t m_Length;    // bits of the codeword
        uint8_t m_SignBits;  // spectrum books 3, 4 and 7 to 11: sign bits after the codeword
        uint8_t m_Escapes;   // spectrum book 11: escape sequences after the sign bits
    };

private:
    struct Slot {
        Symbol m_Symbol;     // a codeword ends here when its length is not 0
        uint8_t m_SubBits;   // else: bits that index the second table at m_Next
        uint32_t m_Next;
    };

public:
    // The look-up of one book, for a caller that reads many codewords of it.
    class Book {
    public:
        // Reads one codeword and, when `withSigns`, the sign bits after it.
        // Returns its symbol, the reader moved past what was read; null when
        // no codeword matches within the book's longest length (none does,
        // for complete codes), the reader then moved that many bits on and
        // `bits` holding them.
        const Symbol* Decode(BoundedBitReader& reader, uint32_t& bits, bool withSigns = false) const
        {
            const uint32_t peek = reader.Peek32();
            const Slot* slot = m_Root + (peek >> (32 - m_RootBits));
            if (slot->m_SubBits)
                slot = m_Slots + slot->m_Next + ((peek << m_RootBits) >> (32 - slot->m_SubBits));
            if (slot->m_Symbol.m_Length) {
                reader.Skip(slot->m_Symbol.m_Length + (withSigns ? slot->m_Symbol.m_SignBits : 0));
                return &slot->m_Symbol;
            }
            reader.Skip(m_MaxLength);
            bits = peek >> (32 - m_MaxLength);
            return nullptr;
        }
        unsigned MaxLength() const { return m_MaxLength; }

    private:
        friend class AACHuffmanTables;
        const Slot* m_Slots = nullptr;  // every book's tables
        const Slot* m_Root = nullptr;   // this book's root table
        uint8_t m_RootBits = 0;
        uint8_t m_MaxLength = 0;
    };

    // The instance, built on the first call.
    static const AACHuffmanTables& HuffCBTables();

    const Book& GetBook(Codebook book) const { return m_Books[book]; }

    // Reads one codeword of `book` (Book::Decode).
    const Symbol* Decode(Codebook book, BoundedBitReader& reader, uint32_t& bits) const
    {
        return m_Books[book].Decode(reader, bits);
    }

    // The longest codeword of a book.
    unsigned MaxLength(Codebook book) const { return m_Books[book].m_MaxLength; }

    // The coefficients of symbol `index` of spectrum book `book` (1 to 11):
    // w, x, y, z for the four-tuple books, y and z (in out[0] and out[1]) for
    // the pairs. Returns the dimension; 0 for any other book number (out
    // zeroed).
    static unsigned SpectralCoefficients(unsigned book, unsigned index, int8_t out[4]);

private:
    AACHuffmanTables();

    void Build(Codebook book, std::vector<uint32_t>& roots);

    std::vector<Slot> m_Slots;
    Book m_Books[CODEBOOK_COUNT];
};
