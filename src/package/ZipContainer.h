#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/Error.h"

class BitReader;
class ConfigOptions;

// The records of a ZIP archive as the package reader keeps them. Every
// multi-byte field of the archive is little-endian.

struct _ZipEndCentralDirectoryRecord {
    uint32_t m_Signature = 0;
    uint16_t m_DiskNumber = 0;
    uint16_t m_CentralDirectoryDisk = 0;
    uint16_t m_EntriesOnDisk = 0;
    uint16_t m_EntriesTotal = 0;
    uint32_t m_CentralDirectorySize = 0;
    uint32_t m_CentralDirectoryOffset = 0;
    uint16_t m_CommentLength = 0;
    std::string m_Comment;
};

struct _Zip64EndCentralDirectoryLocator {
    uint32_t m_Signature = 0;
    uint32_t m_Zip64EndRecordDisk = 0;
    uint64_t m_Zip64EndRecordOffset = 0;
    uint32_t m_TotalDisks = 0;
};

struct _Zip64EndCentralDirectoryRecord {
    uint32_t m_Signature = 0;
    uint64_t m_Size = 0;
    uint16_t m_VersionMadeBy = 0;
    uint16_t m_VersionNeeded = 0;
    uint32_t m_DiskNumber = 0;
    uint32_t m_CentralDirectoryDisk = 0;
    uint64_t m_EntriesOnDisk = 0;
    uint64_t m_EntriesTotal = 0;
    uint64_t m_CentralDirectorySize = 0;
    uint64_t m_CentralDirectoryOffset = 0;
    // The extensible data is not copied: nothing reads it, and its length is
    // the archive's word. Where it lies is enough.
    uint64_t m_ExtensibleDataOffset = 0;
    uint64_t m_ExtensibleDataSize = 0;
};

// Only the values whose header field holds its escape value are present.
struct _Zip64ExtendedInformation {
    bool m_HasUncompressedSize = false;
    bool m_HasCompressedSize = false;
    bool m_HasLocalHeaderOffset = false;
    bool m_HasDiskStart = false;
    uint64_t m_UncompressedSize = 0;
    uint64_t m_CompressedSize = 0;
    uint64_t m_LocalHeaderOffset = 0;
    uint32_t m_DiskStart = 0;
};

struct _ZipNtfsExtraField {
    uint32_t m_Reserved = 0;
    uint16_t m_AttributeTag = 0;
    uint16_t m_AttributeSize = 0;
    bool m_HasTimes = false;
    uint64_t m_ModificationTime = 0;
    uint64_t m_AccessTime = 0;
    uint64_t m_CreationTime = 0;
};

struct _ZipUnixExtraField {
    uint32_t m_AccessTime = 0;
    uint32_t m_ModificationTime = 0;
    uint16_t m_UserId = 0;
    uint16_t m_GroupId = 0;
    std::string m_Data;
};

struct _ZipCentralDirectoryRecord {
    uint32_t m_Signature = 0;
    uint16_t m_VersionMadeBy = 0;
    uint16_t m_VersionNeeded = 0;
    uint16_t m_Flags = 0;
    uint16_t m_CompressionMethod = 0;
    uint16_t m_ModificationTime = 0;
    uint16_t m_ModificationDate = 0;
    uint32_t m_CRC = 0;
    uint32_t m_CompressedSize = 0;
    uint32_t m_UncompressedSize = 0;
    uint16_t m_FileNameLength = 0;
    uint16_t m_ExtraFieldLength = 0;
    uint16_t m_CommentLength = 0;
    uint16_t m_DiskNumberStart = 0;
    uint16_t m_InternalAttributes = 0;
    uint32_t m_ExternalAttributes = 0;
    uint32_t m_LocalHeaderOffset = 0;
};

struct _ZipCentralDirectoryRecordExt : _ZipCentralDirectoryRecord {
    uint64_t m_Offset = 0;
    std::string m_FileName;
    std::string m_Comment;
    bool m_HasZip64 = false;
    _Zip64ExtendedInformation m_Zip64;
    bool m_HasNtfs = false;
    _ZipNtfsExtraField m_Ntfs;
    bool m_HasUnix = false;
    _ZipUnixExtraField m_Unix;

