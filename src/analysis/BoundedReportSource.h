#pragma once

#include <string>

#include "analysis/ReportMarkupBounds.h"
#include "xml/DescriptorInputSource.h"

// A report read through the descriptor the caller opened, as
// DescriptorInputSource reads it, in the encoding chosen for it (the parser
// reads it in no other), and handed to the parser only as far as its markup
// keeps within `bounds`. The bounds must outlive the source and the streams
// it makes; each stream starts them again.
class BoundedReportSource : public DescriptorInputSource {
public:
    BoundedReportSource(const XMLCh* path, int descriptor, const std::string& name,
                        const ReportMarkupBounds::Encoding& encoding, ReportMarkupBounds& bounds);

    xercesc::BinInputStream* makeStream() const override;

private:
    ReportMarkupBounds& m_Bounds;
};
