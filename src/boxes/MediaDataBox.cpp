#include "boxes/MediaDataBox.h"

#include "boxes/MovieFragmentBox.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"

namespace {

const uint32_t MDAT_SOURCE = fourCC('m', 'd', 'a', 't');

}  // namespace

bool MediaDataBox::Parse()
{
    // Taken before the header parse, which makes this box the last one.
    Box* preceding = FileProperties::GlobalFileProperties().m_LastTopLevelBox;
    if (!Box::Parse())
        return false;
    CheckParent(0, "[mdat] box expects (file) as parent, found [%s]");

    m_PrecedingBox = preceding;
    if (preceding && preceding->IsBoxOfType(fourCC('m', 'o', 'o', 'f'))) {
        m_DataKind = FRAGMENT_DATA;
        // TODO: compare the data length with the sum of the sample sizes of the
        // fragment's first track run ('mdat' 1), and report a fragment without
        // one ('mdat' 3), once track runs are parsed into their own class.
        if (!dynamic_cast<MovieFragmentBox*>(preceding))
            AddError(Error(MDAT_SOURCE, 2, SEVERITY_ERROR, ByteOffset(), nullptr));
    }

    const uint16_t headerSize = HeaderSize();
    const uint64_t dataLength = m_Size > headerSize ? m_Size - headerSize : 0;
    SetProp(Property("data_bytes_ignored", dataLength, "%llu"));

    // Only ever forward: a box that declares less than its header is left to
    // the caller's size check.
    if (EndByteOffset() > m_BitReader->BytePosition())
        MoveToByte(EndByteOffset());
    return true;
}
