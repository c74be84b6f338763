/*
 * Reads the structure of a ZIP archive through a BitReader, checks it, and then answers where each
 * member's data lies, how long it is and what CRC it carries. Parse works inward from the end of
 * the file: end record, ZIP64 records where fields are escaped, central directory, local headers,
 * and last the placement of the members' bytes. Each stage relies on offsets the one before it
 * stored, so the order is fixed. m_Offset follows the part being examined and gives most findings
 * their position. Names lie together in m_Names and members refer to them by offset and length;
 * the look-ups by name need the sorted index that Parse builds on its way out.
 */
#include "package/ZipContainer.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/BitReader.h"
#include "core/ConfigOptions.h"
#include "core/Console.h"
#include "core/FileProperties.h"
#include "core/Utilities.h"
#include "core/XmlText.h"

namespace {

// The source of the findings made here. The number beside it tells the part concerned: 2 the end
// record, 3 the ZIP64 records, 4 the central directory, 5 the local headers and data, 13 a
// repeated table of contents.
const uint32_t CMPF_SOURCE = fourCC('C', 'M', 'P', 'F');

// Signatures are compared as little-endian numbers, so the bytes 50 4B 05 06 in the file read as
// 0x06054b50.
constexpr uint32_t END_RECORD_SIGNATURE = 0x06054b50;
constexpr uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
constexpr uint32_t ZIP64_END_RECORD_SIGNATURE = 0x06064b50;
constexpr uint32_t CENTRAL_DIRECTORY_SIGNATURE = 0x02014b50;
constexpr uint32_t LOCAL_HEADER_SIGNATURE = 0x04034b50;

// Sizes of the fixed parts alone. Names, extra fields and comments follow them with lengths given
// in the record, so a record's real end has to be worked out from its own fields.
constexpr uint64_t END_RECORD_SIZE = 22;
// The locator has no variable part, which is why it can be found by stepping back 20 bytes from
// the end record.
constexpr uint64_t ZIP64_LOCATOR_SIZE = 20;
// The fixed fields after the signature and the size field.
constexpr uint64_t ZIP64_END_RECORD_FIXED_SIZE = 44;
constexpr uint64_t CENTRAL_DIRECTORY_ENTRY_SIZE = 46;
constexpr uint64_t LOCAL_HEADER_SIZE = 30;

// A field with all its bits set says that its value did not fit and stands in a ZIP64 record or
// block instead.
constexpr uint16_t ESCAPE_16 = 0xFFFF;
constexpr uint32_t ESCAPE_32 = 0xFFFFFFFF;

constexpr uint16_t FLAG_ENCRYPTED = 0x0001;
constexpr uint16_t FLAG_DATA_DESCRIPTOR = 0x0008;

// Tags of the extra field blocks that are decoded. A block with another tag is reported as a
// warning and stepped over by its size.
constexpr uint16_t TAG_ZIP64 = 0x0001;
constexpr uint16_t TAG_NTFS = 0x000a;
constexpr uint16_t TAG_UNIX = 0x000d;

// Two 4-byte times and two 2-byte ids: 4 + 4 + 2 + 2 = 12. What a block holds beyond them is kept
// as raw data.
constexpr uint64_t UNIX_FIXED_SIZE = 12;

// The host system in the high byte of "version made by", and the file type
// bits of a UNIX mode, which that host keeps in the high 16 bits of the
// external attributes.
constexpr uint16_t HOST_UNIX = 3;
// Octal mask for the top four bits of a 16-bit mode. A link with mode 0120777 gives 0120000 under
// it, while a regular file with mode 0100644 gives 0100000.
constexpr uint32_t UNIX_FILE_TYPE = 0170000;
constexpr uint32_t UNIX_SYMBOLIC_LINK = 0120000;

// The member the package analyzer verifies as the table of contents.
const char* const TABLE_OF_CONTENTS = "TableOfContents.xml";

}  // namespace

// The 32-bit field counts unless it is escaped and the ZIP64 block supplied a value. An escaped
// field without such a value comes back as the escape itself, 4294967295.
uint64_t _ZipCentralDirectoryRecordExt::UncompressedSize() const
{
    return m_UncompressedSize == ESCAPE_32 && m_Zip64.m_HasUncompressedSize ? m_Zip64.m_UncompressedSize
                                                                            : m_UncompressedSize;
}

// Resolved apart from the uncompressed size, because an entry may escape one of the two and give
// the other directly.
uint64_t _ZipCentralDirectoryRecordExt::CompressedSize() const
{
    return m_CompressedSize == ESCAPE_32 && m_Zip64.m_HasCompressedSize ? m_Zip64.m_CompressedSize : m_CompressedSize;
}

uint64_t _ZipCentralDirectoryRecordExt::LocalHeaderOffset() const
{
    return m_LocalHeaderOffset == ESCAPE_32 && m_Zip64.m_HasLocalHeaderOffset ? m_Zip64.m_LocalHeaderOffset
                                                                              : m_LocalHeaderOffset;
}

ZipContainer::ZipContainer(ConfigOptions& options) : m_Options(&options), m_BitReader(options.m_ActiveBitReader) {}

ZipContainer::ZipContainer(BitReader* reader) : m_BitReader(reader) {}

ZipContainer::~ZipContainer() = default;

void ZipContainer::AddError(const Error& error)
{
    // A finding for each of hundreds of thousands of members is held only
    // up to the bound on the findings held in memory.
    if (FileProperties::GlobalFileProperties().CountFinding(error, m_Errors.size()))
        m_Errors.push_back(error);
}

// Compares by subtraction because offset + length could wrap. In a file of 100 bytes, offset 10
// with a length of 2^64 - 1 is refused, since only 90 bytes remain; the sum would have wrapped to
// 9 and passed.
bool ZipContainer::Fits(uint64_t offset, uint64_t length) const
{
    return offset <= m_FileSize && length <= m_FileSize - offset;
}

// Moves the shared reader to a byte offset and reads little-endian. U16, U32 and U64 check no
// bounds themselves: the caller must have established that the bytes lie inside the file, by Fits
// or by comparing offsets.
uint16_t ZipContainer::U16(uint64_t offset) const
{
    m_BitReader->SetBitPosition(offset * 8);
    return m_BitReader->ReadShort(false);
}

uint32_t ZipContainer::U32(uint64_t offset) const
{
    m_BitReader->SetBitPosition(offset * 8);
    return m_BitReader->ReadLong(false);
}

uint64_t ZipContainer::U64(uint64_t offset) const
{
    m_BitReader->SetBitPosition(offset * 8);
    return m_BitReader->ReadLongLong(false);
}

