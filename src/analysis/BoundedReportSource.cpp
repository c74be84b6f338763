/*
 * Feeds Xerces a report through a stream that hands each block read to the shared markup bounds
 * and delivers only as many bytes as they let pass.
 */
#include "analysis/BoundedReportSource.h"

#include <xercesc/util/BinInputStream.hpp>

#include <memory>
#include <string>

using namespace xercesc;

namespace {

// The bytes of the stream beneath, as far as the bounds let them go on.
class BoundedStream : public BinInputStream {
public:
    BoundedStream(BinInputStream* stream, ReportMarkupBounds& bounds) : m_Stream(stream), m_Bounds(bounds) {}

    XMLFilePos curPos() const override { return m_Position; }

    XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override
    {
        // Past a bound nothing more is read.
        const size_t passed = m_Bounds.Pass(toFill, m_Bounds.Refused() ? 0 : m_Stream->readBytes(toFill, maxToRead));
        // Counts what the parser received, not what was read beneath: if 4096 bytes are read and
        // 1000 pass, the position grows by 1000.
        m_Position += passed;
        // Xerces takes 0 as the end of input, so a refusal looks like a short report; only the
        // bounds' Refused() tells them apart.
        return passed;
    }

    const XMLCh* getContentType() const override { return nullptr; }

private:
    std::unique_ptr<BinInputStream> m_Stream;
    ReportMarkupBounds& m_Bounds;
    XMLFilePos m_Position = 0;
};

}  // namespace

BoundedReportSource::BoundedReportSource(const XMLCh* path, int descriptor, const std::string& name,
                                         const ReportMarkupBounds::Encoding& encoding, ReportMarkupBounds& bounds)
    : DescriptorInputSource(path, descriptor, name), m_Bounds(bounds)
{
    // The name is ASCII.
    const std::u16string name16(encoding.m_Name.begin(), encoding.m_Name.end());
    // Xerces copies the string, so the local may go.
    setEncoding(name16.c_str());
}

BinInputStream* BoundedReportSource::makeStream() const
{
    BinInputStream* stream = DescriptorInputSource::makeStream();
    if (stream == nullptr)
        return nullptr;
    // Reached only with a stream to read; a failed open leaves the bounds' earlier state.
    m_Bounds.Restart();
    return new BoundedStream(stream, m_Bounds);
}
