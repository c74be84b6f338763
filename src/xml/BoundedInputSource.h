#pragma once

#include <functional>
#include <string>

#include "xml/DescriptorInputSource.h"
#include "xml/MarkupBounds.h"

// A document read as DescriptorInputSource reads it, in the encoding chosen
// for it (the parser reads it in no other), and handed to the parser only as
// far as its markup keeps within `bounds`. The bounds must outlive the source
// and the streams it makes; each stream starts them again. `stopped`, where
// given, is called as the parser is told that the document ends at a bound:
// what the parser says from then on is of the end it was given, not of the
// document.
class BoundedInputSource : public DescriptorInputSource {
public:
    BoundedInputSource(const XMLCh* path, int descriptor, const std::string& name,
                       const MarkupBounds::Encoding& encoding, MarkupBounds& bounds,
                       std::function<void()> stopped = nullptr);
    BoundedInputSource(const XMLCh* path, const std::string& file, const MarkupBounds::Encoding& encoding,
                       MarkupBounds& bounds, std::function<void()> stopped = nullptr);
    BoundedInputSource(const XMLCh* path, const uint8_t* bytes, uint64_t size, const MarkupBounds::Encoding& encoding,
                       MarkupBounds& bounds, std::function<void()> stopped = nullptr);

    xercesc::BinInputStream* makeStream() const override;

private:
    void SetEncoding(const MarkupBounds::Encoding& encoding);

    MarkupBounds& m_Bounds;
    std::function<void()> m_Stopped;
};
