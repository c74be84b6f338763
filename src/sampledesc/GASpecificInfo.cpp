/*
 * Reads three one-bit flags, each expected to be 0, and then, for channel configuration 0, a
 * program config element from the same bit reader. The flags are driven by a table that ties each
 * field to its property, finding number and member.
 */
#include "sampledesc/GASpecificInfo.h"

#include "core/BitReader.h"
#include "core/Utilities.h"
#include "sampledesc/AudioSpecificInfo.h"
#include "sampledesc/ProgramConfigElement.h"

namespace {

const uint32_t DSDS_SOURCE = fourCC('d', 's', 'd', 's');

}  // namespace

// The start position is captured before anything is read. The parent's holding box bounds the
// reads; the owner box does so only without a parent.
GASpecificInfo::GASpecificInfo(BitReader* reader, uint8_t channelConfiguration, AudioSpecificInfo* parent,
                               Box* ownerBox)
    : Parsable(reader, "GASpecificInfo", parent), m_StartBitPosition(reader->BitPosition()),
      m_ChannelConfiguration(channelConfiguration), m_OwnerBox(ownerBox),
      m_Fields(reader, parent ? parent->HoldingBox() : ownerBox, this)
{
}

bool GASpecificInfo::Parse()
{
    SetProp(Property("offset", m_StartBitPosition / 8, "%llu"));
    struct Flag {
        const char* m_Field;
        const char* m_Property;
        unsigned m_Id;
        uint8_t GASpecificInfo::*m_Member;
    };
    // The coreCoderDelay that dependsOnCoreCoder announces is not read.
    static constexpr Flag FLAGS[] = {
        {"frameLengthFlag", "frame_length", 3, &GASpecificInfo::m_FrameLengthFlag},
        {"dependsOnCoreCoder", "depends_on_core", 4, &GASpecificInfo::m_DependsOnCoreCoder},
        {"extensionFlag", "extension_flag", 5, &GASpecificInfo::m_ExtensionFlag},
    };
    for (const Flag& f : FLAGS) {
        this->*f.m_Member = uint8_t(m_Fields.Read(1, f.m_Field));
        SetProp(Property(f.m_Property, this->*f.m_Member, "%llu"));
        // A flag that did not fit is recorded as 0, and the return keeps the program config
        // element from being tried at the end of the box.
        if (m_Fields.Truncated())
            return true;
        if (this->*f.m_Member != 0)
            AddError(Error(DSDS_SOURCE, f.m_Id, SEVERITY_ERROR, m_BitReader->BytePosition(), nullptr));
    }
    if (m_ChannelConfiguration == 0) {
        ProgramConfigElement element(m_BitReader, this, m_OwnerBox);
        element.Parse();
        // The element is local, so its findings and properties are taken over before it goes out
        // of scope.
        AbsorbErrors(&element);
        SetProp(Property("ProgramConfigElem", element.Properties()));
    }
    return true;
}
