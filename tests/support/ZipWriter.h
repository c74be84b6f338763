#pragma once

// Builds ZIP archives in memory, member by member, the way the format's
// records read: local header, data, (data descriptor), then the central
// directory and the end records. Each member's fields can be set to what a
// test needs, so one call plants one fault:
//
//   test::ZipWriter zip;
//   zip.Add("TableOfContents.xml", "<TableOfContents/>");
//   zip.Add("big.uvv", data).zip64 = true;
//   std::vector<uint8_t> archive = zip.Build();

#include <cstdint>
#include <string>
#include <vector>

#include "support/ByteWriter.h"

namespace test {

inline uint32_t ZipCrc32(const std::string& data)
{
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// One extra-field block: tag, then the data (its size is written from it).
inline std::vector<uint8_t> ZipExtraBlock(uint16_t tag, const std::vector<uint8_t>& data)
{
    ByteWriter w;
    w.U16LE(tag).U16LE(data.size()).Bytes(data);
    return w.Vector();
}

struct ZipMember {
    std::string name;
    std::string data;
    uint16_t method = 0;
    uint16_t flags = 0;
    // Written into the headers in place of the real values where set.
    bool crcSet = false;
    uint32_t crc = 0;
    bool sizesSet = false;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint16_t diskStart = 0;
    // Local header fields that differ from the central directory's.
    bool localFlagsSet = false;
    uint16_t localFlags = 0;
    bool localMethodSet = false;
    uint16_t localMethod = 0;
    bool localSizesSet = false;
    uint32_t localCompressedSize = 0;
    uint32_t localUncompressedSize = 0;
    bool localCrcSet = false;
    uint32_t localCrc = 0;
    // Sizes and CRC 0 in the local header (unless the local ones above are
    // set: Info-ZIP's -fd writes the sizes of a stored member there), a
    // descriptor after the data.
    bool dataDescriptor = false;
    // Escape values in both headers and ZIP64 blocks with the real sizes
    // (and offset, in the central directory).
    bool zip64 = false;
    // ZIP64 sizes in the local header only; the central directory gives
    // the sizes plainly (as an archiver writing ahead of knowing the size does).
    bool zip64LocalOnly = false;
    // ZIP64 as Info-ZIP's zip writes it when told to (-fz): both sizes
    // escaped in the local header, but only the uncompressed one in the
    // central directory, whose ZIP64 block holds that one alone.
    bool zip64UncompressedOnly = false;
    // Real size of the member when `data` stands for a sparse hole: the
    // headers declare this size, the writer writes `data` only.
    uint64_t declaredSize = 0;
    // The compressed size of the central directory's ZIP64 block when non-zero.
    uint64_t zip64CompressedSize = 0;
    std::vector<uint8_t> centralExtra;
    std::vector<uint8_t> localExtra;
    std::string comment;
    // Overrides of the local header offset in the central directory.
    bool offsetSet = false;
    uint64_t offset = 0;
    // The central directory's "version made by" (its high byte the host
    // system, 3 for UNIX) and external attributes (on UNIX, the file's mode
    // in the high 16 bits: 0xA1FF0000 is a symbolic link).
    uint16_t versionMadeBy = 0x031e;
    uint32_t externalAttributes = 0;
};

class ZipWriter {
public:
    ZipMember& Add(const std::string& name, const std::string& data = std::string())
    {
        m_Members.push_back(ZipMember());
        m_Members.back().name = name;
        m_Members.back().data = data;
        return m_Members.back();
    }

    std::string comment;
    // ZIP64 end record and locator, and escape values in the end record.
    bool zip64End = false;
    // Size field of the ZIP64 end record when non-zero (44 is right).
    uint64_t zip64RecordSize = 0;
    // The entry count of the end record when set.
    bool entryCountSet = false;
    uint16_t entryCount = 0;
    // The central directory offset of the end record when set.
    bool centralDirectoryOffsetSet = false;
    uint32_t centralDirectoryOffset = 0;
    // The central directory size of the end record (or of the ZIP64 end
    // record) when set.
    bool centralDirectorySizeSet = false;
    uint64_t centralDirectorySize = 0;
    std::string prefix;    // bytes before the first member
    std::string appended;  // bytes after the end record and its comment

    std::vector<uint8_t> Build() const
    {
        ByteWriter w;
        w.Str(prefix);
        std::vector<uint64_t> offsets;
        for (const ZipMember& m : m_Members) {
            offsets.push_back(w.Size());
            const uint64_t size = m.declaredSize ? m.declaredSize : m.data.size();
            const uint32_t crc = m.crcSet ? m.crc : ZipCrc32(m.data);
            const bool localZip64 = m.zip64 || m.zip64LocalOnly || m.zip64UncompressedOnly;
            std::vector<uint8_t> extra = m.localExtra;
            if (localZip64) {
                ByteWriter z;
                z.U64LE(size).U64LE(size);
                const std::vector<uint8_t> block = ZipExtraBlock(0x0001, z.Vector());
                extra.insert(extra.begin(), block.begin(), block.end());
            }
            w.U32LE(0x04034b50).U16LE(localZip64 ? 45 : 10);
            w.U16LE(m.localFlagsSet ? m.localFlags : m.flags).U16LE(m.localMethodSet ? m.localMethod : m.method);
            w.U16LE(0).U16LE(0x21);
            if (m.dataDescriptor)
                w.U32LE(m.localCrcSet ? m.localCrc : 0)
                    .U32LE(m.localSizesSet ? m.localCompressedSize : 0)
                    .U32LE(m.localSizesSet ? m.localUncompressedSize : 0);
            else if (localZip64)
                w.U32LE(crc).U32LE(0xFFFFFFFF).U32LE(0xFFFFFFFF);
            else if (m.localSizesSet)
                w.U32LE(crc).U32LE(m.localCompressedSize).U32LE(m.localUncompressedSize);
            else
                w.U32LE(crc).U32LE(m.sizesSet ? m.compressedSize : size).U32LE(m.sizesSet ? m.uncompressedSize : size);
            w.U16LE(m.name.size()).U16LE(extra.size()).Str(m.name).Bytes(extra);
            w.Str(m.data);
            if (m.dataDescriptor)
                w.U32LE(0x08074b50).U32LE(crc).U32LE(size).U32LE(size);
        }
        const uint64_t directory = w.Size();
        for (size_t i = 0; i < m_Members.size(); ++i) {
            const ZipMember& m = m_Members[i];
            const uint64_t size = m.declaredSize ? m.declaredSize : m.data.size();
            const uint32_t crc = m.crcSet ? m.crc : ZipCrc32(m.data);
            const uint64_t offset = m.offsetSet ? m.offset : offsets[i];
            std::vector<uint8_t> extra;
            if (m.zip64) {
                ByteWriter z;
                z.U64LE(size).U64LE(m.zip64CompressedSize ? m.zip64CompressedSize : size).U64LE(offset);
                extra = ZipExtraBlock(0x0001, z.Vector());
            } else if (m.zip64UncompressedOnly) {
                ByteWriter z;
                z.U64LE(size);
                extra = ZipExtraBlock(0x0001, z.Vector());
            }
            extra.insert(extra.end(), m.centralExtra.begin(), m.centralExtra.end());
            const bool centralZip64 = m.zip64 || m.zip64UncompressedOnly;
            w.U32LE(0x02014b50).U16LE(m.versionMadeBy).U16LE(centralZip64 ? 45 : 10).U16LE(m.flags).U16LE(m.method);
            w.U16LE(0).U16LE(0x21).U32LE(crc);
            if (m.zip64)
                w.U32LE(0xFFFFFFFF).U32LE(0xFFFFFFFF);
            else if (m.zip64UncompressedOnly)
                w.U32LE(uint32_t(size)).U32LE(0xFFFFFFFF);
            else
                w.U32LE(m.sizesSet ? m.compressedSize : size).U32LE(m.sizesSet ? m.uncompressedSize : size);
            w.U16LE(m.name.size()).U16LE(extra.size()).U16LE(m.comment.size()).U16LE(m.diskStart);
            w.U16LE(0).U32LE(m.externalAttributes).U32LE(m.zip64 ? 0xFFFFFFFF : offset);
            w.Str(m.name).Bytes(extra).Str(m.comment);
        }
        const uint64_t directorySize = centralDirectorySizeSet ? centralDirectorySize : w.Size() - directory;
        const uint64_t count = entryCountSet ? entryCount : m_Members.size();
        if (zip64End) {
            const uint64_t record = w.Size();
            w.U32LE(0x06064b50).U64LE(zip64RecordSize ? zip64RecordSize : 44).U16LE(45).U16LE(45);
            w.U32LE(0).U32LE(0).U64LE(count).U64LE(count).U64LE(directorySize).U64LE(directory);
            w.U32LE(0x07064b50).U32LE(0).U64LE(record).U32LE(1);
        }
        w.U32LE(0x06054b50).U16LE(0).U16LE(0);
        const uint64_t shortCount = zip64End ? 0xFFFF : count;
        w.U16LE(shortCount).U16LE(shortCount);
        w.U32LE(zip64End ? 0xFFFFFFFF : uint32_t(directorySize));
        w.U32LE(centralDirectoryOffsetSet ? centralDirectoryOffset : zip64End ? 0xFFFFFFFF : directory);
        w.U16LE(comment.size()).Str(comment).Str(appended);
        return w.Vector();
    }

private:
    std::vector<ZipMember> m_Members;
};

}  // namespace test
