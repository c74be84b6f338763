#pragma once

#include <xercesc/framework/LocalFileInputSource.hpp>

// A document read from a file the caller has open already, named as the
// local file at its path would be (so its findings read the same): the file
// parsed is the one the caller opened and checked, not whatever the path
// names by the time the parser gets to it. Each stream made reads the whole
// file from its start; the descriptor stays the caller's and must stay open
// while the source is in use.
class DescriptorInputSource : public xercesc::LocalFileInputSource {
public:
    DescriptorInputSource(const XMLCh* path, int descriptor);

    xercesc::BinInputStream* makeStream() const override;

private:
    int m_Descriptor;
};