// Copies the bytes, so the result does not depend on the reader's buffer. A null buffer gives an
// empty string and no finding, so a caller that must tell a failure from an empty field has to
// check the range first.
std::string ZipContainer::Bytes(uint64_t offset, uint64_t length) const
{
    const uint8_t* bytes = m_BitReader->GetBuffer(offset, length);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes), size_t(length)) : std::string();
}

// The result and the findings are separate: some errors, such as duplicate names or a wrong
// directory size, are recorded without making this return false. Nor does false mean that no
// members are kept, since a bad local signature or a misplaced member leaves the list filled.
bool ZipContainer::Parse()
{
    if (!m_BitReader || !m_BitReader->IsOpen()) {
        AddError(Error(CMPF_SOURCE, 2, SEVERITY_ERROR, 0, "record not found"));
        return false;
    }
    // Taken once before the first stage, because the backward search and Fits measure against it.
    m_FileSize = m_BitReader->BufferSize();
    if (!FindEndCentralDirectoryRecord() || !VerifyEndCentralDirectoryRecord() || !FindCentralDirectoryLocation() ||
        !ReadCentralDirectory()) {
        // Members gathered before a failure here have no data offset yet, as their local headers
        // were not visited, so none of them is kept.
        KeepMembersRead(0);
        return false;
    }
    // Placement can be checked only after the local headers, which supply each member's
    // m_DataOffset.
    return ReadLocalFileHeaders() && VerifyMemberPlacement();
}

// The view points into m_Names and is valid only until that string grows or is reallocated. It is
// also not null-terminated, so callers copy it into a std::string before passing it to a %s
// format.
std::string_view ZipContainer::CentralName(const _ZipMember& member) const
{
    return std::string_view(m_Names).substr(size_t(member.m_NameAt), member.m_NameLength);
}

std::string_view ZipContainer::LocalName(const _ZipMember& member) const
{
    return std::string_view(m_Names).substr(size_t(member.m_LocalNameAt), member.m_LocalNameLength);
}

// While the two names agree, the member's local range stays the same as its central one and no
// second copy is stored. Otherwise the local name is appended and only the local range moves. The
// cast to 16 bits loses nothing, because the name's length came from a 16-bit header field.
void ZipContainer::AddLocalName(_ZipMember& member, const std::string& name)
{
    if (CentralName(member) == name)
        return;
    member.m_LocalNameAt = m_Names.size();
    member.m_LocalNameLength = uint16_t(name.size());
    m_Names += name;
}

// Cuts the list to its first `read` members and builds the index that MemberIndex searches. It
// must run after the local names are settled, because the index is ordered by them and a later
// change would break the binary search.
void ZipContainer::KeepMembersRead(size_t read)
{
    m_Members.resize(read);
    m_Members.shrink_to_fit();
    m_Names.shrink_to_fit();
    m_ByName.resize(read);
    for (size_t i = 0; i < read; ++i)
        m_ByName[i] = i;
    // Stable, so members with equal names stay in central directory order and a search for the
    // name lands on the first of them.
    std::stable_sort(m_ByName.begin(), m_ByName.end(), [this](size_t a, size_t b) {
        return LocalName(m_Members[a]) < LocalName(m_Members[b]);
    });
}

bool ZipContainer::FindEndCentralDirectoryRecord()
{
    // The record is searched from the end backward: its comment (or member
    // data, for an archive smaller than the window) may hold the signature's
    // bytes, and only the last record describes the archive. Of the
    // signatures found, the last one wins that ends exactly at the end of the
    // file and whose central directory offset points at a central directory
    // (or past it, for ZIP64); failing that, the last whose comment lies
    // inside the file (bytes were appended after it), plausible ones first.
    const uint64_t windowStart = m_FileSize > END_RECORD_SEARCH_WINDOW ? m_FileSize - END_RECORD_SEARCH_WINDOW : 0;
    // Ranks run from 1 to 4: 4 is plausible and ending at the end of the file, 3 plausible with
    // bytes after it, 2 implausible but ending exactly, 1 neither. Zero means that no candidate
    // was found.
    int bestRank = 0;
    uint64_t best = 0;
    if (m_FileSize >= END_RECORD_SIZE) {
        // The test compares before it decrements, so the unsigned counter reaches offset 0 without
        // wrapping inside the body. For a file of 100 bytes it starts at 79 and the body first
        // sees 78, the last place where 22 bytes fit. Rank 4 cannot be beaten, so it ends the
        // search.
        for (uint64_t position = m_FileSize - END_RECORD_SIZE + 1; position-- > windowStart && bestRank < 4;) {
            if (U32(position) != END_RECORD_SIGNATURE)
                continue;
            // The comment length is the record's last fixed field, at byte 20. A candidate whose
            // comment would run past the end of the file is not a record at all and is passed
            // over.
            const uint64_t end = position + END_RECORD_SIZE + U16(position + 20);
            if (end > m_FileSize)
                continue;
            const uint32_t directory = U32(position + 16);
            // An archive without entries has no directory signature to look for, so a zero count
            // is accepted as it stands. In the last case the distance of at least 4 keeps the
            // signature that is read wholly before the candidate record.
            const bool plausible = directory == ESCAPE_32 || U16(position + 10) == 0 ||
                                   (directory < position && position - directory >= 4 &&
                                    U32(directory) == CENTRAL_DIRECTORY_SIGNATURE);
            const int rank = (plausible ? 2 : 0) + (end == m_FileSize ? 2 : 1);
            // Strictly greater, so of two candidates with the same rank the one nearer the end of
            // the file, which was seen first, is kept.
            if (rank > bestRank) {
                bestRank = rank;
                best = position;
            }
        }
    }
    if (bestRank == 0) {
        m_Offset = m_FileSize;
        AddError(Error(CMPF_SOURCE, 2, SEVERITY_ERROR, m_Offset, "record not found"));
        return false;
    }
    m_EndRecordOffset = best;
    m_Offset = m_EndRecordOffset;
    m_BitReader->SetBitPosition(m_Offset * 8);
    return true;
}

