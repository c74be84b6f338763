#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/BitPeek.h"

class InputDigest;
class OutputFile;

// The only way the system reads input data: a whole file mapped read-only (or a
// caller's buffer) seen as a sequence of bits with one cursor. Bits are read most
// significant first. Reads never throw and never touch memory outside the
// logical buffer; an overrun prints a message on standard error and yields
// false or 0 with the cursor unchanged.
//
// A reader of an input whose digest is being taken (AttachDigest) lets its
// user see only the bytes that the digest has read already: a read past
// them waits for the digest to get there. Whatever the analysis reads of
// the input was read by the digest first, but where an AheadOfDigest lets
// small reads go on: the digest lends those bytes and compares them with
// its own when it gets there (InputDigest::LendAhead).
class BitReader {
public:
    // While one lives, a read of a few bytes (InputDigest::AHEAD_READ_MOST
    // at most) of any reader need not wait for the reader's digest: the
    // analysis reads little of the boxes of a file, spread over all of it,
    // and would otherwise walk at the digest's pace. Copies and long reads
    // wait as ever: a copy is made of bytes the digest has. One made with
    // `allowed` false makes every read wait for the digest while it lives
    // (the reads of samples that a copy is made of).
    class AheadOfDigest {
    public:
        explicit AheadOfDigest(bool allowed = true) : m_Before(s_AheadOfDigest) { s_AheadOfDigest = allowed; }
        ~AheadOfDigest() { s_AheadOfDigest = m_Before; }
        AheadOfDigest(const AheadOfDigest&) = delete;
        AheadOfDigest& operator=(const AheadOfDigest&) = delete;

    private:
        const bool m_Before;
    };

    // Maps the whole file at `path`. A path that does not open, that is not a
    // regular file (it is not even opened then: a FIFO would block), or that
    // cannot be mapped (an empty file included) leaves the buffer null and the
    // reason in OpenFailure(); callers test IsOpen(). The flag is accepted and
    // ignored.
    BitReader(const char* path, bool noRemap = false);
    // Maps the regular file that the caller opened (and checked), known by
    // `name`: the file read is that one, not whatever the name leads to by
    // now. The descriptor becomes the reader's, which closes it; one of -1
    // leaves the reader closed. `path` is the file's own path where the
    // name is another (a media file's name under its track type's
    // extension, which leads to no file and is not looked up): the path
    // that a failure to read the file names.
    BitReader(int descriptor, const std::string& name, const std::string& path = std::string());
    // Maps only the bytes [offset, offset + length) of the regular file the
    // caller opened (a member of an archive, read in place), whose
    // descriptor becomes the reader's: byte 0 of the data is the byte at
    // `offset`, BufferSize() is `length`, and nothing outside the range is
    // ever readable through the reader. A range that is empty or does not
    // lie inside the file leaves the reader closed.
    BitReader(int descriptor, const std::string& path, uint64_t offset, uint64_t length);
    // A reader over the caller's buffer, which stays the caller's; `name`
    // is its Path(), what it is known by in findings.
    BitReader(const uint8_t* buffer, uint64_t size, const std::string& name = std::string());
    virtual ~BitReader();

    BitReader(const BitReader&) = delete;
    BitReader& operator=(const BitReader&) = delete;

    bool IsOpen() const { return m_Buffer != nullptr; }
    const std::string& Path() const { return m_Path; }
    // The path of the file read, which the failures to read it and the
    // changes seen in it name: Path() but where the reader was given
    // another.
    const std::string& FilePath() const { return m_FilePath; }
    // The descriptor of the mapped file, -1 for a reader of memory.
    int Descriptor() const { return m_FileDescriptor; }
    // Where byte 0 of the data lies in the file behind Descriptor(): 0 for a
    // reader of a whole file, the range's start for a reader of a range.
    uint64_t FileOffset() const { return m_MapOffset; }
    // Why the file is not open: the system's error text or what the path names
    // instead of a file with data; empty for an open reader.
    const std::string& OpenFailure() const { return m_OpenFailure; }

    // Says that the file read is one the run wrote (a track file read back
    // for its parser, an image for its header): a read of its mapping that
    // fails, or finds it cut short, ends the run as an output that can no
    // longer be had ("Failure to read output file ", the name and the
    // reason), not as an input that failed or changed.
    void ReadsOutput() { m_Output = true; }

