#include "sampledesc/SampleAuxiliaryInformationSizesBox.h"

#include <cstdio>

#include "core/BitReader.h"
#include "sampledesc/SampleEncryptionBox.h"

namespace {

const uint32_t SAIZ = fourCC('s', 'a', 'i', 'z');
const uint32_t BOX_SOURCE = fourCC('B', 'O', 'X', ' ');

}  // namespace

bool SampleAuxiliaryInformationSizesBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    if (!ParseAuxiliaryInformationType(SAIZ, "[saiz] box version is %d, expected 0"))
        return true;

    if (!FixedFieldsFit(1 + 4))
        return true;
    m_DefaultSampleInfoSize = m_BitReader->ReadByte();
    m_SampleCount = m_BitReader->ReadLong();
    SetProp(Property("default_sample_info_size", m_DefaultSampleInfoSize, "%llu"));
    SetProp(Property("sample_count", m_SampleCount, "%llu"));

    // Sizes that would lie past the end of the box are counted, not read.
    uint64_t missing = 0;
    if (m_DefaultSampleInfoSize == 0) {
        const uint64_t left = BytesLeftInBox();
        const uint64_t present = m_SampleCount < left ? m_SampleCount : left;
        missing = m_SampleCount - present;
        const uint64_t sizesOffset = m_BitReader->BytePosition();
        m_SampleInfoSizes.reserve(present);
        for (uint64_t i = 0; i < present; ++i)
            m_SampleInfoSizes.push_back(m_BitReader->ReadByte());
        // sample_info_size<i>, beside the box's own values, counted as
        // ListTable lists it, without making it: a film's encrypted track
        // has a size for each of its samples.
        m_SizesListed = EntriesListed(present, sizesOffset + ListedEntriesBound());
        m_SizesListed = EntriesWithRoom(
            m_SizesListed,
            [&](int depth, uint64_t i) {
                return MapListing::ValueText(depth, 16 + MapListing::Digits(i),
                                             MapListing::Digits(m_SampleInfoSizes[size_t(i)]));
            },
            [&](uint64_t n) { return sizesOffset + n; });
        SetTable("sample_info_size", Property::ENTRY_VALUES, m_SizesListed);
    }

    const uint64_t end = EndByteOffset();
    const uint64_t reached = m_BitReader->BytePosition() + missing;
    if (reached != end) {
        const bool extra = end > reached;
        AddError(Error(BOX_SOURCE, 4, SEVERITY_ERROR, ByteOffset(),
                       "[saiz] default_sample_info_sizes is %d, found %llu %s bytes of data",
                       int(m_DefaultSampleInfoSize),
                       static_cast<unsigned long long>(extra ? end - reached : reached - end),
                       extra ? "extra" : "too few"));
    }
    MoveToByte(end);
    return true;
}

void SampleAuxiliaryInformationSizesBox::ListTable(const Property& /*table*/, const EntrySink& entry) const
{
    char name[40];
    for (uint64_t i = 0; i < m_SizesListed && i < m_SampleInfoSizes.size(); ++i) {
        std::snprintf(name, sizeof name, "sample_info_size%llu", static_cast<unsigned long long>(i));
        entry(Property(name, m_SampleInfoSizes[i], "%llu"));
    }
}

bool SampleAuxiliaryInformationSizesBox::ParsePass2Cenc()
{
    const SampleEncryptionBox* senc =
        dynamic_cast<const SampleEncryptionBox*>(FirstSiblingOfType(fourCC('s', 'e', 'n', 'c')));
    if (!senc)
        AddError(Error(SAIZ, 6, SEVERITY_ERROR, ByteOffset(), nullptr));
    else if (senc->m_SampleCount != m_SampleCount)
        AddError(Error(SAIZ, 5, SEVERITY_ERROR, ByteOffset(), "[saiz] sampleCount is %u, [senc] sampleCount is %u",
                       m_SampleCount, senc->m_SampleCount));
    return true;
}
