#include "xml/DescriptorInputSource.h"

#include <xercesc/util/BinInputStream.hpp>

#include <unistd.h>

#include <cerrno>

#include "core/RegularFile.h"

using namespace xercesc;

namespace {

// Positioned reads, so that the descriptor's own offset is never moved and
// each stream starts at the beginning of the file.
class DescriptorStream : public BinInputStream {
public:
    DescriptorStream(int descriptor, bool owned) : m_Descriptor(descriptor), m_Owned(owned) {}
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
            // A failed read ends the document where it is; the parser reports
            // what is missing.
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
    XMLFilePos m_Position = 0;
};

}  // namespace

DescriptorInputSource::DescriptorInputSource(const XMLCh* path, int descriptor)
    : LocalFileInputSource(path), m_Descriptor(descriptor)
{
}

DescriptorInputSource::DescriptorInputSource(const XMLCh* path, const std::string& file)
    : LocalFileInputSource(path), m_File(file)
{
}

BinInputStream* DescriptorInputSource::makeStream() const
{
    if (m_Descriptor >= 0)
        return new DescriptorStream(m_Descriptor, false);
    std::string reason;
    const int file = OpenRegularFile(m_File, reason);
    if (file < 0)
        return nullptr;
    return new DescriptorStream(file, true);
}
