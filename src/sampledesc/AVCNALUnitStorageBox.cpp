#include "sampledesc/AVCNALUnitStorageBox.h"

#include "core/BitReader.h"
#include "sampledesc/AVCConfigurationBox.h"
#include "video/AVCDecoderConfigurationRecord.h"

bool AVCNALUnitStorageBox::Parse()
{
    if (!Box::Parse())
        return false;
    CheckParent(fourCC('t', 'r', 'a', 'f'), "[avcn] box expects [traf] as parent, found [%s]");

    AVCConfigurationBox::ParseRecord(*this, m_BitReader);
    // The record never reads past the box, so it can only stop short of it.
    uint64_t backtracked = 0;
    const uint64_t skipped = AVCConfigurationBox::MoveToEnd(*this, m_BitReader, backtracked);
    if (skipped)
        AddError(Error(fourCC('a', 'v', 'c', 'n'), 1, SEVERITY_ERROR, ByteOffset(), " bytes skipped %llu",
                       static_cast<unsigned long long>(skipped)));
    return true;
}
