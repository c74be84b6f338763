#include "boxes/ProgressiveDownloadInfoBox.h"

#include <algorithm>
#include <string>

#include "core/BitReader.h"

namespace {

const uint32_t PDIN_SOURCE = fourCC('p', 'd', 'i', 'n');

}  // namespace

bool ProgressiveDownloadInfoBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(0, "[pdin] box expects (file) as parent, found [%s]");
    CheckVersion("[pdin] box version is %d, expected 0");

    // The payload after version and flags; nothing when the box declares less
    // than that (the caller reports the header read past its end).
    const uint64_t fixed = uint64_t(HeaderSize()) + 4;
    const uint64_t payload = m_Size > fixed ? m_Size - fixed : 0;
    if (payload % 8 != 0) {
        AddError(Error(PDIN_SOURCE, 1, SEVERITY_ERROR, ByteOffset(), "Box size (post-header) is %llu",
                       static_cast<unsigned long long>(payload)));
        MoveToByte(std::max(EndByteOffset(), m_BitReader->BytePosition()));
        return true;
    }

    // Pairs past the end of the data are not there to read; the caller
    // reports the box as running past the end of the file.
    const uint64_t position = m_BitReader->BytePosition();
    const uint64_t dataEnd = m_BitReader->BufferSize();
    const uint64_t available = dataEnd > position ? dataEnd - position : 0;
    const uint64_t pairs = std::min(payload, available) / 8;
    m_PairsOffset = position;
    // rate<i> and initial_delay<i>, beside the box's own values: a pair is
    // an entry.
    m_PairsListed = EntriesListed(pairs, pairs > ListedEntriesBound() ? position + ListedEntriesBound() * 8 : 0);
    BoundedBitReader values = BytesFrom(position);
    m_PairsListed = EntriesWithRoom(
        m_PairsListed,
        [&](int depth, uint64_t i) {
            const uint64_t index = MapListing::Digits(i);
            const uint64_t rate = MapListing::Digits(values.Read(32));
            return MapListing::ValueText(depth, 4 + index, rate) +
                   MapListing::ValueText(depth, 13 + index, MapListing::Digits(values.Read(32)));
        },
        [&](uint64_t n) { return position + n * 8; });
    SetTable("rate", Property::ENTRY_VALUES, m_PairsListed);
    m_BitReader->SetBitPosition((position + pairs * 8) * 8);
    return true;
}

void ProgressiveDownloadInfoBox::ListTable(const Property& /*table*/, const EntrySink& entry) const
{
    BoundedBitReader pairs = BytesFrom(m_PairsOffset);
    for (uint64_t i = 0; i < m_PairsListed && pairs.BitsLeft() >= 64; ++i) {
        const std::string index = std::to_string(i);
        entry(Property(("rate" + index).c_str(), pairs.Read(32), "%llu"));
        entry(Property(("initial_delay" + index).c_str(), pairs.Read(32), "%llu"));
    }
}