    // The member's real values: the 32-bit field, or where it holds the
    // escape value, the ZIP64 extended information.
    uint64_t UncompressedSize() const;
    uint64_t CompressedSize() const;
    uint64_t LocalHeaderOffset() const;
};

struct _ZipLocalFileHeader {
    uint32_t m_Signature = 0;
    uint16_t m_VersionNeeded = 0;
    uint16_t m_Flags = 0;
    uint16_t m_CompressionMethod = 0;
    uint16_t m_ModificationTime = 0;
    uint16_t m_ModificationDate = 0;
    uint32_t m_CRC = 0;
    uint32_t m_CompressedSize = 0;
    uint32_t m_UncompressedSize = 0;
    uint16_t m_FileNameLength = 0;
    uint16_t m_ExtraFieldLength = 0;
};

struct _ZipLocalFileHeaderExt : _ZipLocalFileHeader {
    uint64_t m_DataOffset = 0;
    std::string m_FileName;
    std::string m_ExtraField;
};

// What the package reader keeps of a member once its headers are read and
// verified: the values the package analyzer and its report use, and where
// its names lie in the reader's one text of names. A package under 64 MB
// holds some 650,000 members: each keeps its name once (its local header's
// name is the same bytes where it is the same name) and none of the header
// fields that nothing reads after the verification.
struct _ZipMember {
    uint64_t m_LocalHeaderOffset = 0;
    uint64_t m_DataOffset = 0;
    uint64_t m_CompressedSize = 0;
    uint64_t m_UncompressedSize = 0;
    // The central directory's name, and the local header's.
    uint64_t m_NameAt = 0;
    uint64_t m_LocalNameAt = 0;
    uint32_t m_CRC = 0;
    uint16_t m_NameLength = 0;
    uint16_t m_LocalNameLength = 0;
    uint16_t m_Flags = 0;
    uint16_t m_CompressionMethod = 0;
};

// Reads the structure of a media package, a ZIP archive, and verifies it
// against what a package allows: stored members only, no encryption, one
// disk, local headers that agree with the central directory, member data that
// lies inside the file and overlaps nothing else. Member data is never read:
// the package analyzer extracts members itself from the offsets and sizes
// given here. Findings go to a list of the reader's own (and are counted in
// FileProperties).
//
// The archive is hostile input: every record is read only after its bytes
// are known to lie inside the file, every variable part is bounded by its own
// length field, and nothing is allocated from a count or size the archive
// gives before those bytes are known to be there.
class ZipContainer {
public:
    // Reads the options' active reader (the package file).
    explicit ZipContainer(ConfigOptions& options);
    // Reads an archive through the given reader, which stays the caller's.
    explicit ZipContainer(BitReader* reader);
    ~ZipContainer();
    ZipContainer(const ZipContainer&) = delete;
    ZipContainer& operator=(const ZipContainer&) = delete;

    // Reads and verifies the whole structure; true when the members can be used.
    bool Parse();

    size_t GetFileCount() const { return m_Members.size(); }
    // The member's name, as its local header gives it, while the reader
    // lives; empty past the last member.
    std::string_view FileName(size_t index) const;
    // The member's size; 0 past the last member.
    uint64_t FileSize(size_t index) const;
    // The first member of that exact name, in member order; GetFileCount()
    // when there is none.
    size_t MemberIndex(const std::string& name) const;
    // The first member of that exact name, in member order; false (outputs
    // unchanged) when there is none.
    bool GetFileInfo(const std::string& name, uint64_t& offset, uint64_t& size, uint32_t& crc) const;
    // The member at `index`: false and nothing set past the last member;
    // otherwise every output is set and the result says whether the member
    // holds data (a folder or an empty file gives false).
    bool GetFileInfo(size_t index, std::string& name, uint64_t& offset, uint64_t& size, uint32_t& crc) const;