// Reads the record that the search chose and decides whether the archive is ZIP64. No bounds are
// checked for the fixed fields, since the search only looks where all 22 bytes fit.
bool ZipContainer::VerifyEndCentralDirectoryRecord()
{
    const uint64_t at = m_EndRecordOffset;
    m_EndRecord.m_Signature = U32(at);
    m_EndRecord.m_DiskNumber = U16(at + 4);
    m_EndRecord.m_CentralDirectoryDisk = U16(at + 6);
    m_EndRecord.m_EntriesOnDisk = U16(at + 8);
    m_EndRecord.m_EntriesTotal = U16(at + 10);
    m_EndRecord.m_CentralDirectorySize = U32(at + 12);
    m_EndRecord.m_CentralDirectoryOffset = U32(at + 16);
    m_EndRecord.m_CommentLength = U16(at + 20);
    // One escaped field is enough to require the ZIP64 records. Which values are then taken from
    // them is decided field by field later on, so an archive may mix 32-bit and 64-bit values.
    m_IsZip64 = m_EndRecord.m_DiskNumber == ESCAPE_16 || m_EndRecord.m_CentralDirectoryDisk == ESCAPE_16 ||
                m_EndRecord.m_EntriesOnDisk == ESCAPE_16 || m_EndRecord.m_EntriesTotal == ESCAPE_16 ||
                m_EndRecord.m_CentralDirectorySize == ESCAPE_32 || m_EndRecord.m_CentralDirectoryOffset == ESCAPE_32;
    const uint64_t end = at + END_RECORD_SIZE + m_EndRecord.m_CommentLength;
    if (m_EndRecord.m_CommentLength != 0 && end <= m_FileSize)
        m_EndRecord.m_Comment = Bytes(at + END_RECORD_SIZE, m_EndRecord.m_CommentLength);
    // The search accepted only records that end inside the file, so the difference reported cannot
    // wrap. A record at 100 without a comment ends at 122; in a file of 130 bytes, 8 bytes follow
    // it.
    if (end != m_FileSize) {
        // Nothing but the record's own comment may follow it: a package with
        // bytes appended after its end record is refused, once the backward
        // scan has found the record and can say how many bytes follow it.
        AddError(Error(CMPF_SOURCE, 2, SEVERITY_ERROR, at, "record size invalid (%" PRIu64 " bytes follow it)",
                       m_FileSize - end));
        return false;
    }
    return true;
}

// Settles m_CentralDirectoryOffset, from the end record or, where that escapes it, from the ZIP64
// end record. On success the offset is at most m_EndRecordOffset, which later subtractions from
// the file size rely on.
bool ZipContainer::FindCentralDirectoryLocation()
{
    m_Offset = m_EndRecord.m_CentralDirectoryOffset;
    m_CentralDirectoryOffset = m_EndRecord.m_CentralDirectoryOffset;
    if (m_IsZip64) {
        // The locator stands directly before the end record.
        if (m_EndRecordOffset < ZIP64_LOCATOR_SIZE || U32(m_EndRecordOffset - ZIP64_LOCATOR_SIZE) !=
                                                          ZIP64_LOCATOR_SIGNATURE) {
            // The finding is placed where the locator should have stood, or at 0 when fewer than
            // 20 bytes precede the end record.
            m_Offset = m_EndRecordOffset >= ZIP64_LOCATOR_SIZE ? m_EndRecordOffset - ZIP64_LOCATOR_SIZE : 0;
            AddError(Error(CMPF_SOURCE, 3, SEVERITY_ERROR, m_Offset, "locator not found"));
            return false;
        }
        const uint64_t locator = m_EndRecordOffset - ZIP64_LOCATOR_SIZE;
        m_Offset = locator;
        m_Zip64Locator.m_Signature = ZIP64_LOCATOR_SIGNATURE;
        m_Zip64Locator.m_Zip64EndRecordDisk = U32(locator + 4);
        m_Zip64Locator.m_Zip64EndRecordOffset = U64(locator + 8);
        m_Zip64Locator.m_TotalDisks = U32(locator + 16);
        // Wrong disk numbers are recorded but do not stop the reading, as the offsets that follow
        // can still be checked on their own.
        if (m_Zip64Locator.m_Zip64EndRecordDisk != 0)
            AddError(Error(CMPF_SOURCE, 3, SEVERITY_ERROR, m_Offset, "disk number with zip64 end of central directory != 0"));
        if (m_Zip64Locator.m_TotalDisks != 1)
            AddError(Error(CMPF_SOURCE, 3, SEVERITY_ERROR, m_Offset, "total number of disks != 1"));

        // The ZIP64 end record lies wholly before its locator.
        const uint64_t record = m_Zip64Locator.m_Zip64EndRecordOffset;
        m_Offset = record;
        // The signature takes 4 bytes and the size field 8, so the fixed fields end 12 + 44 = 56
        // bytes after the record's start.
        const uint64_t fixedEnd = record + 12 + ZIP64_END_RECORD_FIXED_SIZE;
        // The offset is the archive's own 64-bit value, so adding 56 may wrap. Testing record >
        // locator first catches that case, and the signature is read only once both bounds hold.
        if (record > locator || fixedEnd > locator || U32(record) != ZIP64_END_RECORD_SIGNATURE) {
            AddError(Error(CMPF_SOURCE, 3, SEVERITY_ERROR, m_Offset, "record not found"));
            return false;
        }
        _Zip64EndCentralDirectoryRecord& r = m_Zip64EndRecord;
        r.m_Signature = ZIP64_END_RECORD_SIGNATURE;
        r.m_Size = U64(record + 4);
        r.m_VersionMadeBy = U16(record + 12);
        r.m_VersionNeeded = U16(record + 14);
        r.m_DiskNumber = U32(record + 16);
        r.m_CentralDirectoryDisk = U32(record + 20);
        r.m_EntriesOnDisk = U64(record + 24);
        r.m_EntriesTotal = U64(record + 32);
        r.m_CentralDirectorySize = U64(record + 40);
        r.m_CentralDirectoryOffset = U64(record + 48);
        // The record's size counts what follows its size field: never less
        // than the fixed fields, never past the locator.
        if (r.m_Size < ZIP64_END_RECORD_FIXED_SIZE || r.m_Size - ZIP64_END_RECORD_FIXED_SIZE > locator - fixedEnd) {
            AddError(Error(CMPF_SOURCE, 3, SEVERITY_ERROR, m_Offset, "record size invalid (%" PRIu64 ")", r.m_Size));
            return false;
        }
        // What the size field counts beyond the 44 fixed bytes is extensible data: a size of 60
        // leaves 16 bytes, starting at fixedEnd. Only its place and length are noted.
        r.m_ExtensibleDataOffset = fixedEnd;
        r.m_ExtensibleDataSize = r.m_Size - ZIP64_END_RECORD_FIXED_SIZE;
        // The 64-bit offset replaces the other only where the end record escapes it; a 32-bit
        // offset that is given stays in force even in a ZIP64 archive.
        if (m_EndRecord.m_CentralDirectoryOffset == ESCAPE_32)
            m_CentralDirectoryOffset = r.m_CentralDirectoryOffset;
        m_Offset = m_CentralDirectoryOffset;
    }
    // Equality is allowed: a directory without entries may start right where the end record does.
    if (m_CentralDirectoryOffset > m_EndRecordOffset) {
        AddError(Error(CMPF_SOURCE, 4, SEVERITY_ERROR, m_Offset,
                       "central directory offset (%" PRIu64 ") lies past the end of central directory record (%" PRIu64 ")",
                       m_CentralDirectoryOffset, m_EndRecordOffset));
        return false;
    }
    m_BitReader->SetBitPosition(m_CentralDirectoryOffset * 8);
    return true;
}

