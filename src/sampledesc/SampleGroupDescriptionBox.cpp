#include "sampledesc/SampleGroupDescriptionBox.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "boxes/HandlerReferenceBox.h"
#include "boxes/TrackFragmentBox.h"
#include "boxes/TrackFragmentHeaderBox.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "sampledesc/AudioCencSampleEncryptionInfoGrpEntry.h"
#include "sampledesc/HintCencSampleEncryptionInfoGrpEntry.h"
#include "sampledesc/SyncSampleEntry.h"
#include "sampledesc/VisualCencSampleEncryptionInfoGrpEntry.h"
#include "sampledesc/VisualRandomAccesssEntry.h"

namespace {

const uint32_t SGPD = fourCC('s', 'g', 'p', 'd');
const uint32_t TFHD = fourCC('t', 'f', 'h', 'd');
const uint32_t VIDE = fourCC('v', 'i', 'd', 'e');
const uint32_t SOUN = fourCC('s', 'o', 'u', 'n');
const uint32_t HINT = fourCC('h', 'i', 'n', 't');
const uint32_t SYNC = fourCC('s', 'y', 'n', 'c');
const uint32_t RAP = fourCC('r', 'a', 'p', ' ');
// The length field that precedes each entry when the box has no default length.
const uint32_t DESCRIPTION_LENGTH_BYTES = 4;

}  // namespace

bool SampleGroupDescriptionBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(fourCC('t', 'r', 'a', 'f'), "[sgpd] box expects [traf] as parent, found [%s]");
    // Version and flags read from beyond a box too small to hold them belong
    // to whatever follows; the parent reports the size.
    if (m_BitReader->BytePosition() > EndByteOffset())
        return true;
    CheckVersion("[sgpd] box version is %d, expected 0 or 1");

    if (!FixedFieldsFit(m_Version >= 1 ? 12 : 8))
        return true;
    m_GroupingType = m_BitReader->ReadLong();
    SetProp(Property("grouping_type", BoxTypeToString(m_GroupingType)));
    if (m_Version >= 1) {
        m_DefaultLength = m_BitReader->ReadLong();
        SetProp(Property("default_length", m_DefaultLength, "%llu"));
    }
    const uint64_t countOffset = m_BitReader->BytePosition();
    m_EntryCount = m_BitReader->ReadLong();
    SetProp(Property("entry_count", m_EntryCount, "%llu"));
    if (m_Version == 0 && m_EntryCount > 0)
        AddError(Error(SGPD, 13, SEVERITY_WARNING, countOffset, "[traf]"));

    // Entries that cannot be read where the box stands (outside a track
    // fragment, or without the track they describe) are stepped over: the box
    // itself is whole, and its finding says why they were not read.
    if (!ParseEntries(countOffset))
        MoveToByte(EndByteOffset());
    return true;
}

