#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// An unnamed file in the data directory that the analysis writes into as it
// goes and reads back in order later: what a long file would otherwise keep
// in memory from its box pass to its maps and report. It is gone with the
// process, whatever way that ends.
class SpoolFile {
public:
    // Without a file (a file system that cannot make an unnamed one), the
    // spool is not open and its user keeps things in memory as before.
    explicit SpoolFile(const std::string& directory);
    ~SpoolFile();
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;

    bool IsOpen() const { return m_Stream != nullptr; }
    // The buffered stream that appends to the file, for writers of text.
    FILE* Stream() const { return m_Stream; }
    // Where the next byte written goes.
    uint64_t End() const;
    // Appends a record: its length, then its bytes.
    void AppendRecord(const std::string& record);
    // Hands everything written so far to the file; false when any write
    // since the file was made has failed.
    bool Flush();
    int Descriptor() const { return m_Descriptor; }

private:
    int m_Descriptor = -1;
    FILE* m_Stream = nullptr;
    std::unique_ptr<char[]> m_Buffer;
};

// Reads a range of a spool file in order: record by record as AppendRecord
// wrote them, or as text copied to a stream.
class SpoolReader {
public:
    // The file is flushed first, so that the range is all in it.
    SpoolReader(SpoolFile& file, uint64_t from, uint64_t to);

    // The next record; false at the end of the range or when the file does
    // not hold what it should.
    bool NextRecord(std::string& record);
    // The next `size` bytes.
    bool Next(void* out, size_t size);
    // Copies the rest of the range to `out`.
    bool CopyTo(FILE* out);

private:
    // At least `size` bytes from m_Used on in the buffer, when the range has them.
    bool Fill(size_t size);

    int m_Descriptor;
    bool m_Flushed;
    uint64_t m_At;   // the file position of the end of the buffer
    uint64_t m_End;  // the end of the range
    std::string m_Buffer;
    size_t m_Used = 0;
};
