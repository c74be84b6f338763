#pragma once

#include <cstdint>
#include <string>

class BitReader;
class Box;
class Parsable;

// Reads the fields of one item of a descriptor tree (a descriptor, or an AAC
// configuration element inside one). The sizes in a descriptor tree come from
// the file, so a field may lie past the box that holds the tree: such a field
// is never read from the next box or past the end of the data. It reads as 0,
// the reader stops at that end, and the first such field of the item is
// reported against the item ('BOX ' 4 naming the field and the item).
class DescriptorFieldReader {
public:
    // `holdingBox` is the 'esds' or 'm4ds' box whose payload holds the tree
    // (null: only the end of the data bounds the reads); `item` receives the
    // finding and names itself in it.
    DescriptorFieldReader(BitReader* reader, const Box* holdingBox, Parsable* item);

    // The byte just past what the tree may read: the holding box's declared
    // end or the end of the data, whichever comes first.
    uint64_t EndByte() const;
    uint64_t BitsLeft() const;
    bool Fits(uint64_t bits) const { return bits <= BitsLeft(); }

    // n bits (0 to 64), most significant first.
    uint64_t Read(unsigned n, const char* field);
    // A field of any width, read in pieces of at most 64 bits; the value kept
    // is its least significant 64 bits.
    uint64_t ReadWide(uint64_t n, const char* field);
    // `count` bytes taken as text up to the first NUL; at most MAX_TEXT_BYTES
    // of it are kept, the rest is stepped over.
    std::string ReadText(uint64_t count, const char* field);
    void Skip(uint64_t count, const char* field);
    void AlignByte();

    // An expandable size (ISO/IEC 14496-1): bytes of one continuation bit and
    // 7 bits of value, most significant group first, at most 9 bytes.
    enum SizeResult { SIZE_READ, SIZE_TOO_LONG, SIZE_CUT_OFF };
    // SIZE_TOO_LONG: a tenth byte would be needed (`length` is 0; the caller
    // reports it, with ReportSizeTooLong). SIZE_CUT_OFF: the size runs past
    // the end (reported here; `length` counts the bytes there were).
    SizeResult ReadExpandableSize(uint64_t& size, uint8_t& length, const char* field);
    // The item's size read SIZE_TOO_LONG, so its end is unknown and the rest
    // of `container`, which holds it, is skipped: 'DESC' 2 against the item,
    // which starts at byte `itemByte`.
    void ReportSizeTooLong(uint64_t itemByte, const std::string& container);

    const Box* HoldingBox() const { return m_Box; }
    // A field of the item did not fit: nothing after it can be read either.
    bool Truncated() const { return m_Truncated; }

    static constexpr uint64_t MAX_TEXT_BYTES = 65536;
    static constexpr unsigned MAX_SIZE_FIELD_BYTES = 9;

private:
    void Missing(const char* field);

    BitReader* m_Reader;
    const Box* m_Box;
    Parsable* m_Item;
    bool m_Truncated = false;
};