    // Begins the digest of the reader's data (the file's bytes that it
    // maps), which it keeps: from here on, what the reader gives was read
    // by the digest first. Nothing for a reader of memory. A test that
    // needs the digest to stand still begins it itself (Digest()->Begin()).
    void AttachDigest(bool begin = true);
    // The digest of the data, or null for a reader without one.
    InputDigest* Digest() const { return m_Digest.get(); }

    uint64_t BitPosition() const { return m_BitPosition; }
    uint64_t BytePosition() const { return m_BitPosition >> 3; }
    bool SetBitPosition(uint64_t bitOffset)
    {
        if (bitOffset > BitSize())
            return false;
        m_BitPosition = bitOffset;
        return true;
    }
    bool AlignByte()
    {
        const uint64_t aligned = (m_BitPosition + 7) & ~uint64_t(7);
        if (aligned > BitSize())
            return false;
        m_BitPosition = aligned;
        return true;
    }

    uint64_t BufferSize() const { return m_BufferSize; }
    // Lowers the logical size; it can never be raised again to the file size.
    bool SetBufferSize(uint64_t size);

    // Pointer into the data at a byte offset, or null when offset + length
    // passes the logical end. The cursor does not move.
    const uint8_t* GetBuffer(uint64_t offset, uint64_t length) const
    {
        if (offset > m_Visible || length > m_Visible - offset)
            return GetBufferSlow(offset, length);
        return m_Buffer + offset;
    }

    // A checksum of the data's bytes [offset, offset + length), of as many
    // of them as the data holds: their hash by the run's key (KeyedHash).
    // The same bytes give the same number, and bytes that differ another one
    // but by a chance of one in 2^64, even where a writer chose them to
    // match. It tells whether bytes read again are those read before, at
    // several gigabytes a second.
    uint64_t Checksum(uint64_t offset, uint64_t length) const;

    // Tells the system that the mapped bytes of [offset, offset + length) will
    // not be read again soon, so that a pass over a multi-gigabyte file does
    // not keep it all resident. The bytes stay readable (they are read back
    // from the file if touched again). Nothing for memory readers. Ranges
    // that follow one another are gathered and given back a few tens of
    // megabytes at a time; the end of the data gives back what has gathered
    // when that is a megabyte or more.
    void ReleasePages(uint64_t offset, uint64_t length) const;
    // The bytes given back so far, in whole pages.
    uint64_t ReleasedBytes() const { return m_ReleasedBytes; }

    // Copies n bits into `destination`, packed from the top bit of its first
    // byte; a null destination skips n bits (silently false past the end).
    bool ReadBits(uint8_t* destination, uint64_t n);

    // n bits (1..64) as an unsigned big-endian number. Failures are counted per
    // function over the whole process; the tenth ends the run, since the
    // parsers can no longer resolve box or element boundaries.
    uint64_t ReadPartial(int n)
    {
        if (static_cast<unsigned>(n) - 1u < 64u && Fits(unsigned(n))) {
            const uint64_t value = PeekUnchecked(m_BitPosition, unsigned(n));
            m_BitPosition += unsigned(n);
            return value;
        }
        return ReadPartialSlow(n);
    }
    uint8_t ReadPartialByte(int n)
    {
        if (static_cast<unsigned>(n) <= 8u)
            return static_cast<uint8_t>(ReadPartial(n));
        return static_cast<uint8_t>(PartialLimitFailure("ReadPartialByte", n, 8, s_PartialByteFailures, -4));
    }
    uint16_t ReadPartialShort(int n)
    {
        if (static_cast<unsigned>(n) <= 16u)
            return static_cast<uint16_t>(ReadPartial(n));
        return static_cast<uint16_t>(PartialLimitFailure("ReadPartialShort", n, 16, s_PartialShortFailures, -3));
    }
    uint32_t ReadPartialLong(int n)
    {
        if (static_cast<unsigned>(n) <= 32u)
            return static_cast<uint32_t>(ReadPartial(n));
        return static_cast<uint32_t>(PartialLimitFailure("ReadPartialLong", n, 32, s_PartialLongFailures, -2));
    }

    // Fixed-width reads wherever the cursor stands; true = big-endian (boxes),
    // false = little-endian (the ZIP reader). Not counted on failure: 0.
    uint8_t ReadByte() { return static_cast<uint8_t>(ReadFixed(8)); }
    uint16_t ReadShort(bool bigEndian = true)
    {
        const uint16_t v = static_cast<uint16_t>(ReadFixed(16));
        return bigEndian ? v : __builtin_bswap16(v);
    }
    uint32_t ReadLong(bool bigEndian = true)
    {
        const uint32_t v = static_cast<uint32_t>(ReadFixed(32));
        return bigEndian ? v : __builtin_bswap32(v);
    }
    uint64_t ReadLongLong(bool bigEndian = true)
    {
        const uint64_t v = ReadFixed(64);
        return bigEndian ? v : __builtin_bswap64(v);
    }

