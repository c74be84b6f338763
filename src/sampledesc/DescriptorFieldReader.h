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
    // 7 bits of value, most significant group first, at most 9 bytes. The
    // field is always read to its last byte, however many there are, and
    // `length` counts them: what follows it starts there.
    enum SizeResult { SIZE_READ, SIZE_TOO_LONG, SIZE_TOO_LARGE, SIZE_CUT_OFF };
    // SIZE_TOO_LONG: more than 9 bytes, whose value is `size`. SIZE_TOO_LARGE:
    // more than 9 bytes whose value does not fit 64 bits, so where the item
    // ends is unknown. Both are reported here ('DESC' 2 against the item,
    // named `itemName`, which starts at byte `itemByte` with its tag and is
    // held by `container`). SIZE_CUT_OFF: the size runs past the end (reported
    // here too).
    SizeResult ReadExpandableSize(uint64_t& size, uint64_t& length, uint64_t itemByte, const std::string& itemName,
                                  const std::string& container);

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