// Walks the entries one after another, checks each, and keeps only a small _ZipMember of it. Any
// false result makes Parse drop all members, so a single refused entry refuses the archive.
bool ZipContainer::ReadCentralDirectory()
{
    uint64_t count = m_EndRecord.m_EntriesTotal;
    // The 64-bit count is used only when the 16-bit one is escaped, since ZIP64 may have been
    // called for by another field.
    if (m_IsZip64 && m_EndRecord.m_EntriesTotal == ESCAPE_16)
        count = m_Zip64EndRecord.m_EntriesTotal;
    // The count is the archive's word: entries are read while their bytes
    // are there, and each takes at least its fixed part, so a count of
    // billions ends at the first entry that is not.
    uint64_t position = m_CentralDirectoryOffset;
    // Each entry takes at least its fixed part of the bytes from the
    // directory's start on: room is made for no more than that many.
    m_Members.reserve(size_t(std::min<uint64_t>(count, (m_FileSize - position) / CENTRAL_DIRECTORY_ENTRY_SIZE)));
    std::vector<uint64_t> entryOffsets;
    // Runs parallel to m_Members, index for index. Entry offsets are needed only to place the
    // findings on duplicate names, so they are not stored in the members.
    entryOffsets.reserve(m_Members.capacity());
    for (uint64_t i = 0; i < count; ++i) {
        m_Offset = position;
        // With fewer than 4 bytes left the signature counts as 0 and is reported as bad. A good
        // signature whose 46 fixed bytes do not fit gets the other message below.
        const uint32_t signature = Fits(position, 4) ? U32(position) : 0;
        if (signature != CENTRAL_DIRECTORY_SIGNATURE || !Fits(position, CENTRAL_DIRECTORY_ENTRY_SIZE)) {
            if (signature == CENTRAL_DIRECTORY_SIGNATURE)
                AddError(Error(CMPF_SOURCE, 4, SEVERITY_ERROR, m_Offset, "entry runs past the end of the file"));
            else
                AddError(Error(CMPF_SOURCE, 4, SEVERITY_ERROR, m_Offset, "bad signature (%08X)", signature));
            return false;
        }
        _ZipCentralDirectoryRecordExt entry;
        entry.m_Offset = position;
        entry.m_Signature = signature;
        entry.m_VersionMadeBy = U16(position + 4);
        entry.m_VersionNeeded = U16(position + 6);
        entry.m_Flags = U16(position + 8);
        entry.m_CompressionMethod = U16(position + 10);
        entry.m_ModificationTime = U16(position + 12);
        entry.m_ModificationDate = U16(position + 14);
        entry.m_CRC = U32(position + 16);
        entry.m_CompressedSize = U32(position + 20);
        entry.m_UncompressedSize = U32(position + 24);
        entry.m_FileNameLength = U16(position + 28);
        entry.m_ExtraFieldLength = U16(position + 30);
        entry.m_CommentLength = U16(position + 32);
        entry.m_DiskNumberStart = U16(position + 34);
        entry.m_InternalAttributes = U16(position + 36);
        entry.m_ExternalAttributes = U32(position + 38);
        entry.m_LocalHeaderOffset = U32(position + 42);
        // From here on position passes the name, the extra field and the comment, which follow the
        // fixed part in that order. Each has its own bounds check, because its length is whatever
        // the entry claims.
        position += CENTRAL_DIRECTORY_ENTRY_SIZE;

        if (uint32_t(entry.m_FileNameLength) + entry.m_ExtraFieldLength + entry.m_CommentLength > 65535)
            AddError(Error(CMPF_SOURCE, 4, SEVERITY_WARNING, m_Offset, "variable info > 65,535 bytes"));
        if (entry.m_FileNameLength != 0) {
            m_Offset = position;
            if (!Fits(position, entry.m_FileNameLength)) {
                AddError(Error(CMPF_SOURCE, 4, SEVERITY_ERROR, m_Offset, "cannot read file name"));
                return false;
            }
            entry.m_FileName = Bytes(position, entry.m_FileNameLength);
            position += entry.m_FileNameLength;
        }
        if (entry.m_ExtraFieldLength != 0) {
            if (!ReadCentralDirectoryExtraField(entry, position, entry.m_ExtraFieldLength)) {
                AddError(Error(CMPF_SOURCE, 4, SEVERITY_ERROR, m_Offset, "cannot read extra field"));
                return false;
            }
            // Advances by the declared length, not by what the walk over the blocks consumed, so
            // the comment and the next entry are found even when that walk ended early at a
            // malformed block.
            position += entry.m_ExtraFieldLength;
        }
        if (entry.m_CommentLength != 0) {
            m_Offset = position;
            if (!Fits(position, entry.m_CommentLength)) {
                AddError(Error(CMPF_SOURCE, 4, SEVERITY_ERROR, m_Offset, "cannot read file comment"));
                return false;
            }
            entry.m_Comment = Bytes(position, entry.m_CommentLength);
            position += entry.m_CommentLength;
        }
        if (!VerifyCentralDirectoryEntry(entry))
            return false;
        // Sizes and offset are stored with their ZIP64 values already applied, so later stages
        // need not look at the entry's escapes again.
        _ZipMember member;
        member.m_LocalHeaderOffset = entry.LocalHeaderOffset();
        member.m_CompressedSize = entry.CompressedSize();
        member.m_UncompressedSize = entry.UncompressedSize();
        member.m_CRC = entry.m_CRC;
        member.m_Flags = entry.m_Flags;
        member.m_CompressionMethod = entry.m_CompressionMethod;
        // Until its local header says otherwise, the member has one name.
        member.m_NameAt = member.m_LocalNameAt = m_Names.size();
        member.m_NameLength = member.m_LocalNameLength = entry.m_FileNameLength;
        m_Names += entry.m_FileName;
        m_Members.push_back(member);
        entryOffsets.push_back(entry.m_Offset);
        // Each entry is read once: a directory of hundreds of thousands of
        // entries does not stay resident beside what is kept of them.
        m_BitReader->ReleasePages(entry.m_Offset, position - entry.m_Offset);
    }
    VerifyCentralDirectorySize(position - m_CentralDirectoryOffset);
    VerifyMemberNames(entryOffsets);
    return true;
}