    // A NUL-terminated string of at most maxBytes bytes (NUL included) from the
    // byte that holds the cursor. On failure `out` holds the reason.
    bool ReadString(std::string& out, uint64_t maxBytes);

    // Writes count bytes from the byte that holds the cursor to the file's
    // stream and moves past them. A write that fails ends the run as every
    // failed write of an output does (OutputFile::Fail).
    bool WriteToFile(OutputFile& file, uint64_t count);
    // The same as WriteToFile, but a reader of a file sends the bytes from its
    // descriptor to the output's file without touching its mapping, which
    // would bring every page of them into this process only to be copied
    // once. The stream is flushed first and stands after the bytes then.
    bool CopyToFile(OutputFile& file, uint64_t count);

    // Whether the file has changed under the reader since it was mapped in a
    // way that makes what was read of it no longer to be trusted: it is
    // shorter now than it was (a read of the mapping past its new end gave
    // zeros, or the file says so), it was written over, or its name no
    // longer leads to it (another file put in its place, or none). A file
    // that grew is not changed: its mapped part is still there as it was.
    // A write over it moves its modification time, but so does an append:
    // a time that moved while the file did not grow since the last look is
    // a write over it. False for a reader of memory.
    bool InputChanged() const;
    // Ends the run when InputChanged(): the message that the input changed,
    // status -1.
    void CheckInput() const;
    // Ends the run when a read of any reader's mapping, in this process,
    // found its file cut short or failed: for the end of an analysis of
    // many files.
    static void CheckInputs();
    // "Input file changed during the analysis: " and the name on standard
    // error; the run ends with status -1.
    [[noreturn]] static void InputChangedFailure(const std::string& path);
    // After a read that came short of bytes the file held when it was
    // opened: a read that failed where the system gave a reason (`error`
    // not 0), else the file changed.
    [[noreturn]] static void ShortReadFailure(const std::string& path, int error);
    // "Failure to read input file ", the name, ": " and the system's reason
    // for `error` on standard error; the run ends with status -1. A read of
    // an input that fails (an input/output error of the disk or the file
    // server) is no part of the file that could be reported on.
    [[noreturn]] static void InputReadFailure(const std::string& path, int error);
    // As InputReadFailure, where an open of the input `path` failed for
    // want of a descriptor, as `reason` (given by the opens of
    // core/RegularFile.h) says: a want of the run's, never a fault of the
    // file, which no finding may stand for.
    static void CheckOpenFailure(const std::string& path, const std::string& reason);
    // For code called back by a library through which the run cannot be
    // ended (a font's reads): notes the first failed read of an input, or of
    // an output that the run reads back when `output` (a document it wrote),
    // for CheckReadFailures to end the run once the library has returned.
    static void NoteReadFailure(const std::string& path, int error, bool output = false);
    static void CheckReadFailures();

    // Process-wide failure counts of the partial-read family, for diagnostics.
    static int PartialFailures() { return s_PartialFailures; }
    static int PartialByteFailures() { return s_PartialByteFailures; }
    static int PartialShortFailures() { return s_PartialShortFailures; }
    static int PartialLongFailures() { return s_PartialLongFailures; }

    static const uint8_t LOW_BITMASK[9];
    static const uint8_t HIGH_BITMASK[9];

private:
    uint64_t BitSize() const { return m_BufferSize << 3; }
    // Whether n bits from the cursor lie within the bytes visible now.
    bool Fits(uint64_t nBits) const
    {
        const uint64_t visibleBits = m_Visible << 3;
        return m_BitPosition <= visibleBits && nBits <= visibleBits - m_BitPosition;
    }
    // Whether they lie within the data, visible or not.
    bool FitsInData(uint64_t nBits) const { return m_BitPosition <= BitSize() && nBits <= BitSize() - m_BitPosition; }
    // Makes the data's first `end` bytes (at most all of it) visible,
    // waiting for the digest to read them; whether they are.
    bool Reveal(uint64_t end) const;
    // Makes the data's bytes [start, end) readable: visible, or lent by the
    // digest where an AheadOfDigest allows, else waited for as Reveal does;
    // whether they are. The caller has checked that they lie in the data.
    bool RevealRange(uint64_t start, uint64_t end) const;
    // Whether the bytes [start, end) may be read now, without a wait.
    bool Readable(uint64_t start, uint64_t end) const
    {
        return end <= m_Visible || (s_AheadOfDigest && start >= m_LentStart && end <= m_LentEnd);
    }
    // RevealRange for n bits from the cursor, which lie in the data.
    bool RevealFits(uint64_t nBits) const;
    const uint8_t* GetBufferSlow(uint64_t offset, uint64_t length) const;
    uint64_t ReadFixedSlow(unsigned n);
    // Ends the run after a read of the mapping found the file cut short
    // or failed; nothing when none did.
    void CheckMappingFault() const;
    // ShortReadFailure, or for an output the failure to read it back.
    [[noreturn]] static void ShortReadFailure(const std::string& path, int error, bool output);
    // A read of the mapping faults where the file ends before it, and where
    // the system could not read the file: a fault of a file as long as it
    // was mapped is a read that failed, not a change.
    bool AsLongAsMapped() const;