bool SampleGroupDescriptionBox::ParseEntries(uint64_t countOffset)
{
    const uint64_t at = ByteOffset();
    const TrackFragmentBox* traf = dynamic_cast<const TrackFragmentBox*>(m_Parent);
    if (!traf) {
        AddError(Error(SGPD, 2, SEVERITY_ERROR, at, nullptr));
        return false;
    }
    const TrackFragmentHeaderBox* tfhd = dynamic_cast<const TrackFragmentHeaderBox*>(traf->FirstChildOfType(TFHD));
    if (!tfhd) {
        AddError(Error(SGPD, 3, SEVERITY_ERROR, at, nullptr));
        return false;
    }
    m_TrackId = tfhd->m_TrackId;
    SetProp(Property("found_track_ID", m_TrackId, "%llu"));
    const Box* trak = FileProperties::GlobalFileProperties().TrackBoxById(m_TrackId);
    if (!trak) {
        AddError(Error(SGPD, 4, SEVERITY_ERROR, at, "[tfhd] indicates track ID is %u\n", m_TrackId));
        return false;
    }
    const HandlerReferenceBox* hdlr = dynamic_cast<const HandlerReferenceBox*>(trak->FirstBoxInPath("mdia.hdlr"));
    if (!hdlr) {
        AddError(Error(SGPD, 5, SEVERITY_ERROR, at, nullptr));
        return false;
    }
    const uint32_t handler = hdlr->m_HandlerType;
    if (handler != VIDE && handler != SOUN && handler != HINT) {
        AddError(Error(SGPD, 6, SEVERITY_ERROR, at, nullptr));
        return false;
    }
    SetProp(Property("found_hdlr_type ", BoxTypeToString(handler)));

    // Each entry takes at least its share of the box: its declared length,
    // the length field before it, or (version 0) the bytes of its fields. A
    // count the box cannot hold is a finding, never a loop or an allocation.
    const bool perEntryLength = m_Version >= 1 && m_DefaultLength == 0;
    const uint32_t fieldBytes = EntryFieldBytes(handler);
    const uint32_t minimum = m_Version == 0 ? fieldBytes : perEntryLength ? DESCRIPTION_LENGTH_BYTES : m_DefaultLength;
    if (!TableFits(m_EntryCount, minimum, "entry_count", countOffset))
        return false;
    // The list grows with the entries read, which the bound on the memory
    // the trees take may stop long before the count: an entry of one byte
    // is an item of some hundred.
    m_Entries.reserve(std::min<uint32_t>(m_EntryCount, 1024));
    const uint64_t entriesOffset = m_BitReader->BytePosition();
    const bool read = ReadEntries(handler, fieldBytes, perEntryLength);
    // Each entry is an element of the maps, of some fifty bytes whatever
    // its length in the box: the maps list the entries as they list those
    // of a table, each counted at the text of its element.
    const uint64_t bound = ListedEntriesBound();
    m_EntriesListed = EntriesListed(
        m_EntryCount, m_EntryCount > bound ? EntryOffset(bound, entriesOffset, minimum, perEntryLength) : 0);
    m_EntriesListed = EntriesWithRoom(
        std::min<uint64_t>(m_EntriesListed, m_Entries.size()),
        [&](int depth, uint64_t i) { return m_Entries[size_t(i)]->MapElementText(depth + 1); },
        [&](uint64_t n) { return EntryOffset(n, entriesOffset, minimum, perEntryLength); });
    for (size_t i = 0; i < m_Entries.size(); ++i)
        m_Entries[i]->m_InMaps = i < m_EntriesListed;
    return read;
}

bool SampleGroupDescriptionBox::ReadEntries(uint32_t handler, uint32_t fieldBytes, bool perEntryLength)
{
    for (uint32_t i = 0; i < m_EntryCount; ++i) {
        uint32_t length = m_DefaultLength;
        if (perEntryLength) {
            const uint64_t lengthOffset = m_BitReader->BytePosition();
            if (!FieldFits(DESCRIPTION_LENGTH_BYTES, "description_length"))
                return false;
            m_DescriptionLength = m_BitReader->ReadLong();
            length = m_DescriptionLength;
            if (length > BytesLeftInBox()) {
                AddError(Error(fourCC('B', 'O', 'X', ' '), 4, SEVERITY_ERROR, lengthOffset,
                               "[sgpd] box, description_length %u runs past the end of the box", length));
                MoveToByte(EndByteOffset());
                return false;
            }
        }
        const uint64_t slotStart = m_BitReader->BytePosition();
        // Each entry is an item in memory, of some hundred bytes whatever
        // its length in the box.
        if (!RoomForAnotherItem(slotStart)) {
            MoveToByte(EndByteOffset());
            return true;
        }
        std::unique_ptr<SampleGroupDescriptionEntry> created = CreateEntry(handler, i, length);
        // Version 0 says nothing of the length: the entry is as long as its
        // fields. A declared length places the next entry, whatever this one reads.
        const bool declared = m_Version >= 1;
        if (!declared && !FieldFits(fieldBytes, created->Name().c_str()))
            return false;
        SampleGroupDescriptionEntry* const entry = AdoptChild(std::move(created));
        m_Entries.push_back(entry);
        if (declared && length < fieldBytes) {
            // The slot cannot hold the fields: the entry stays unread rather
            // than take its values from the next one.
            if (fieldBytes == VisualCencSampleEncryptionInfoGrpEntry::FIELD_BYTES)
                AddError(Error(SGPD, 7, SEVERITY_ERROR, slotStart, "expected %d bytes, found %d bytes", int(length),
                               int(fieldBytes)));
        } else {
            entry->Parse();
            entry->m_FieldsRead = true;
        }
        HoldMore(entry->HeldBytes());
        if (declared)
            MoveToByte(slotStart + length);
    }
    return true;
}