// Compares the bytes the entries actually took with the size declared for them. A difference is a
// finding only: the entries were found by walking them, not by trusting the size.
void ZipContainer::VerifyCentralDirectorySize(uint64_t read)
{
    // The size the ZIP64 end record gives where the end record escapes it.
    const bool zip64 = m_IsZip64 && m_EndRecord.m_CentralDirectorySize == ESCAPE_32;
    const uint64_t declared = zip64 ? m_Zip64EndRecord.m_CentralDirectorySize : m_EndRecord.m_CentralDirectorySize;
    if (declared == read)
        return;
    // Points at the record that declared the size, matching the source number 3 or 2 chosen below.
    m_Offset = zip64 ? m_Zip64Locator.m_Zip64EndRecordOffset : m_EndRecordOffset;
    AddError(Error(CMPF_SOURCE, zip64 ? 3 : 2, SEVERITY_ERROR, m_Offset,
                   "central directory size (%" PRIu64 ") != the %" PRIu64 " bytes of its %zu entries", declared, read,
                   m_Members.size()));
}

void ZipContainer::VerifyMemberNames(const std::vector<uint64_t>& entryOffsets)
{
    // A reader that takes the last copy of a name sees another package than
    // the one verified here, which takes the first. The members are put in
    // the order of their names, then found in member order, so that what
    // the check holds is an index a member.
    std::vector<size_t> order(m_Members.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Being stable, the sort leaves equal names in member order, so the first of each group is the
    // member with the lowest index, the one MemberIndex returns when the local names agree.
    std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
        return CentralName(m_Members[a]) < CentralName(m_Members[b]);
    });
    // Each copy of a name after the first, with that first.
    std::vector<std::pair<size_t, size_t>> copies;
    // `first` is the position in `order` where the current group of equal names begins. For
    // members named a, b, a, a the order is 0, 2, 3, 1: members 2 and 3 are paired with 0, then b
    // opens a group of its own.
    for (size_t k = 1, first = 0; k < order.size(); ++k) {
        if (CentralName(m_Members[order[k]]) != CentralName(m_Members[order[first]]))
            first = k;
        else
            copies.emplace_back(order[k], order[first]);
    }
    // Assigning an empty vector gives the memory back before the findings are built; clear() would
    // keep the capacity.
    order = std::vector<size_t>();
    // Pairs compare by the copy's index first, so the findings come out in central directory order
    // instead of by name.
    std::sort(copies.begin(), copies.end());
    for (const auto& [copy, first] : copies) {
        m_Offset = entryOffsets[copy];
        const unsigned long long at = m_Members[first].m_LocalHeaderOffset;
        const std::string name(CentralName(m_Members[copy]));
        if (name == TABLE_OF_CONTENTS)
            AddError(Error(CMPF_SOURCE, 13, SEVERITY_ERROR, m_Offset,
                           "a second %s: only the first, at offset %llu, is verified", TABLE_OF_CONTENTS, at));
        else
            AddError(Error(CMPF_SOURCE, 4, SEVERITY_ERROR, m_Offset,
                           "duplicate member name '%s': only the first, at offset %llu, is used", name.c_str(), at));
    }
}

// False means that the field does not fit in the file or that a known block could not be decoded,
// and the caller then refuses the entry. A block that is cut short is reported here and still
// gives true.
bool ZipContainer::ReadCentralDirectoryExtraField(_ZipCentralDirectoryRecordExt& entry, uint64_t start, uint64_t length)
{
    m_Offset = start;
    if (!Fits(start, length))
        return false;
    // Every block lies inside the field: a block header or a block that the
    // remaining length cannot hold is a finding and ends the walk, since
    // nothing after it can be placed.
    uint64_t position = start;
    const uint64_t end = start + length;
    while (position < end) {
        m_Offset = position;
        if (end - position < 4) {
            AddError(Error(CMPF_SOURCE, 4, SEVERITY_ERROR, m_Offset,
                           "extensible data field tag size not valid - %u bytes left, too few for a block header",
                           unsigned(end - position)));
            return true;
        }
        const uint16_t tag = U16(position);
        const uint16_t size = U16(position + 2);
        position += 4;
        if (size > end - position) {
            AddError(Error(CMPF_SOURCE, 4, SEVERITY_ERROR, m_Offset,
                           "extensible data field tag size not valid - tag:%04X, size:%04X", tag, size));
            return true;
        }
        m_Offset = position;
        // The decoders return the bytes they used, or -1. The type is signed for that reason, and
        // the value is cast back to unsigned only after the negative case has returned.
        int64_t consumed = size;
        if (tag == TAG_UNIX) {
            consumed = ReadUnixExtraField(entry, position, size);
            if (consumed < 0) {
                AddError(Error(CMPF_SOURCE, 4, SEVERITY_ERROR, m_Offset, "cannot read -UNIX Extra Field"));
                return false;
            }
        } else if (tag == TAG_NTFS) {
            consumed = ReadNtfsExtraField(entry, position, size);
            if (consumed < 0) {
                AddError(Error(CMPF_SOURCE, 4, SEVERITY_ERROR, m_Offset, "cannot read -NTFS Extra Field"));
                return false;
            }
        } else if (tag == TAG_ZIP64) {
            consumed = ReadZip64ExtendedInfoExtraField(entry, position, size);
            if (consumed < 0) {
                AddError(Error(CMPF_SOURCE, 4, SEVERITY_ERROR, m_Offset,
                               "cannot read -Zip64 Extended Information Extra Field"));
                return false;
            }
        } else {
            AddError(Error(CMPF_SOURCE, 4, SEVERITY_WARNING, m_Offset, "unhandled extra field: %04x", tag));
        }
        position += uint64_t(consumed);
    }
    return true;
}

// An empty block is accepted and leaves default values; 1 to 11 bytes cannot hold the fixed fields
// and are refused. A block of 14 bytes gives the four fields and 2 bytes of m_Data.
int64_t ZipContainer::ReadUnixExtraField(_ZipCentralDirectoryRecordExt& entry, uint64_t start, uint64_t size)
{
    if (size != 0 && size < UNIX_FIXED_SIZE)
        return -1;
    _ZipUnixExtraField times;
    if (size >= UNIX_FIXED_SIZE) {
        times.m_AccessTime = U32(start);
        times.m_ModificationTime = U32(start + 4);
        times.m_UserId = U16(start + 8);
        times.m_GroupId = U16(start + 10);
        times.m_Data = Bytes(start + UNIX_FIXED_SIZE, size - UNIX_FIXED_SIZE);
    }
    entry.m_Unix = std::move(times);
    entry.m_HasUnix = true;
    return int64_t(size);
}

