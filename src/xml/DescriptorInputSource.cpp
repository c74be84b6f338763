#include "xml/DescriptorInputSource.h"

#include <xercesc/util/BinInputStream.hpp>

#include <unistd.h>

#include <cerrno>

using namespace xercesc;

namespace {

// Positioned reads, so that the descriptor's own offset is never moved and
// each stream starts at the beginning of the file.
class DescriptorStream : public BinInputStream {
public:
    explicit DescriptorStream(int descriptor) : m_Descriptor(descriptor) {}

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
    XMLFilePos m_Position = 0;
};

}  // namespace

DescriptorInputSource::DescriptorInputSource(const XMLCh* path, int descriptor)
    : LocalFileInputSource(path), m_Descriptor(descriptor)
{
}

BinInputStream* DescriptorInputSource::makeStream() const
{
    return new DescriptorStream(m_Descriptor);
}
