#include "sampledesc/ESDBox.h"

#include "core/BitReader.h"
#include "core/Utilities.h"
#include "sampledesc/BaseDescriptor.h"

namespace {

// The types of the audio sample entry class.
constexpr uint32_t AUDIO_SAMPLE_ENTRY_TYPES[] = {
    fourCC('m', 'p', '4', 'a'), fourCC('e', 'n', 'c', 'a'), fourCC('a', 'c', '-', '3'),
    fourCC('e', 'c', '-', '3'), fourCC('m', 'l', 'p', 'a'), fourCC('d', 't', 's', 'c'),
    fourCC('d', 't', 's', 'e'), fourCC('d', 't', 's', 'h'), fourCC('d', 't', 's', 'l'),
};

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
    // Read from the entry's recorded "channel_count", so that this box does
    // not depend on the sample entry's class.
    const Box* entry = dynamic_cast<const Box*>(m_Parent);
    if (!entry)
        return 0;
    bool audio = false;
    for (uint32_t type : AUDIO_SAMPLE_ENTRY_TYPES)
        audio = audio || entry->IsBoxOfType(type);
    const Property& count = entry->Find("channel_count");
    return audio && count.Type() == Property::INTEGER ? uint32_t(count.IntValue()) : 0;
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