// Accepts just two shapes: 8 bytes of header alone, or 32 bytes where attribute 1 of 24 bytes
// supplies three 8-byte times. In every other case `consumed` differs from the size and the block
// is refused.
int64_t ZipContainer::ReadNtfsExtraField(_ZipCentralDirectoryRecordExt& entry, uint64_t start, uint64_t size)
{
    if (size < 8)
        return -1;
    _ZipNtfsExtraField ntfs;
    ntfs.m_Reserved = U32(start);
    ntfs.m_AttributeTag = U16(start + 4);
    ntfs.m_AttributeSize = U16(start + 6);
    uint64_t consumed = 8;
    if (ntfs.m_AttributeTag == 1 && ntfs.m_AttributeSize == 24 && size >= 32) {
        ntfs.m_ModificationTime = U64(start + 8);
        ntfs.m_AccessTime = U64(start + 16);
        ntfs.m_CreationTime = U64(start + 24);
        ntfs.m_HasTimes = true;
        consumed = 32;
    }
    if (consumed != size)
        return -1;
    entry.m_Ntfs = ntfs;
    entry.m_HasNtfs = true;
    return int64_t(consumed);
}

// The block has no labels for its values: it holds only those the entry escapes, in this fixed
// order, so each place depends on which came before. With the uncompressed size and the header
// offset escaped, 16 bytes hold the size at 0 and the offset at 8; changing the order of the tests
// would swap them.
int64_t ZipContainer::ReadZip64ExtendedInfoExtraField(_ZipCentralDirectoryRecordExt& entry, uint64_t start, uint64_t size)
{
    _Zip64ExtendedInformation info;
    uint64_t used = 0;
    if (entry.m_UncompressedSize == ESCAPE_32 && size - used >= 8) {
        info.m_UncompressedSize = U64(start + used);
        info.m_HasUncompressedSize = true;
        used += 8;
    }
    if (entry.m_CompressedSize == ESCAPE_32 && size - used >= 8) {
        info.m_CompressedSize = U64(start + used);
        info.m_HasCompressedSize = true;
        used += 8;
    }
    if (entry.m_LocalHeaderOffset == ESCAPE_32 && size - used >= 8) {
        info.m_LocalHeaderOffset = U64(start + used);
        info.m_HasLocalHeaderOffset = true;
        used += 8;
    }
    // The disk number is the last value and only 4 bytes long, so it is taken only if exactly that
    // much remains.
    if (entry.m_DiskNumberStart == ESCAPE_16 && size - used == 4) {
        info.m_DiskStart = U32(start + used);
        info.m_HasDiskStart = true;
        used += 4;
    }
    // Bytes left over mean that the block does not match the entry's escapes, and the values read
    // may then belong to other fields. Nothing is stored in the entry in that case.
    if (used != size)
        return -1;
    entry.m_Zip64 = info;
    entry.m_HasZip64 = true;
    return int64_t(size);
}

// Goes on after a failed check, so that one pass reports all that is wrong with the entry;
// `accepted` carries the refusal to the end. The symbolic link check below adds a finding without
// refusing.
bool ZipContainer::VerifyCentralDirectoryEntry(const _ZipCentralDirectoryRecordExt& entry)
{
    bool accepted = true;
    if (entry.m_Flags & FLAG_ENCRYPTED) {
        AddError(Error(CMPF_SOURCE, 4, SEVERITY_ERROR, m_Offset, "flags - file is encrypted"));
        accepted = false;
    }
    // Method 0 means stored. Callers are given one offset and one size for a member, and these
    // describe its content only when the data is not compressed.
    if (entry.m_CompressionMethod != 0) {
        AddError(Error(CMPF_SOURCE, 4, SEVERITY_ERROR, m_Offset, "compression method != 0"));
        accepted = false;
    }
    // An escape value is no size: where the ZIP64 block gives the size it
    // stands for (Info-ZIP escapes the uncompressed size alone), the real
    // sizes are compared below.
    const bool escaped =
        entry.m_HasZip64 && (entry.m_CompressedSize == ESCAPE_32 || entry.m_UncompressedSize == ESCAPE_32);
    if (!escaped && entry.m_CompressedSize != 0 && entry.m_CompressedSize != entry.m_UncompressedSize) {
        AddError(Error(CMPF_SOURCE, 4, SEVERITY_ERROR, m_Offset, "compressed size (%08X) != uncompressed size (%08X)",
                       entry.m_CompressedSize, entry.m_UncompressedSize));
        accepted = false;
    }
    // The same rule on the real sizes: a stored member's data is its content.
    if (entry.m_HasZip64 && entry.CompressedSize() != entry.UncompressedSize()) {
        AddError(Error(CMPF_SOURCE, 4, SEVERITY_ERROR, m_Offset, "compressed size (%16llX) != uncompressed size (%16llX)",
                       static_cast<unsigned long long>(entry.CompressedSize()),
                       static_cast<unsigned long long>(entry.UncompressedSize())));
        accepted = false;
    }
    if (entry.m_DiskNumberStart != 0) {
        AddError(Error(CMPF_SOURCE, 4, SEVERITY_ERROR, m_Offset, "disk number start != 0"));
        accepted = false;
    }
    // A link's data is the path it points to, not the member's content.
    if (entry.m_VersionMadeBy >> 8 == HOST_UNIX &&
        ((entry.m_ExternalAttributes >> 16) & UNIX_FILE_TYPE) == UNIX_SYMBOLIC_LINK)
        AddError(Error(CMPF_SOURCE, 4, SEVERITY_ERROR, m_Offset, "'%s' is a symbolic link, not a file",
                       entry.m_FileName.c_str()));
    return accepted;
}

// Visits members in directory order and keeps those before the first that cannot be read. A bad
// signature alone does not end the loop, so each one is reported, but it makes the final result
// false.
bool ZipContainer::ReadLocalFileHeaders()
{
    bool signaturesGood = true;
    for (size_t i = 0; i < m_Members.size(); ++i) {
        if (!ReadLocalFileHeader(m_Members[i], signaturesGood)) {
            KeepMembersRead(i);
            return false;
        }
    }
    // Needed on success too, since this call builds the index by name.
    KeepMembersRead(m_Members.size());
    return signaturesGood;
}

