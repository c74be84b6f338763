/*
 * Puts a stream of its own between the parser and the one DescriptorInputSource makes, so that
 * MarkupBounds sees each block before the parser does. makeStream restarts the bounds, and each
 * read then hands on only as many bytes as Pass lets through. The streams of one source share
 * those bounds, so they have to be read one after another, not in turns.
 */
#include "xml/BoundedInputSource.h"

#include <xercesc/util/BinInputStream.hpp>

#include <memory>
#include <string>
#include <utility>

using namespace xercesc;

namespace {

// The bytes of the stream beneath, as far as the bounds let them go on.
class BoundedStream : public BinInputStream {
public:
    // Takes ownership of `stream`, but only refers to `bounds`; the callback is copied.
    BoundedStream(BinInputStream* stream, MarkupBounds& bounds, const std::function<void()>& stopped)
        : m_Stream(stream), m_Bounds(bounds), m_Stopped(stopped)
    {
    }

    XMLFilePos curPos() const override { return m_Position; }

    XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override
    {
        // Taken before Pass can change it, so that the callback runs on the read where the bounds
        // stop and not again on later ones.
        const bool wasStopped = m_Bounds.Stopped();
        // Past a bound nothing more is read.
        const size_t passed = m_Bounds.Pass(toFill, m_Bounds.Refused() ? 0 : m_Stream->readBytes(toFill, maxToRead));
        // Counts what was handed on, not what was read: if 4096 bytes are read and 1000 pass, the
        // position moves by 1000.
        m_Position += passed;
        if (!wasStopped && m_Bounds.Stopped() && m_Stopped)
            m_Stopped();
        return passed;
    }

    const XMLCh* getContentType() const override { return nullptr; }

private:
    std::unique_ptr<BinInputStream> m_Stream;
    MarkupBounds& m_Bounds;
    std::function<void()> m_Stopped;
    XMLFilePos m_Position = 0;
};

}  // namespace

BoundedInputSource::BoundedInputSource(const XMLCh* path, int descriptor, const std::string& name,
                                       const MarkupBounds::Encoding& encoding, MarkupBounds& bounds,
                                       std::function<void()> stopped)
    : DescriptorInputSource(path, descriptor, name), m_Bounds(bounds), m_Stopped(std::move(stopped))
{
    SetEncoding(encoding);
}

BoundedInputSource::BoundedInputSource(const XMLCh* path, const std::string& file,
                                       const MarkupBounds::Encoding& encoding, MarkupBounds& bounds,
                                       std::function<void()> stopped)
    : DescriptorInputSource(path, file), m_Bounds(bounds), m_Stopped(std::move(stopped))
{
    SetEncoding(encoding);
}

BoundedInputSource::BoundedInputSource(const XMLCh* path, const uint8_t* bytes, uint64_t size,
                                       const MarkupBounds::Encoding& encoding, MarkupBounds& bounds,
                                       std::function<void()> stopped)
    : DescriptorInputSource(path, bytes, size), m_Bounds(bounds), m_Stopped(std::move(stopped))
{
    SetEncoding(encoding);
}

void BoundedInputSource::SetEncoding(const MarkupBounds::Encoding& encoding)
{
    // The name is ASCII.
    const std::u16string name16(encoding.m_Name.begin(), encoding.m_Name.end());
    // setEncoding keeps its own copy, so the local string may go.
    setEncoding(name16.c_str());
}

BinInputStream* BoundedInputSource::makeStream() const
{
    // Where no stream can be made, null goes back to the parser and the bounds stay as they were.
    BinInputStream* stream = DescriptorInputSource::makeStream();
    if (stream == nullptr)
        return nullptr;
    // Otherwise a second parse would go on from the state the first one left.
    m_Bounds.Restart();
    return new BoundedStream(stream, m_Bounds, m_Stopped);
}
