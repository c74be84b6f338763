#include "boxes/MediaDataBox.h"

#include "boxes/MovieFragmentBox.h"
#include "boxes/TrackFragmentRunBox.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "core/ParseReplay.h"

namespace {

const uint32_t MDAT_SOURCE = fourCC('m', 'd', 'a', 't');

}  // namespace

bool MediaDataBox::Parse()
{
    // Taken before the header parse, which makes this box the last one. The
    // box read again has its findings already, and they are all it takes
    // from the box before it.
    Box* preceding = ParseReplay::Active() ? nullptr : FileProperties::GlobalFileProperties().m_LastTopLevelBox;
    if (!Box::Parse())
        return false;
    CheckParent(0, "[mdat] box expects (file) as parent, found [%s]");

    const uint16_t headerSize = HeaderSize();
    const uint64_t dataLength = m_Size > headerSize ? m_Size - headerSize : 0;

    m_PrecedingBox = preceding;
    if (preceding && preceding->IsBoxOfType(fourCC('m', 'o', 'o', 'f'))) {
        m_DataKind = FRAGMENT_DATA;
        // The data must hold at least the samples of the fragment's first run.
        const TrackFragmentRunBox* trun =
            dynamic_cast<const TrackFragmentRunBox*>(preceding->FirstBoxInPath("traf.trun"));
        if (!trun)
            AddError(Error(MDAT_SOURCE, 3, SEVERITY_ERROR, ByteOffset(), nullptr));
        else if (trun->m_TotalSize != 0 && dataLength < trun->m_TotalSize)
            AddError(Error(MDAT_SOURCE, 1, SEVERITY_ERROR, ByteOffset(),
                           "[mdat] data length:%llu, sum of corresponding [trun] sample sizes:%llu",
                           static_cast<unsigned long long>(dataLength),
                           static_cast<unsigned long long>(trun->m_TotalSize)));
        if (!dynamic_cast<MovieFragmentBox*>(preceding))
            AddError(Error(MDAT_SOURCE, 2, SEVERITY_ERROR, ByteOffset(), nullptr));
    }

    SetProp(Property("data_bytes_ignored", dataLength, "%llu"));

    // Only ever forward: a box that declares less than its header is left to
    // the caller's size check.
    if (EndByteOffset() > m_BitReader->BytePosition())
        MoveToByte(EndByteOffset());
    return true;
}