bool ZipContainer::ReadLocalFileHeader(_ZipMember& member, bool& signatureGood)
{
    uint64_t position = member.m_LocalHeaderOffset;
    m_Offset = position;
    // A local header lies before the central directory.
    if (position > m_CentralDirectoryOffset || m_CentralDirectoryOffset - position < LOCAL_HEADER_SIZE) {
        AddError(Error(CMPF_SOURCE, 5, SEVERITY_ERROR, m_Offset,
                       "local header offset (%" PRIu64 ") does not lie before the central directory (%" PRIu64 ")",
                       position, m_CentralDirectoryOffset));
        return false;
    }
    _ZipLocalFileHeaderExt header;
    // The check above puts the 30 fixed bytes before the central directory and so inside the file.
    // The name and extra field have lengths of their own and are checked against the file before
    // they are copied.
    header.m_Signature = U32(position);
    if (header.m_Signature != LOCAL_HEADER_SIGNATURE) {
        AddError(Error(CMPF_SOURCE, 5, SEVERITY_ERROR, m_Offset, "bad signature (%08X)", header.m_Signature));
        signatureGood = false;
    }
    header.m_VersionNeeded = U16(position + 4);
    header.m_Flags = U16(position + 6);
    header.m_CompressionMethod = U16(position + 8);
    header.m_ModificationTime = U16(position + 10);
    header.m_ModificationDate = U16(position + 12);
    header.m_CRC = U32(position + 14);
    header.m_CompressedSize = U32(position + 18);
    header.m_UncompressedSize = U32(position + 22);
    header.m_FileNameLength = U16(position + 26);
    header.m_ExtraFieldLength = U16(position + 28);
    position += LOCAL_HEADER_SIZE;
    if (uint32_t(header.m_FileNameLength) + header.m_ExtraFieldLength > 65535)
        AddError(Error(CMPF_SOURCE, 5, SEVERITY_WARNING, m_Offset, "variable info > 65,535 bytes"));
    if (header.m_FileNameLength != 0) {
        m_Offset = position;
        if (!Fits(position, header.m_FileNameLength)) {
            AddError(Error(CMPF_SOURCE, 5, SEVERITY_ERROR, m_Offset, "cannot read file name"));
            return false;
        }
        header.m_FileName = Bytes(position, header.m_FileNameLength);
        position += header.m_FileNameLength;
    }
    if (header.m_ExtraFieldLength != 0) {
        m_Offset = position;
        if (!Fits(position, header.m_ExtraFieldLength)) {
            AddError(Error(CMPF_SOURCE, 5, SEVERITY_ERROR, m_Offset, "cannot read extra field"));
            return false;
        }
        header.m_ExtraField = Bytes(position, header.m_ExtraFieldLength);
        position += header.m_ExtraFieldLength;
    }
    if (!VerifyLocalFileHeader(member, header))
        return false;
    // The name and extra field have been copied by now, so the header's pages are not needed
    // again.
    m_BitReader->ReleasePages(member.m_LocalHeaderOffset, position - member.m_LocalHeaderOffset);
    // The data starts after the name and extra field as the local header measures them, whose
    // lengths may differ from the central directory's. A header at 1000 with a name of 8 bytes and
    // an extra field of 4 gives 1000 + 30 + 8 + 4 = 1042.
    member.m_DataOffset = position;
    AddLocalName(member, header.m_FileName);
    return true;
}

// Gives the local sizes with their escapes resolved from the header's raw extra field. If no
// usable ZIP64 block is found, or a block overruns the field, the escape values are left as they
// are.
void ZipContainer::LocalSizes(const _ZipLocalFileHeaderExt& header, uint64_t& compressed, uint64_t& uncompressed) const
{
    compressed = header.m_CompressedSize;
    uncompressed = header.m_UncompressedSize;
    if (compressed != ESCAPE_32 && uncompressed != ESCAPE_32)
        return;
    // A local ZIP64 block holds both sizes, uncompressed first.
    const std::string& extra = header.m_ExtraField;
    size_t position = 0;
    while (extra.size() - position >= 4) {
        // The cast to uint8_t comes first because a plain char of 0xFF may be negative and would
        // spread its sign over the 64 bits. `position` is captured by reference, so once it has
        // moved past the block header, byte(0) is the first byte of the block's data.
        const auto byte = [&](size_t i) { return uint64_t(uint8_t(extra[position + i])); };
        const uint16_t tag = uint16_t(byte(0) | byte(1) << 8);
        const uint16_t size = uint16_t(byte(2) | byte(3) << 8);
        position += 4;
        if (size > extra.size() - position)
            return;
        if (tag == TAG_ZIP64 && size >= 16) {
            uint64_t values[2] = {0, 0};
            for (int v = 0; v < 2; ++v) {
                // Builds a little-endian number from its highest byte down: data beginning 01 02
                // with six zeros after it gives 0x0201. The second value starts 8 bytes further
                // on.
                for (int b = 7; b >= 0; --b)
                    values[v] = values[v] << 8 | byte(size_t(v * 8 + b));
            }
            if (uncompressed == ESCAPE_32)
                uncompressed = values[0];
            if (compressed == ESCAPE_32)
                compressed = values[1];
            return;
        }
        position += size;
    }
}

// Differing flags or methods refuse the member, while disagreeing sizes are only reported, since
// the central directory's sizes are the ones handed out.
bool ZipContainer::VerifyLocalFileHeader(const _ZipMember& member, const _ZipLocalFileHeaderExt& header)
{
    if (header.m_Flags != member.m_Flags) {
        AddError(Error(CMPF_SOURCE, 5, SEVERITY_ERROR, m_Offset, "flags inconsistent"));
        return false;
    }
    if (header.m_CompressionMethod != member.m_CompressionMethod) {
        AddError(Error(CMPF_SOURCE, 5, SEVERITY_ERROR, m_Offset, "compression method inconsistent"));
        return false;
    }
    uint64_t compressed = 0;
    uint64_t uncompressed = 0;
    LocalSizes(header, compressed, uncompressed);
    // With a data descriptor the local header's CRC and sizes (those of its
    // ZIP64 block where it escapes them) are zeros, the real ones following
    // the data; the central directory holds them too, as it always does.
    if ((header.m_Flags & FLAG_DATA_DESCRIPTOR) && (header.m_CRC != 0 || compressed != 0 || uncompressed != 0))
        AddError(Error(CMPF_SOURCE, 5, SEVERITY_WARNING, m_Offset, "sizes != 0 when using data descriptor"));
    if (compressed != uncompressed) {
        AddError(Error(CMPF_SOURCE, 5, SEVERITY_ERROR, m_Offset, "compressed size (%08X) != uncompressed size (%08X)",
                       header.m_CompressedSize, header.m_UncompressedSize));
        Console::PrintError("Zip file entry 'compressed_size' != 'uncompressed_size'; attempting to proceed...\n");
        return true;
    }
    // Equal sizes may still disagree with the central directory's, which
    // are the ones used. Zeros before a data descriptor do not: the sizes
    // follow the data.
    const bool described = (header.m_Flags & FLAG_DATA_DESCRIPTOR) && compressed == 0;
    // Past the check above both local sizes are equal, so testing one of them for zero covers
    // both. With the descriptor flag set, local sizes of 0 against 500 in the directory are no
    // finding; without the flag they are.
    if (!described && (compressed != member.m_CompressedSize || uncompressed != member.m_UncompressedSize))
        AddError(Error(CMPF_SOURCE, 5, SEVERITY_ERROR, m_Offset,
                       "size in local header (%08llX) != size in central directory (compressed %08llX, uncompressed "
                       "%08llX)",
                       static_cast<unsigned long long>(compressed),
                       static_cast<unsigned long long>(member.m_CompressedSize),
                       static_cast<unsigned long long>(member.m_UncompressedSize)));
    return true;
}