    // The member list of the package report: one line per member with data.
    void PrintFileInfo(std::ostream& report) const;

    // The bytes the reader holds for its members once the archive is read:
    // their records, names and index, as allocated.
    uint64_t BytesHeld() const;

    void AddError(const Error& error);

    // The longest comment an end record can carry, plus its fixed part: how
    // far before the end of the file the end record can start.
    static constexpr uint64_t END_RECORD_SEARCH_WINDOW = 22 + 65535;

    bool m_IsZip64 = false;
    uint64_t m_Offset = 0;
    ConfigOptions* m_Options = nullptr;
    BitReader* m_BitReader = nullptr;
    std::vector<Error> m_Errors;
    uint64_t m_EndRecordOffset = 0;
    _ZipEndCentralDirectoryRecord m_EndRecord;
    _Zip64EndCentralDirectoryRecord m_Zip64EndRecord;
    _Zip64EndCentralDirectoryLocator m_Zip64Locator;

private:
    bool FindEndCentralDirectoryRecord();
    bool VerifyEndCentralDirectoryRecord();
    bool FindCentralDirectoryLocation();
    bool ReadCentralDirectory();
    bool ReadLocalFileHeaders();
    bool ReadCentralDirectoryExtraField(_ZipCentralDirectoryRecordExt& entry, uint64_t start, uint64_t length);
    // Each returns the bytes it consumed of the block, or -1 when it cannot read it.
    int64_t ReadUnixExtraField(_ZipCentralDirectoryRecordExt& entry, uint64_t start, uint64_t size);
    int64_t ReadNtfsExtraField(_ZipCentralDirectoryRecordExt& entry, uint64_t start, uint64_t size);
    int64_t ReadZip64ExtendedInfoExtraField(_ZipCentralDirectoryRecordExt& entry, uint64_t start, uint64_t size);
    bool VerifyCentralDirectoryEntry(const _ZipCentralDirectoryRecordExt& entry);
    // The size the end record gives the central directory against the `read`
    // bytes its entries take.
    void VerifyCentralDirectorySize(uint64_t read);
    // No two members share a name; `entryOffsets` are where their central
    // directory entries lie.
    void VerifyMemberNames(const std::vector<uint64_t>& entryOffsets);
    // The local headers of the first `read` members were read: the others
    // are no members, and the look-ups by name are of those.
    void KeepMembersRead(size_t read);
    // One member's local header: false when the reading cannot go on;
    // `signatureGood` false when its signature is not a local header's.
    bool ReadLocalFileHeader(_ZipMember& member, bool& signatureGood);
    bool VerifyLocalFileHeader(const _ZipMember& member, const _ZipLocalFileHeaderExt& header);
    // No member's header and data run past the central directory or into another's.
    bool VerifyMemberPlacement();
    // The local header's own sizes, or those of its ZIP64 extra field where
    // the header holds the escape value.
    void LocalSizes(const _ZipLocalFileHeaderExt& header, uint64_t& compressed, uint64_t& uncompressed) const;

    // Bounds-checked little-endian reads at a byte offset; callers check
    // with Fits first.
    bool Fits(uint64_t offset, uint64_t length) const;
    uint16_t U16(uint64_t offset) const;
    uint32_t U32(uint64_t offset) const;
    uint64_t U64(uint64_t offset) const;
    std::string Bytes(uint64_t offset, uint64_t length) const;

    std::string_view CentralName(const _ZipMember& member) const;
    std::string_view LocalName(const _ZipMember& member) const;
    // The member's name, as its local header gives it, into the names.
    void AddLocalName(_ZipMember& member, const std::string& name);

    uint64_t m_FileSize = 0;
    uint64_t m_CentralDirectoryOffset = 0;
    std::vector<_ZipMember> m_Members;
    // Every member's names, one after the other.
    std::string m_Names;
    // The members by their local header's name, then in member order: the
    // look-ups by name, which a package of many members makes as often as
    // its documents name members, find the first of a name.
    std::vector<size_t> m_ByName;
};