    // n in 1..64 bits at bit position pos; the caller has checked the bounds.
    uint64_t PeekUnchecked(uint64_t pos, unsigned n) const
    {
        return PeekBitsUnchecked(m_Buffer, m_BufferSize, pos, n);
    }

    uint64_t ReadFixed(unsigned n)
    {
        if (Fits(n)) {
            const uint64_t value = PeekUnchecked(m_BitPosition, n);
            m_BitPosition += n;
            return value;
        }
        return ReadFixedSlow(n);
    }

    // Maps `length` bytes of the open file from `offset`, or says why not.
    void MapOpenFile(uint64_t offset, uint64_t length);
    // Takes the caller's descriptor of a regular file; the file's size, or
    // -1 with the reason.
    int64_t TakeOpenFile(int descriptor);
    void ReportOverrun(uint64_t nBits) const;
    // Whether count bytes lie from the byte that holds the cursor; says so on
    // standard error when they do not.
    bool CopyFits(uint64_t count) const;
    // Ends the run after a copy of `count` bytes from data byte `start`
    // to `file` that failed with `error`: the input changed when it did, a
    // read of it failed when one does, else the write of `file` failed.
    [[noreturn]] void CopyFailure(OutputFile& file, int error, uint64_t start, uint64_t count) const;
    void ReleasePendingPages() const;
    uint64_t ReadPartialSlow(int n);
    uint64_t PartialLimitFailure(const char* function, int n, int limit, int& counter, int exitStatus);

    const uint8_t* m_Buffer = nullptr;
    uint64_t m_BufferSize = 0;
    // The data's first bytes that may be read now: all of them, or, while
    // a digest is being taken, those it has read.
    mutable uint64_t m_Visible = 0;
    // The bytes the digest lent last, past those it has read.
    mutable uint64_t m_LentStart = 0;
    mutable uint64_t m_LentEnd = 0;
    std::unique_ptr<InputDigest> m_Digest;
    uint64_t m_BitPosition = 0;
    uint64_t m_MappedLength = 0;
    uint64_t m_MapOffset = 0;
    // Bytes of the mapping before the data: a mapping starts on a page, a
    // range need not.
    uint64_t m_MapSlack = 0;
    uint64_t m_FileSize = 0;
    // The gathered range that ReleasePages has yet to give back.
    mutable uint64_t m_ReleaseStart = 0;
    mutable uint64_t m_ReleaseEnd = 0;
    mutable uint64_t m_ReleasedBytes = 0;
    std::string m_Path;
    std::string m_FilePath;
    std::string m_OpenFailure;
    int m_FileDescriptor = -1;
    // The size of the file when it was mapped, and the mapping's handle in
    // the table that the handler of SIGBUS reads.
    uint64_t m_MappedFileSize = 0;
    int m_MappingHandle = -1;
    // The file's identity, and whether m_Path led to it when it was mapped
    // (a member of an archive is known by a name of its own).
    uint64_t m_Device = 0;
    uint64_t m_Inode = 0;
    bool m_NamedByPath = false;
    bool m_Output = false;
    // Its size and modification time at the last look, which an append moves on.
    mutable uint64_t m_SeenFileSize = 0;
    mutable int64_t m_SeenModifiedSeconds = 0;
    mutable int64_t m_SeenModifiedNanoseconds = 0;

    static bool s_AheadOfDigest;
    static int s_PartialFailures;
    static int s_PartialByteFailures;
    static int s_PartialShortFailures;
    static int s_PartialLongFailures;
};