// Checks that each member's bytes end before the central directory and that no two members share
// bytes. Gaps between members are not reported. The first violation ends the check.
bool ZipContainer::VerifyMemberPlacement()
{
    // Each member's local header and data, as [start, end), in file order.
    struct Span {
        uint64_t m_Start;
        uint64_t m_End;
        size_t m_Member;
    };
    std::vector<Span> spans;
    spans.reserve(m_Members.size());
    for (size_t i = 0; i < m_Members.size(); ++i) {
        const _ZipMember& member = m_Members[i];
        const uint64_t size = member.m_CompressedSize;
        if (member.m_DataOffset > m_CentralDirectoryOffset || size > m_CentralDirectoryOffset - member.m_DataOffset) {
            m_Offset = member.m_DataOffset;
            AddError(Error(CMPF_SOURCE, 5, SEVERITY_ERROR, m_Offset,
                           "data of '%s' (%" PRIu64 " bytes) runs into the central directory at %" PRIu64,
                           std::string(LocalName(member)).c_str(), size, m_CentralDirectoryOffset));
            return false;
        }
        // The sum cannot wrap, as the test above bounded it by the central directory's offset.
        spans.push_back({member.m_LocalHeaderOffset, member.m_DataOffset + size, i});
    }
    // Members are named as the central directory names them: one whose
    // local header offset points into another member finds that member's
    // header, and its name, there. Of two that start at one header, the one
    // that header names comes first, then central directory order.
    const auto name = [this](const Span& span) { return CentralName(m_Members[span.m_Member]); };
    const auto owns = [this, &name](const Span& span) { return LocalName(m_Members[span.m_Member]) == name(span); };
    // If the entries A and B both point at one header and that header names B, B is sorted first
    // and the finding says that A overlaps B. Otherwise stability leaves them in directory order.
    std::stable_sort(spans.begin(), spans.end(), [&owns](const Span& a, const Span& b) {
        return a.m_Start < b.m_Start || (a.m_Start == b.m_Start && owns(a) && !owns(b));
    });
    // Comparing neighbours is enough: the loop stops at the first overlap, so the spans passed so
    // far are disjoint and the previous one has the furthest end. A span includes its 30-byte
    // header, so even two empty members at one offset overlap, while one that starts exactly at
    // 1042 after an end of 1042 does not.
    for (size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].m_Start < spans[i - 1].m_End) {
            m_Offset = spans[i].m_Start;
            AddError(Error(CMPF_SOURCE, 5, SEVERITY_ERROR, m_Offset, "'%s' overlaps the data of '%s'",
                           std::string(name(spans[i])).c_str(), std::string(name(spans[i - 1])).c_str()));
            return false;
        }
    }
    return true;
}

// An index out of range gives an empty view. Otherwise the view refers to m_Names and must not
// outlive this container.
std::string_view ZipContainer::FileName(size_t index) const
{
    return index < m_Members.size() ? LocalName(m_Members[index]) : std::string_view();
}

// Zero stands both for an empty member and for an index out of range.
uint64_t ZipContainer::FileSize(size_t index) const
{
    return index < m_Members.size() ? m_Members[index].m_UncompressedSize : 0;
}

// Binary search over the index sorted by local name; the member count is returned when nothing
// matches. lower_bound lands on the first of equal names, and the equality test is needed because
// it also stops at the next greater name.
size_t ZipContainer::MemberIndex(const std::string& name) const
{
    const auto found = std::lower_bound(m_ByName.begin(), m_ByName.end(), std::string_view(name),
                                        [this](size_t member, std::string_view sought) {
                                            return LocalName(m_Members[member]) < sought;
                                        });
    return found == m_ByName.end() || LocalName(m_Members[*found]) != name ? m_Members.size() : *found;
}

// True means that the name exists, even for an empty member. The index overload's result is
// therefore not passed on, as it is false for a size of 0.
bool ZipContainer::GetFileInfo(const std::string& name, uint64_t& offset, uint64_t& size, uint32_t& crc) const
{
    const size_t index = MemberIndex(name);
    if (index == m_Members.size())
        return false;
    std::string ignored;
    GetFileInfo(index, ignored, offset, size, crc);
    return true;
}

// An index out of range leaves the outputs untouched. An empty member also gives false, but with
// its name, offset and CRC filled in, so false alone does not tell the two apart.
bool ZipContainer::GetFileInfo(size_t index, std::string& name, uint64_t& offset, uint64_t& size, uint32_t& crc) const
{
    if (index >= m_Members.size())
        return false;
    // Size and CRC come from the central directory: a local header may hold
    // zeros (data descriptor) or escape values (ZIP64) instead.
    const _ZipMember& member = m_Members[index];
    name = std::string(LocalName(member));
    offset = member.m_DataOffset;
    size = member.m_UncompressedSize;
    crc = member.m_CRC;
    return size != 0;
}

// Writes one XML element for each member that has data; empty ones are left out. The end is
// exclusive: 500 bytes at 1042 give end 1542, with 0x412 and 0x606 as the hexadecimal forms.
// Nothing is written if the stream has already failed.
void ZipContainer::PrintFileInfo(std::ostream& report) const
{
    if (!report)
        return;
    report << "  <ZipContainerInfo>\n";
    for (const _ZipMember& member : m_Members) {
        const uint64_t offset = member.m_DataOffset;
        const uint64_t size = member.m_UncompressedSize;
        if (size == 0)
            continue;
        // Holds only the fixed text and five numbers, at most 160 characters together. The name
        // can be up to 65,535 bytes long, so it is streamed separately.
        char line[200];
        std::snprintf(line, sizeof line,
                      "    <File start=\"%" PRIu64 "\" start_hex=\"0x%" PRIx64 "\" end=\"%" PRIu64 "\" end_hex=\"0x%" PRIx64
                      "\" size=\"%" PRIu64 "\" name=\"",
                      offset, offset, offset + size, offset + size, size);
        report << line << XmlAttributeValue(std::string(LocalName(member))) << "\"/>\n";
        report.flush();
    }
    report << "  </ZipContainerInfo>\n";
    report.flush();
    report << "\n";
}

// Counts capacities rather than sizes, because reserved room occupies memory too. It covers the
// members, their names and the index, but not the findings in m_Errors.
uint64_t ZipContainer::BytesHeld() const
{
    return m_Members.capacity() * sizeof(_ZipMember) + m_Names.capacity() + m_ByName.capacity() * sizeof(size_t);
}
