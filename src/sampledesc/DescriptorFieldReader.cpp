/*
 * Reads the fields of one descriptor item through a bit reader shared with the rest of the parse,
 * without crossing the end that EndByte computes. A read first compares its width with BitsLeft;
 * if it does not fit, Missing reports it and moves the reader to that end, and the caller gets 0,
 * an empty text or SIZE_CUT_OFF. Later reads of one bit or more then fail the same way, without a
 * second finding.
 */
#include "sampledesc/DescriptorFieldReader.h"

#include <cstring>

#include "boxes/Box.h"
#include "core/BitReader.h"
#include "core/Parsable.h"
#include "core/Utilities.h"

// The pointers are only stored here, so an item can pass itself while it is still being
// constructed, as GASpecificInfo does.
DescriptorFieldReader::DescriptorFieldReader(BitReader* reader, const Box* holdingBox, Parsable* item)
    : m_Reader(reader), m_Box(holdingBox), m_Item(item)
{
}

uint64_t DescriptorFieldReader::EndByte() const
{
    const uint64_t dataEnd = m_Reader->BufferSize();
    if (!m_Box)
        return dataEnd;
    const uint64_t boxEnd = m_Box->EndByteOffset();
    return boxEnd < dataEnd ? boxEnd : dataEnd;
}

uint64_t DescriptorFieldReader::BitsLeft() const
{
    const uint64_t end = EndByte() * 8;
    const uint64_t position = m_Reader->BitPosition();
    // A reader already past the end has 0 bits left; a plain subtraction would wrap to a huge
    // unsigned count and let reads through.
    return position < end ? end - position : 0;
}

void DescriptorFieldReader::Missing(const char* field)
{
    if (!m_Truncated) {
        m_Truncated = true;
        // The offset is taken before the reader moves to the end, so the finding points at the
        // cut-off field.
        m_Item->AddError(Error(fourCC('B', 'O', 'X', ' '), 4, SEVERITY_ERROR, m_Reader->BytePosition(),
                               "[%s] box ends before the %s field of %s",
                               PrintableFourCC(m_Box ? m_Box->Type() : 0).c_str(), field, m_Item->Name().c_str()));
    }
    // What is left of the box is the cut-off field; later fields find nothing.
    const uint64_t end = EndByte() * 8;
    if (m_Reader->BitPosition() < end)
        m_Reader->SetBitPosition(end);
}

uint64_t DescriptorFieldReader::Read(unsigned n, const char* field)
{
    if (n == 0)
        return 0;
    if (n > 64 || !Fits(n)) {
        Missing(field);
        return 0;
    }
    return m_Reader->ReadPartial(int(n));
}

uint64_t DescriptorFieldReader::ReadWide(uint64_t n, const char* field)
{
    if (!Fits(n)) {
        Missing(field);
        return 0;
    }
    uint64_t value = 0;
    while (n > 0) {
        const unsigned piece = n > 64 ? 64 : unsigned(n);
        const uint64_t bits = m_Reader->ReadPartial(int(piece));
        // Shifting a 64-bit value by 64 is undefined in C++, and a full piece displaces all
        // earlier bits anyway. For n = 100 the pieces are 64 and 36 bits, and the second shift
        // drops the top 36 bits of the first.
        value = piece == 64 ? bits : (value << piece) | bits;
        n -= piece;
    }
    return value;
}

std::string DescriptorFieldReader::ReadText(uint64_t count, const char* field)
{
    std::string text;
    if (count == 0)
        return text;
    // Dividing the bits left, instead of multiplying count by 8, keeps a huge count from wrapping
    // past the check. With 77 bits left, 9 bytes fit.
    if (count > BitsLeft() / 8) {
        Missing(field);
        return text;
    }
    const uint64_t kept = count < MAX_TEXT_BYTES ? count : MAX_TEXT_BYTES;
    if (m_Reader->BitPosition() % 8 == 0) {
        const char* bytes = reinterpret_cast<const char*>(m_Reader->GetBuffer(m_Reader->BytePosition(), kept));
        const void* nul = std::memchr(bytes, 0, size_t(kept));
        text.assign(bytes, nul ? size_t(static_cast<const char*>(nul) - bytes) : size_t(kept));
        // Steps over all count bytes, including those after the NUL or beyond the cap, so that the
        // next field starts in the right place.
        m_Reader->SetBitPosition(m_Reader->BitPosition() + count * 8);
        return text;
    }
    bool ended = false;
    for (uint64_t i = 0; i < kept; ++i) {
        const char c = char(m_Reader->ReadPartial(8));
        ended = ended || c == '\0';
        if (!ended)
            text.push_back(c);
    }
    m_Reader->SetBitPosition(m_Reader->BitPosition() + (count - kept) * 8);
    return text;
}

void DescriptorFieldReader::Skip(uint64_t count, const char* field)
{
    if (count > BitsLeft() / 8) {
        Missing(field);
        return;
    }
    m_Reader->SetBitPosition(m_Reader->BitPosition() + count * 8);
}

void DescriptorFieldReader::AlignByte()
{
    // Padding bits never pass the end: the end is a whole byte.
    if (m_Reader->BitPosition() < EndByte() * 8)
        m_Reader->AlignByte();
}

DescriptorFieldReader::SizeResult DescriptorFieldReader::ReadExpandableSize(uint64_t& size, uint64_t& length,
                                                                            uint64_t itemByte,
                                                                            const std::string& itemName,
                                                                            const std::string& container)
{
    size = 0;
    length = 0;
    bool overflow = false;
    uint64_t byte = 0x80;
    // Muxers pad sizes with continuation bytes of 0x80; a field longer than
    // the format allows still ends at its first byte without one, and the
    // fields after it start there. Every byte read lies before the end.
    while (byte & 0x80) {
        if (!Fits(8)) {
            Missing("sizeOfInstance");
            return SIZE_CUT_OFF;
        }
        byte = m_Reader->ReadPartial(8);
        ++length;
        // Tests the top 7 bits before the shift pushes them out. Nine bytes hold at most 63 bits,
        // so nothing can be lost before the tenth; fields of up to 9 bytes therefore return below
        // without a look at this flag.
        overflow = overflow || (size >> 57) != 0;
        size = (size << 7) | (byte & 0x7F);
    }
    if (length <= MAX_SIZE_FIELD_BYTES)
        return SIZE_READ;
    const unsigned long long bytes = length;
    // Twelve bytes of 0x80 and then 0x05 give length 13 and size 5: too long, but the value is
    // exact.
    if (!overflow) {
        m_Item->AddError(Error(fourCC('D', 'E', 'S', 'C'), 2, SEVERITY_ERROR, itemByte + 4,
                               "[%s] sizeOfInstance is %llu bytes long, more than %u", itemName.c_str(), bytes,
                               MAX_SIZE_FIELD_BYTES));
        return SIZE_TOO_LONG;
    }
    m_Item->AddError(Error(fourCC('D', 'E', 'S', 'C'), 2, SEVERITY_ERROR, itemByte + 4,
                           "[%s] sizeOfInstance is %llu bytes long, more than %u, and its value does not fit 64 "
                           "bits; the rest of [%s] is taken as its content",
                           itemName.c_str(), bytes, MAX_SIZE_FIELD_BYTES, container.c_str()));
    return SIZE_TOO_LARGE;
}
