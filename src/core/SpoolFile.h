#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// A file of the data directory that has no name from the start or loses it
// at once: what a spool writes and reads back is gone with the process,
// whatever way that ends. A file system that makes no unnamed files (NFS,
// CIFS, many FUSE file systems) gets a hidden file of this process's own,
// created new and removed as soon as it is open, so that the analysis, and
// what it finds, is the same on every file system. -1 with errno set when
// the directory takes no file at all.
int OpenUnnamedFile(const std::string& directory);

// The end of a run whose spool could not be made, written or read back:
// the maps and the report would be made from what is not all there. Each
// prints the words of an output file's failure for `name` (an errno value
// of 0 when none is known) and ends the run with status -1.
[[noreturn]] void SpoolCreateFailure(const std::string& name, int error);
[[noreturn]] void SpoolWriteFailure(const std::string& name, int error);
[[noreturn]] void SpoolReadFailure(const std::string& name, int error);

// An unnamed file in the data directory that the analysis writes into as it
// goes and reads back in order later: what a long file would otherwise keep
// in memory from its box pass to its maps and report.
class SpoolFile {
public:
    // `name` stands for the file in messages. A directory that takes no
    // file ends the run.
    SpoolFile(const std::string& directory, const std::string& name);
    ~SpoolFile();
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;

    const std::string& Name() const { return m_Name; }
    // The buffered stream that appends to the file, for writers of text.
    FILE* Stream() const { return m_Stream; }
    // Where the next byte written goes.
    uint64_t End() const;
    // Appends a record: its length, then its bytes.
    void AppendRecord(const std::string& record);
    // Hands everything written so far to the file. A write that has failed
    // since the file was made, through Stream() or here, ends the run with
    // the system's reason for the first that failed.
    void Flush();
    int Descriptor() const { return m_Descriptor; }

    // Gives the disk that the bytes from `from` to `end` take back to the
    // file system: they were read for the last time. A file whose every
    // range is read once, in order (the spooled lines of the box maps, the first
    // readings of the boxes that left memory), holds no more than what is
    // still to be read, and the maps it serves do not stand on the disk
    // twice. The bytes given back read as zeros, where a file system frees
    // ranges of a file (ext4, XFS, Btrfs, tmpfs, NFS 4.2); elsewhere they
    // stay as they are. Ranges are given back in the order of the file: one
    // that starts before where the last ended is not read again.
    void Release(uint64_t from, uint64_t end);
    uint64_t Released() const { return m_ReleasedUpTo; }
    // Writes `count` bytes at `offset`, past the stream, for a file written
    // in slots: false when the write fails, with errno set.
    bool WriteAt(const void* bytes, size_t count, uint64_t offset);
    // What the file holds: the bytes written and not given back.
    uint64_t Held() const { return m_Size - m_ReleasedBytes; }

    // What the spool files of the process hold together (the property
    // spool's among them): the disk a run holds beside its outputs.
    static uint64_t HeldInAll();
    // Counts `bytes` more held by a spool file (fewer where negative).
    static void CountHeld(int64_t bytes);

private:
    // The stream's writes: the writers of text know nothing of a failure,
    // which shows in the stream's state only, long after errno has moved
    // on; its reason is kept here when it happens.
    static ssize_t WriteStream(void* cookie, const char* bytes, size_t count);
    static int SeekStream(void* cookie, off64_t* offset, int whence);

    std::string m_Name;
    int m_Descriptor = -1;
    FILE* m_Stream = nullptr;
    std::unique_ptr<char[]> m_Buffer;
    // Where the stream's next write goes.
    uint64_t m_Written = 0;
    // The errno value of the first write that failed; 0 while none has.
    int m_WriteError = 0;
    // The end of what was written, and of all that was given back.
    uint64_t m_Size = 0;
    uint64_t m_ReleasedUpTo = 0;
    uint64_t m_ReleasedBytes = 0;
    // Counts what the file holds after a write that ended at `end`.
    void Grown(uint64_t end);
};

// Reads a range of a spool file in order: record by record as AppendRecord
// wrote them, or as text copied to a stream. The range is all there, since
// it was written: a read that fails or comes short ends the run.
class SpoolReader {
public:
    // The file is flushed first, so that the range is all in it; a write
    // that failed ends the run. A reader that `releases` gives back what it
    // has read as it goes (SpoolFile::Release): the range is read for the
    // last time.
    SpoolReader(SpoolFile& file, uint64_t from, uint64_t to, bool releases = false);
    ~SpoolReader();
    SpoolReader(const SpoolReader&) = delete;
    SpoolReader& operator=(const SpoolReader&) = delete;

    // Whether the whole range has been read.
    bool AtEnd() const { return m_Used == m_Buffer.size() && m_At == m_End; }

    // The next record; false at the end of the range.
    bool NextRecord(std::string& record);
    // The next `size` bytes.
    void Next(void* out, size_t size);
    // The next number, as SpoolText writes one.
    uint64_t NextNumber();
    // Copies the rest of the range to `out`; false when a write to `out`
    // fails (the stream keeps its error).
    bool CopyTo(FILE* out);
    // Ends the run: the spool does not give back what was written to it
    // (`error` an errno value, 0 when the bytes read are not what they
    // should be).
    [[noreturn]] void Failure(int error) const;

private:
    // At least `size` bytes from m_Used on in the buffer, or the run ends.
    void Fill(size_t size);
    // Where the next byte to be taken from the buffer lies in the file.
    uint64_t Taken() const { return m_At - (m_Buffer.size() - m_Used); }

    SpoolFile& m_File;
    const std::string& m_Name;
    int m_Descriptor;
    bool m_Releases;
    uint64_t m_From;  // the start of the range
    uint64_t m_At;    // the file position of the end of the buffer
    uint64_t m_End;   // the end of the range
    std::string m_Buffer;
    size_t m_Used = 0;
};
