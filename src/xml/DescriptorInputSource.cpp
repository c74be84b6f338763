#include "xml/DescriptorInputSource.h"

#include <xercesc/util/BinInputStream.hpp>

#include <unistd.h>

#include <cerrno>

#include "core/BitReader.h"
#include "core/RegularFile.h"

using namespace xercesc;

namespace {

// Positioned reads, so that the descriptor's own offset is never moved and
// each stream starts at the beginning of the file.
class DescriptorStream : public BinInputStream {
public:
    DescriptorStream(int descriptor, bool owned, const std::string& name)
        : m_Descriptor(descriptor), m_Owned(owned), m_Name(name)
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
        for (;;) {
            const ssize_t got = ::pread(m_Descriptor, toFill, maxToRead, off_t(m_Position));
            if (got < 0 && errno == EINTR)
                continue;
            // The library cannot be unwound from here: it is told that the
            // document ends, and the failure ends the run once it returns.
            if (got < 0)
                BitReader::NoteReadFailure(m_Name, errno);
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

BinInputStream* DescriptorInputSource::makeStream() const
{
    if (m_Descriptor >= 0)
        return new DescriptorStream(m_Descriptor, false, m_File);
    std::string reason;
    const int file = OpenRegularFile(m_File, reason);
    if (file < 0)
        return nullptr;
    return new DescriptorStream(file, true, m_File);
}
