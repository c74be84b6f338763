#include "sampledesc/DecoderSpecificInfo.h"

#include "core/BitReader.h"
#include "core/Utilities.h"
#include "sampledesc/AudioSpecificInfo.h"

DecoderSpecificInfo::DecoderSpecificInfo(BitReader* reader, BaseDescriptor* parent, Box* ownerBox,
                                         uint32_t channelCount, const Box* holdingBox)
    : BaseDescriptor(reader, "DecSpecificInfoTag", parent, ownerBox, channelCount, holdingBox)
{
}

bool DecoderSpecificInfo::Parse()
{
    BaseDescriptor::Parse();
    CheckTag(0x05, "expected=0x%x[DecSpecificInfoTag]");

    // Read as an AudioSpecificConfig whatever object type the decoder
    // configuration names; the configuration lives only for this parse.
    {
        AudioSpecificInfo config(m_BitReader, this, m_OwnerBox, m_ChannelCount);
        config.Parse();
        AbsorbErrors(&config);
        SetProp(Property("AudioSpecificInfo", config.Properties()));
    }

    // Bytes after the configuration (a backward-compatible SBR extension, for
    // instance) are stepped over here.
    CheckContentEnd(fourCC('d', 's', 'd', 's'), 20);
    return true;
}
