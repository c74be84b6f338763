#include "xml/DescriptorInputSource.h"

#include <xercesc/util/BinInputStream.hpp>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/BitReader.h"
#include "core/RegularFile.h"

using namespace xercesc;

namespace {

// Positioned reads, so that the descriptor's own offset is never moved and
// each stream starts at the beginning of the file; or copies from the bytes
// held in memory, where they are given instead of a descriptor.
class DescriptorStream : public BinInputStream {
public:
    DescriptorStream(int descriptor, bool owned, const std::string& name, bool output, uint64_t leftOutBegin = 0,
                     uint64_t leftOutEnd = 0)
        : m_Descriptor(descriptor), m_Owned(owned), m_Name(name), m_Output(output), m_LeftOutBegin(leftOutBegin),
          m_LeftOutEnd(leftOutEnd)
    {
    }
    DescriptorStream(const uint8_t* bytes, uint64_t size, uint64_t leftOutBegin, uint64_t leftOutEnd)
        : m_Descriptor(-1), m_Owned(false), m_Held(true), m_Bytes(bytes), m_Size(size),
          m_LeftOutBegin(leftOutBegin), m_LeftOutEnd(leftOutEnd)
    {
    }
    ~DescriptorStream() override
    {
        if (m_Owned)
            ::close(m_Descriptor);
    }
    DescriptorStream(const DescriptorStream&) = delete;
    DescriptorStream& operator=(const DescriptorStream&) = delete;

    XMLFilePos curPos() const override { return m_Position; }

    XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override
    {
        if (m_Position == m_LeftOutBegin)
            m_Position = m_LeftOutEnd;
        // A read stops where the part left out begins.
        XMLSize_t wanted = maxToRead;
        if (m_Position < m_LeftOutBegin)
            wanted = XMLSize_t(std::min<uint64_t>(maxToRead, m_LeftOutBegin - m_Position));
        if (m_Held) {
            const XMLSize_t got =
                m_Position < m_Size ? XMLSize_t(std::min<uint64_t>(wanted, m_Size - m_Position)) : 0;
            if (got != 0)
                std::memcpy(toFill, m_Bytes + m_Position, got);
            m_Position += got;
            return got;
        }
        for (;;) {
            const ssize_t got = ::pread(m_Descriptor, toFill, wanted, off_t(m_Position));
            if (got < 0 && errno == EINTR)
                continue;
            // The library cannot be unwound from here: it is told that the
            // document ends, and the failure ends the run once it returns.
            if (got < 0)
                BitReader::NoteReadFailure(m_Name, errno, m_Output);
            if (got <= 0)
                return 0;
            m_Position += XMLFilePos(got);
            return XMLSize_t(got);
        }
    }

    const XMLCh* getContentType() const override { return nullptr; }

private:
    int m_Descriptor;
    bool m_Owned;
    std::string m_Name;
    bool m_Output = false;
    bool m_Held = false;
    const uint8_t* m_Bytes = nullptr;
    uint64_t m_Size = 0;
    uint64_t m_LeftOutBegin;
    uint64_t m_LeftOutEnd;
    XMLFilePos m_Position = 0;
};

}  // namespace

DescriptorInputSource::DescriptorInputSource(const XMLCh* path, int descriptor, const std::string& name)
    : LocalFileInputSource(path), m_Descriptor(descriptor), m_File(name)
{
}

DescriptorInputSource::DescriptorInputSource(const XMLCh* path, const std::string& file)
    : LocalFileInputSource(path), m_File(file)
{
}

DescriptorInputSource::DescriptorInputSource(const XMLCh* path, const uint8_t* bytes, uint64_t size)
    : LocalFileInputSource(path), m_Held(true), m_Bytes(bytes), m_Size(size)
{
}

void DescriptorInputSource::LeaveOut(uint64_t begin, uint64_t end)
{
    m_LeftOutBegin = begin;
    m_LeftOutEnd = end < begin ? begin : end;
}

BinInputStream* DescriptorInputSource::makeStream() const
{
    if (m_Held)
        return new DescriptorStream(m_Bytes, m_Size, m_LeftOutBegin, m_LeftOutEnd);
    if (m_Descriptor >= 0)
        return new DescriptorStream(m_Descriptor, false, m_File, m_Output, m_LeftOutBegin, m_LeftOutEnd);
    std::string reason;
    const int file = OpenRegularFile(m_File, reason);
    if (file < 0) {
        // No descriptor left is no fault of the file: the run fails once the
        // parser has returned.
        if (const int error = DescriptorsRanOutIn(reason))
            BitReader::NoteReadFailure(m_File, error);
        return nullptr;
    }
    return new DescriptorStream(file, true, m_File, m_Output, m_LeftOutBegin, m_LeftOutEnd);
}
