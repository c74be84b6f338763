/*
 * Locates the item data of a metadata box, tells an image's format from its first bytes and copies
 * an item's image to a file. Parse records only where the data starts and how long it is; the
 * bytes are read later, at m_DataOffset plus an offset into the data. The other methods need Parse
 * to have run, since until then m_DataLength is 0 and no byte can be reached.
 */
#include "boxes/ItemDataBox.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "boxes/ItemLocationBox.h"
#include "core/BitReader.h"
#include "core/OutputFile.h"

namespace {

const uint32_t IDAT = fourCC('i', 'd', 'a', 't');

const uint8_t PNG_SIGNATURE[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

}  // namespace

bool ItemDataBox::Parse()
{
    if (!Box::Parse())
        return false;
    CheckParent(fourCC('m', 'e', 't', 'a'), "[idat] box expects [meta] as parent, found [%s]");

    const uint64_t start = m_BitReader->BytePosition();
    const uint64_t length = BytesLeftInBox();
    const ItemLocationBox* iloc = dynamic_cast<const ItemLocationBox*>(FirstSiblingOfType(fourCC('i', 'l', 'o', 'c')));
    // The sum of the extent lengths must equal the data length exactly: 100 bytes of data with
    // extents of 60 and 30 are reported.
    if (iloc && length != iloc->m_TotalExtentLength)
        AddError(Error(IDAT, 1, SEVERITY_ERROR, ByteOffset(), "[idat] data length:%llu, sum of [iloc] extent lengths:%llu",
                       static_cast<unsigned long long>(length),
                       static_cast<unsigned long long>(iloc->m_TotalExtentLength)));
    else if (!iloc)
        AddError(Error(IDAT, 2, SEVERITY_ERROR, ByteOffset(), nullptr));

    m_DataOffset = start;
    m_DataLength = length;
    SetProp(Property("bytes_of_images_and_binary_data", m_DataLength, "%llu"));
    MoveToByte(EndByteOffset());
    return true;
}

std::string ItemDataBox::ImageFormatAtOffset(uint64_t offset)
{
    if (offset >= m_DataLength) {
        AddError(Error(IDAT, 3, SEVERITY_ERROR, ByteOffset(), "[iloc].extent_offset:0x%llx, bytes of data in [idat]:0x%llx",
                       static_cast<unsigned long long>(offset), static_cast<unsigned long long>(m_DataLength)));
        return "unknown";
    }
    const uint64_t left = m_DataLength - offset;
    // Asks for no more than the longest signature, and for less near the end of the data. Each
    // test below therefore checks the bytes left first: with 7 left, a GIF can still be recognised
    // but a PNG cannot.
    const uint8_t* bytes = m_BitReader->GetBuffer(m_DataOffset + offset, left < 8 ? left : 8);
    if (!bytes)
        return "unknown";
    if (left >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8)
        return "jpg";
    if (left >= 8 && std::memcmp(bytes, PNG_SIGNATURE, 8) == 0)
        return "png";
    if (left >= 6 && (std::memcmp(bytes, "GIF87a", 6) == 0 || std::memcmp(bytes, "GIF89a", 6) == 0))
        return "gif";
    return "unknown";
}

bool ItemDataBox::WriteImage(const ItemLocationBox& iloc, uint16_t itemId, const std::string& path, ImageCopy& copy,
                             bool write)
{
    // Cleared first, so the caller sees no earlier result even when the item has no extents.
    copy = ImageCopy();
    const std::vector<ItemLocationBox::Extent>* extents = iloc.Get_ExtentsforItem(itemId);
    if (!extents)
        return false;
    OutputFile image;
    if (write)
        image.Create(path);
    // The copy moves the reader about, so its position is kept here and put back after the loop.
    const uint64_t position = m_BitReader->BitPosition();
    bool whole = true;
    bool run = true;
    for (const ItemLocationBox::Extent& extent : *extents) {
        if (extent.m_Offset >= m_DataLength) {
            whole = false;
            break;
        }
        // An extent never takes bytes of the boxes after this one.
        const uint64_t left = m_DataLength - extent.m_Offset;
        const uint64_t length = extent.m_Length <= left ? extent.m_Length : left;
        if (length < extent.m_Length) {
            AddError(Error(IDAT, 3, SEVERITY_ERROR, ByteOffset(),
                           "item %u: extent at [iloc].extent_offset:0x%llx with extent_length:%llu runs past the "
                           "0x%llx bytes of data in [idat]",
                           unsigned(itemId), static_cast<unsigned long long>(extent.m_Offset),
                           static_cast<unsigned long long>(extent.m_Length),
                           static_cast<unsigned long long>(m_DataLength)));
            whole = false;
        }
        // The start is taken again until an extent brings bytes, so empty extents at the front do
        // not fix it.
        if (copy.m_Length == 0 && copy.m_Run == 0)
            copy.m_Start = extent.m_Offset;
        // Once broken, the run stays broken. Extents (offset 0, length 10), (10, 5) and (40, 8)
        // give a run of 15 and a length of 23.
        run = run && extent.m_Offset == copy.m_Start + copy.m_Run;
        if (run)
            copy.m_Run += length;
        copy.m_Length += length;
        // An image is made of the data's bytes, once at most: the
        // extents of a real one name parts of the data that do not
        // overlap. Those that name them again add nothing written.
        const uint64_t room = m_DataLength - copy.m_Written;
        // With 100 bytes of data and two extents that both name the first 80, the first writes 80
        // and the second 20: m_Written ends at 100 and m_Length at 160.
        const uint64_t written = !write ? 0 : length < room ? length : room;
        if (written > 0) {
            m_BitReader->SetBitPosition((m_DataOffset + extent.m_Offset) * 8);
            m_BitReader->WriteToFile(image, written);
            copy.m_Written += written;
        }
        // An extent that was cut has its bytes within the data counted and written first; those
        // after it are not looked at.
        if (!whole)
            break;
    }
    m_BitReader->SetBitPosition(position);
    if (write) {
        // Bytes read from an input cut short under the copy are zeros, not
        // the item's: such a file is not kept.
        m_BitReader->CheckInput();
        if (!image.TryClose())
            image.Fail(image.WriteError());
        image.CommitCopy();
    }
    return whole;
}

const uint8_t* ItemDataBox::DataBytes(uint64_t offset, uint64_t length) const
{
    // The length is compared with what remains after the offset, because offset + length could
    // overflow. Zero bytes at the very end of the data pass this test.
    if (offset > m_DataLength || length > m_DataLength - offset)
        return nullptr;
    return m_BitReader->GetBuffer(m_DataOffset + offset, length);
}