uint64_t SampleGroupDescriptionBox::EntryOffset(uint64_t n, uint64_t entriesOffset, uint32_t slot,
                                                bool lengths) const
{
    if (!lengths)
        return entriesOffset + n * slot;
    // Each entry's length is before it: walked once, where the listing of
    // the maps stops.
    BoundedBitReader bytes = BytesFrom(entriesOffset);
    uint64_t offset = entriesOffset;
    for (uint64_t i = 0; i < n && bytes.BitsLeft() >= 8 * DESCRIPTION_LENGTH_BYTES; ++i) {
        const uint64_t length = bytes.Read(32);
        if (length > bytes.BitsLeft() / 8)
            break;
        bytes.SkipBytes(length);
        offset += DESCRIPTION_LENGTH_BYTES + length;
    }
    return offset;
}

uint32_t SampleGroupDescriptionBox::EntryFieldBytes(uint32_t handlerType) const
{
    if (handlerType == VIDE && m_GroupingType == SYNC)
        return SyncSampleEntry::FIELD_BYTES;
    if (handlerType == VIDE && m_GroupingType == RAP)
        return VisualRandomAccesssEntry::FIELD_BYTES;
    return VisualCencSampleEncryptionInfoGrpEntry::FIELD_BYTES;
}

std::unique_ptr<SampleGroupDescriptionEntry> SampleGroupDescriptionBox::CreateEntry(uint32_t handlerType,
                                                                                    uint32_t index,
                                                                                    uint32_t entryLength)
{
    // Named after its index, "SyncData[12]": made in place, as one of the
    // thousands of a box is made for each reading of it.
    const bool video = handlerType == VIDE;
    const char* const prefix = video && m_GroupingType == SYNC  ? "SyncData"
                               : video && m_GroupingType == RAP ? "RapData"
                               : video                          ? "VideData"
                               : handlerType == SOUN            ? "SounData"
                                                                : "HintData";
    char name[32];
    const size_t prefixLength = std::strlen(prefix);
    std::memcpy(name, prefix, prefixLength);
    char* end = name + prefixLength;
    *end++ = '[';
    end = std::to_chars(end, name + sizeof name - 2, index).ptr;
    *end++ = ']';
    *end = '\0';
    if (video && m_GroupingType == SYNC)
        return std::make_unique<SyncSampleEntry>(m_BitReader, name, this);
    if (video && m_GroupingType == RAP)
        return std::make_unique<VisualRandomAccesssEntry>(m_BitReader, name, this);
    if (video)
        return std::make_unique<VisualCencSampleEncryptionInfoGrpEntry>(m_BitReader, name, this, entryLength);
    if (handlerType == SOUN)
        return std::make_unique<AudioCencSampleEncryptionInfoGrpEntry>(m_BitReader, name, this, entryLength);
    return std::make_unique<HintCencSampleEncryptionInfoGrpEntry>(m_BitReader, name, this, entryLength);
}

SampleGroupDescriptionEntry* SampleGroupDescriptionBox::GetSampleEntry(uint32_t k) const
{
    if (k == 0 || k > m_Entries.size())
        return nullptr;
    return m_Entries[k - 1];
}
