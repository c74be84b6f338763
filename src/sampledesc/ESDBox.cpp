#include "sampledesc/ESDBox.h"

#include "core/BitReader.h"
#include "core/Utilities.h"
#include "sampledesc/AudioSampleEntryBox.h"
#include "sampledesc/BaseDescriptor.h"

namespace {

// The objectTypeIndication values whose streams are AAC access units:
// MPEG-4 Audio, and MPEG-2 AAC Main, LC and SSR.
constexpr uint16_t AAC_OBJECT_TYPES[] = {0x40, 0x66, 0x67, 0x68};

}  // namespace

bool ESDBox::CarriesAac() const
{
    if (m_ObjectTypeIndication == NO_OBJECT_TYPE_INDICATION)
        return true;
    for (uint16_t type : AAC_OBJECT_TYPES) {
        if (type == m_ObjectTypeIndication)
            return true;
    }
    return false;
}

uint32_t ESDBox::SampleEntryChannelCount() const
{
    // The entry's own field, not what it recorded for the maps, which may
    // have left memory for the spool.
    const AudioSampleEntryBox* entry = dynamic_cast<const AudioSampleEntryBox*>(m_Parent);
    return entry ? entry->m_ChannelCount : 0;
}

bool ESDBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    if (!IsBoxParentOfType(fourCC('m', 'p', '4', 'a')) && !IsBoxParentOfType(fourCC('e', 'n', 'c', 'a')))
        AddError(Error(fourCC('F', 'I', 'L', 'E'), 10, SEVERITY_ERROR, ByteOffset(),
                       "[esds] box expects [mp4a] or [enca] as parent, found [%s]",
                       BoxTypeToString(ParentType()).c_str()));
    CheckVersion("[esds] box version is %d, expected 0");

    // A box too short for its version and flags is left to its parent's size check.
    if (m_BitReader->BytePosition() > EndByteOffset())
        return true;
    const std::unique_ptr<BaseDescriptor> descriptor =
        BaseDescriptor::Create(m_BitReader, SampleEntryChannelCount(), this, nullptr);
    if (descriptor) {
        descriptor->Parse();
        if (!descriptor->TagOfType(0x03))
            AddError(Error(fourCC('e', 'd', 's', 'd'), 1, SEVERITY_ERROR, NO_OFFSET, nullptr));
        SetProp(Property(descriptor->Name().c_str(), descriptor->Properties()));
        AbsorbErrors(descriptor.get());
    } else if (BytesLeftInBox() == 0) {
        // A box without any descriptor holds no ES descriptor either.
        AddError(Error(fourCC('e', 'd', 's', 'd'), 1, SEVERITY_ERROR, NO_OFFSET, nullptr));
    }
    BaseDescriptor::MoveToEndOfBox(*this);
    return true;
}
