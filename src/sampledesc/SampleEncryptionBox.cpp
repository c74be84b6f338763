#include "sampledesc/SampleEncryptionBox.h"

#include <algorithm>
#include <cstdio>

#include "boxes/HandlerReferenceBox.h"
#include "boxes/MovieFragmentBox.h"
#include "boxes/SampleDescriptionBox.h"
#include "boxes/TrackBox.h"
#include "boxes/TrackFragmentHeaderBox.h"
#include "boxes/TrackFragmentRunBox.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "core/ParseReplay.h"
#include "sampledesc/SampleAuxiliaryInformationSizesBox.h"
#include "sampledesc/TrackEncryptionBox.h"

#include "sampledesc/SampleEncryptionGroups.h"
#include "sampledesc/SampleGroupDescriptionEntry.h"

namespace {

const uint32_t SENC = fourCC('s', 'e', 'n', 'c');
const uint32_t TENC = fourCC('t', 'e', 'n', 'c');
const uint32_t SAIZ = fourCC('s', 'a', 'i', 'z');
const uint32_t BOX_SOURCE = fourCC('B', 'O', 'X', ' ');
const uint32_t VIDE = fourCC('v', 'i', 'd', 'e');
const uint32_t SBGP = fourCC('s', 'b', 'g', 'p');
// BytesOfClearData and BytesOfEncryptedData.
const uint32_t SUBSAMPLE_ENTRY_BYTES = 2 + 4;

// "XX " per byte into `text`, which holds 3 * n + 1 characters.
void HexText(const uint8_t* bytes, unsigned n, char* text)
{
    text[0] = '\0';
    for (unsigned i = 0; i < n; ++i)
        std::snprintf(text + 3 * i, 4, "%02X ", bytes[i]);
}

uint64_t BigEndianWord(const uint8_t* bytes)
{
    uint64_t word = 0;
    for (int i = 0; i < 8; ++i)
        word = (word << 8) | bytes[i];
    return word;
}

}  // namespace

bool SampleEncryptionBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(fourCC('t', 'r', 'a', 'f'), "[senc] box expects [traf] as parent, found [%s]");
    CheckVersion("[senc] box version is %d, expected 0");
    const uint32_t flags = Flags();
    if (flags != 0 && flags != USE_SUBSAMPLE_ENCRYPTION)
        AddError(Error(SENC, 2, SEVERITY_ERROR, m_BitReader->BytePosition(), nullptr));

    if (!FixedFieldsFit(4))
        return true;
    m_SampleCount = m_BitReader->ReadLong();
    m_CountRead = true;
    SetProp(Property("sample_count", m_SampleCount, "%llu"));
    SetProp(Property("UseSubSampleEncryption", (flags & USE_SUBSAMPLE_ENCRYPTION) ? "yes" : "no"));
    SetProp(Property("OffsetOfFirstIV", FirstIvOffset(), "%llu"));
    // The box map lists the IV size and subsample count of each record of
    // subsamples, which pass 2 makes; the room in the maps is taken here,
    // where the file is read in order: sample<i>.IVSize and
    // sample<i>.subsample_count, their values at their longest (an IV size
    // is 8 or 16).
    if (flags & USE_SUBSAMPLE_ENCRYPTION) {
        // A record of subsamples takes its count of them at least: a
        // count the box cannot hold takes no more room than it can.
        const uint64_t records = std::min<uint64_t>(m_SampleCount, BytesLeftInBox() / 2);
        const uint64_t firstIv = FirstIvOffset();
        m_RecordsWithRoom = EntriesWithRoom(
            records,
            [](int depth, uint64_t i) {
                const uint64_t index = MapListing::Digits(i);
                return MapListing::ValueText(depth, 13 + index, 2) +
                       MapListing::ValueText(depth, 22 + index, MapListing::DIGITS_16);
            },
            [&](uint64_t) { return firstIv; });
    }
    // The records need the fragment's other boxes: pass 2 reads them.
    MoveToByte(EndByteOffset());
    return true;
}

uint64_t SampleEncryptionBox::FirstIvOffset()
{
    return ByteOffset() + HeaderSize() + 8;
}

void SampleEncryptionBox::MarkTrackInconsistent()
{
    if (!ParseReplay::Active())
        FileProperties::GlobalFileProperties().m_InconsistentEncryptionTrackIds.insert(m_TrackId);
}

bool SampleEncryptionBox::ParsePass2()
{
    m_SampleInfo = nullptr;
    m_Records.clear();
    m_SubsampleRecords.clear();
    const uint64_t at = ByteOffset();
    MoveToByte(FirstIvOffset());

    // The context of the records, each missing piece a finding that leaves
    // the box without records.
    bool complete = false;
    do {
        m_TrackFragmentHeaderBox =
            dynamic_cast<TrackFragmentHeaderBox*>(FirstSiblingOfType(fourCC('t', 'f', 'h', 'd')));
        if (!m_TrackFragmentHeaderBox) {
            AddError(Error(SENC, 4, SEVERITY_ERROR, at, nullptr));
            break;
        }
        m_TrackId = m_TrackFragmentHeaderBox->m_TrackId;
        m_TrackRunBox = dynamic_cast<TrackFragmentRunBox*>(FirstSiblingOfType(fourCC('t', 'r', 'u', 'n')));
        if (!m_TrackRunBox) {
            AddError(Error(SENC, 12, SEVERITY_ERROR, at, nullptr));
            break;
        }
        // A box too short for its count has no records to give.
        if (!m_CountRead)
            break;
        const uint32_t runCount = m_TrackRunBox->GetSampleCount();
        if (m_SampleCount != 0 && m_SampleCount != runCount) {
            AddError(Error(SENC, 14, SEVERITY_ERROR, at, "expected 0 or %u, found %u", runCount, m_SampleCount));
            break;
        }
        m_TrackBox = FileProperties::GlobalFileProperties().TrackBoxById(m_TrackId);
        if (!m_TrackBox) {
            AddError(Error(SENC, 5, SEVERITY_ERROR, at, "[tfhd] indicates track ID is %u\n", m_TrackId));
            break;
        }
        const Box* stsd = dynamic_cast<SampleDescriptionBox*>(m_TrackBox->FirstBoxInPath("mdia.minf.stbl.stsd"));
        if (!stsd) {
            AddError(Error(SENC, 7, SEVERITY_ERROR, at, nullptr));
            break;
        }
        Box* entry = nullptr;
        for (const char* type : {"enca", "encv", "enct", "encs"}) {
            entry = stsd->FirstChildOfType(StringToBoxType(type));
            if (entry)
                break;
        }
        if (!entry) {
            AddError(Error(SENC, 8, SEVERITY_ERROR, at, nullptr));
            break;
        }
        TrackEncryptionBox* tenc = dynamic_cast<TrackEncryptionBox*>(entry->FirstBoxInPath("sinf.schi.tenc"));
        if (!tenc) {
            AddError(Error(SENC, 6, SEVERITY_ERROR, at, "Sample entry box at offset %llu",
                           static_cast<unsigned long long>(entry->ByteOffset())));
            break;
        }
        const HandlerReferenceBox* hdlr =
            dynamic_cast<HandlerReferenceBox*>(m_TrackBox->FirstBoxInPath("mdia.hdlr"));
        if (!hdlr) {
            AddError(Error(SENC, 18, SEVERITY_ERROR, at, nullptr));
            break;
        }
        const Box* moof = FirstAncestorOfType(fourCC('m', 'o', 'o', 'f'));
        if (!dynamic_cast<const MovieFragmentBox*>(moof)) {
            AddError(Error(SENC, 6, SEVERITY_ERROR, at, "Sample entry box at offset %llu",
                           static_cast<unsigned long long>(entry->ByteOffset())));
            break;
        }

        // The fragment's first sample; each sample follows the one before.
        uint64_t dataPosition = (m_TrackFragmentHeaderBox->Flags() & TrackFragmentHeaderBox::BASE_DATA_OFFSET_PRESENT)
                                    ? m_TrackFragmentHeaderBox->m_BaseDataOffset
                                    : moof->ByteOffset();
        if (m_TrackRunBox->Flags() & TrackFragmentRunBox::DATA_OFFSET_PRESENT)
            dataPosition += uint64_t(int64_t(m_TrackRunBox->m_DataOffset));
        complete = BuildRecords(tenc, hdlr->m_HandlerType, dataPosition);
    } while (false);

    if (!complete)
        MarkTrackInconsistent();
    MoveToByte(EndByteOffset());
    return Box::ParsePass2();
}

bool SampleEncryptionBox::CountFitsInBox(const TrackEncryptionBox& tenc)
{
    const uint64_t countOffset = FirstIvOffset() - 4;
    // What every record holds for certain: its subsample count and, unless a
    // sample group may change it, the track's IV.
    uint32_t recordBytes = (Flags() & USE_SUBSAMPLE_ENCRYPTION) ? 2 : 0;
    if (!FirstSiblingOfType(SBGP) && (tenc.m_DefaultIvSize == 8 || tenc.m_DefaultIvSize == 16))
        recordBytes += tenc.m_DefaultIvSize;
    if (recordBytes != 0)
        return TableFits(m_SampleCount, recordBytes, "sample_count", countOffset);
    // Records that take no bytes of the box are still samples of the file:
    // more of them than the file has bytes is a corrupt count, never a reason
    // to build billions of records.
    const uint64_t fileBytes = m_BitReader->BufferSize();
    if (m_SampleCount <= fileBytes)
        return true;
    AddError(Error(BOX_SOURCE, 4, SEVERITY_ERROR, countOffset,
                   "[senc] box, sample_count %u is more than the %llu bytes of the file", m_SampleCount,
                   static_cast<unsigned long long>(fileBytes)));
    return false;
}

bool SampleEncryptionBox::BuildRecords(TrackEncryptionBox* tenc, uint32_t handlerType, uint64_t dataPosition)
{
    if (!CountFitsInBox(*tenc))
        return false;
    // One block for all records and one for all subsamples: each subsample
    // entry takes 6 bytes of the box, so the reserve below is never outgrown
    // and the records' pointers into it stay valid.
    m_Records.reserve(m_SampleCount ? m_SampleCount : 1);
    m_Records.resize(m_SampleCount);
    const bool subsamples = (Flags() & USE_SUBSAMPLE_ENCRYPTION) != 0;
    if (subsamples)
        m_SubsampleRecords.reserve(BytesLeftInBox() / SUBSAMPLE_ENTRY_BYTES);

    ValidateSubsampleFlag(handlerType);
    m_Groups.emplace(BoxOf(m_Parent));
    const SampleAuxiliaryInformationSizesBox* saiz =
        dynamic_cast<const SampleAuxiliaryInformationSizesBox*>(FirstSiblingOfType(SAIZ));
    uint64_t expectedIv[2] = {0, 0};
    bool usable = true;
    char ivText[16 * 3 + 1];

    for (uint32_t i = 0; i < m_SampleCount; ++i) {
        SampleEncryptionInfo& record = m_Records[i];
        InitEncryptionInfoForSample(i, tenc);
        if (record.m_IvSize != 0 && record.m_IvSize != 8 && record.m_IvSize != 16) {
            AddError(Error(TENC, 3, SEVERITY_ERROR, tenc->ByteOffset(),
                           "(error in [tenc] box defines error in [senc] box)"));
            return false;
        }
        record.m_SampleSize = GetSampleSize(i);

        const uint64_t ivPosition = m_BitReader->BytePosition();
        if (record.m_IvSize != 0) {
            if (!FieldFits(record.m_IvSize, "InitializationVector"))
                return false;
            for (unsigned b = 0; b < record.m_IvSize; ++b)
                record.m_Iv[b] = m_BitReader->ReadByte();
        }
        HexText(record.m_Iv, record.m_IvSize, ivText);

        if (subsamples) {
            if (!ParseSubsamples(i, handlerType, dataPosition))
                return false;
            // A map that does not cover its sample exactly is reported and
            // read on, but no decryption may follow it past the sample.
            const uint64_t covered = uint64_t(record.m_ClearBytes) + record.m_EncryptedBytes;
            if (covered != record.m_SampleSize)
                usable = false;
        }
        if (saiz)
            CompareWithAuxiliarySizes(i, *saiz);
        ValidateIV(i, ivText, expectedIv, ivPosition);
        dataPosition += record.m_SampleSize;
    }

    const uint64_t end = EndByteOffset();
    const uint64_t reached = m_BitReader->BytePosition();
    if (reached != end) {
        const bool extra = end > reached;
        AddError(Error(BOX_SOURCE, 4, SEVERITY_ERROR, ByteOffset(), "[senc] box, found %lld %s bytes",
                       static_cast<long long>(extra ? end - reached : reached - end), extra ? "extra" : "too few"));
    }
    if (usable)
        m_SampleInfo = m_Records.data();
    return true;
}

void SampleEncryptionBox::CompareWithAuxiliarySizes(uint32_t index, const SampleAuxiliaryInformationSizesBox& saiz)
{
    const SampleEncryptionInfo& record = m_Records[index];
    const bool subsamples = (Flags() & USE_SUBSAMPLE_ENCRYPTION) != 0;
    uint64_t length = record.m_IvSize;
    if (subsamples) {
        length += 2 + uint64_t(SUBSAMPLE_ENTRY_BYTES) * record.m_SubsampleCount;
        if (index == 0) {
            m_RecordsListed = 0;
            SetTable("sample", Property::ENTRY_VALUES, 1);
            EntriesListed(m_SampleCount, ByteOffset());
        }
        if (index < ListedEntriesBound() && index < m_RecordsWithRoom)
            m_RecordsListed = uint64_t(index) + 1;
    }
    if (saiz.m_DefaultSampleInfoSize == 0) {
        // Sizes the 'saiz' does not hold are not compared: its own count
        // check reports the shortfall.
        if (index >= saiz.m_SampleInfoSizes.size())
            return;
        const unsigned size = saiz.m_SampleInfoSizes[index];
        if (size != length)
            AddError(Error(SAIZ, 5, SEVERITY_ERROR, saiz.ByteOffset(),
                           "[saiz] sample_info_size[%u] is %u, [senc] SampleEncryptionInfo[%u] length is %llu", index,
                           size, index, static_cast<unsigned long long>(length)));
    } else if (saiz.m_DefaultSampleInfoSize != length) {
        AddError(Error(SAIZ, 5, SEVERITY_ERROR, saiz.ByteOffset(),
                       "[saiz] default_sample_info_size is %u, [senc] SampleEncryptionInfo[%u] length is %llu",
                       unsigned(saiz.m_DefaultSampleInfoSize), index, static_cast<unsigned long long>(length)));
    }
}

void SampleEncryptionBox::ListTable(const Property& /*table*/, const EntrySink& entry) const
{
    char name[48];
    for (uint64_t i = 0; i < m_RecordsListed && i < m_Records.size(); ++i) {
        std::snprintf(name, sizeof name, "sample%llu.IVSize", static_cast<unsigned long long>(i));
        entry(Property(name, m_Records[i].m_IvSize, "%llu"));
        std::snprintf(name, sizeof name, "sample%llu.subsample_count", static_cast<unsigned long long>(i));
        entry(Property(name, m_Records[i].m_SubsampleCount, "%llu"));
    }
}

bool SampleEncryptionBox::InitEncryptionInfoForSample(uint32_t index, TrackEncryptionBox* tenc)
{
    SampleEncryptionInfo& record = m_Records[index];
    record.m_IvSize = tenc->m_DefaultIvSize;
    record.m_IsEncrypted = tenc->m_DefaultIsEncrypted;
    // The fragment's 'seig' groups answer rising sample indices in one walk
    // over their entries. A sample mapped to an index that selects no entry
    // keeps the defaults; the sample-to-group box reports the index.
    if (!m_Groups)
        m_Groups.emplace(BoxOf(m_Parent));
    const SampleEncryptionGroups::SampleGroup group = m_Groups->ForSample(index);
    if (group.m_Membership == SampleEncryptionGroups::GROUP_ENTRY && group.m_Entry) {
        record.m_IvSize = group.m_Entry->IVSize();
        record.m_IsEncrypted = group.m_Entry->IsEncrypted() ? 1 : 0;
    }
    return true;
}

uint32_t SampleEncryptionBox::GetSampleSize(uint32_t index) const
{
    const uint32_t defaultSize = TrackFragmentRunBox::DefaultSampleSize(m_TrackFragmentHeaderBox);
    return m_TrackRunBox ? m_TrackRunBox->SampleSize(index, defaultSize) : defaultSize;
}

bool SampleEncryptionBox::ParseSubsamples(uint32_t index, uint32_t handlerType, uint64_t fileOffset)
{
    SampleEncryptionInfo& record = m_Records[index];
    record.m_EncryptedBytes = 0;
    record.m_ClearBytes = 0;
    const uint64_t countOffset = m_BitReader->BytePosition();
    if (!FieldFits(2, "subsample_count"))
        return false;
    record.m_SubsampleCount = m_BitReader->ReadShort();
    if (record.m_SubsampleCount == 0) {
        AddError(Error(SENC, 13, SEVERITY_ERROR, countOffset, nullptr));
        return false;
    }
    if (!TableFits(record.m_SubsampleCount, SUBSAMPLE_ENTRY_BYTES, "subsample_count", countOffset))
        return false;

    record.m_Subsamples = m_SubsampleRecords.data() + m_SubsampleRecords.size();
    uint64_t entryOffset = 0;
    for (uint32_t j = 0; j < record.m_SubsampleCount; ++j) {
        entryOffset = m_BitReader->BytePosition();
        SubsampleEncryptionInfo subsample;
        subsample.m_BytesOfClearData = m_BitReader->ReadShort();
        subsample.m_BytesOfEncryptedData = m_BitReader->ReadLong();
        subsample.m_FileOffset = fileOffset;
        m_SubsampleRecords.push_back(subsample);
        record.m_ClearBytes += subsample.m_BytesOfClearData;
        record.m_EncryptedBytes += subsample.m_BytesOfEncryptedData;
        if (!ValidateSubsampleBytes(subsample.m_BytesOfClearData, subsample.m_BytesOfEncryptedData, handlerType,
                                    fileOffset))
            return false;
        fileOffset += uint64_t(subsample.m_BytesOfClearData) + subsample.m_BytesOfEncryptedData;
    }

    const uint64_t total = uint64_t(record.m_ClearBytes) + record.m_EncryptedBytes;
    if (total != record.m_SampleSize) {
        AddError(Error(SENC, 10, SEVERITY_ERROR, entryOffset, "Total clear + encrypted sample lengths = %llu; sample size = %u",
                       static_cast<unsigned long long>(total), record.m_SampleSize));
        MarkTrackInconsistent();
    }
    return true;
}

unsigned SampleEncryptionBox::NalLengthFieldSize(uint32_t handlerType) const
{
    if (handlerType != VIDE)
        return 0;
    // The decoder configuration records of the video stream, which give the
    // size of its NAL length fields, are not filed in the registry yet: the
    // NAL layout of the subsamples is left unchecked until they are.
    return 0;
}

bool SampleEncryptionBox::ValidateSubsampleBytes(uint16_t clear, uint32_t encrypted, uint32_t handlerType,
                                                 uint64_t fileOffset)
{
    // Called just after the entry is read.
    const uint64_t entryOffset = m_BitReader->BytePosition() - SUBSAMPLE_ENTRY_BYTES;
    if (clear == 0 && encrypted == 0)
        AddError(Error(SENC, 9, SEVERITY_ERROR, entryOffset, nullptr));
    const unsigned lengthSize = NalLengthFieldSize(handlerType);
    if (lengthSize == 0)
        return true;
    return ValidateVideoSubsample(clear, encrypted, lengthSize, fileOffset);
}

bool SampleEncryptionBox::ValidateVideoSubsample(uint16_t clear, uint32_t encrypted, unsigned lengthSize,
                                                 uint64_t fileOffset)
{
    const uint64_t encryptedField = m_BitReader->BytePosition() - 4;
    bool tooFewClear = false;
    if (encrypted > 0 && clear < 96) {
        AddError(Error(SENC, 16, SEVERITY_ERROR, encryptedField, "found %u clear bytes", unsigned(clear)));
        tooFewClear = true;
    }
    if (encrypted % 16 != 0) {
        AddError(Error(SENC, 17, SEVERITY_ERROR, encryptedField, "found %u encrypted bytes", encrypted));
        return false;
    }
    if (tooFewClear)
        return false;

    // The NAL unit's length field, read where the subsample starts; the
    // reader's cursor stays in the box.
    const uint8_t* field = m_BitReader->GetBuffer(fileOffset, lengthSize);
    if (!field || lengthSize > 8) {
        AddError(Error(SENC, 25, SEVERITY_ERROR, fileOffset, "NAL length field at offset %llu lies outside the file",
                       static_cast<unsigned long long>(fileOffset)));
        return false;
    }
    uint64_t nalLength = 0;
    for (unsigned b = 0; b < lengthSize; ++b)
        nalLength = (nalLength << 8) | field[b];
    const unsigned long long n = nalLength + lengthSize;
    const char* format = "NAL Length: %llu,\nexpected BytesOfClearData: %u,\nexpected BytesOfEncryptedData: %u,\n";
    bool raised = false;
    if (encrypted > 0 && n < 96) {
        AddError(Error(SENC, 24, SEVERITY_ERROR, fileOffset, format, n, unsigned(clear), encrypted));
        raised = true;
    }
    if (n != uint64_t(clear) + encrypted) {
        AddError(Error(SENC, 25, SEVERITY_ERROR, fileOffset, format, n, unsigned(clear), encrypted));
        raised = true;
    }
    return !raised;
}

bool SampleEncryptionBox::ValidateIV(uint32_t index, const char* ivText, uint64_t expected[2],
                                     uint64_t /*ivPosition*/)
{
    const SampleEncryptionInfo& record = m_Records[index];
    const unsigned n = record.m_IvSize;
    if (n != 8 && n != 16)
        return false;
    if (n == 16 && record.m_SampleSize == 0) {
        AddError(Error(SENC, 22, SEVERITY_WARNING, ByteOffset(),
                       "IV size = 16 and sampleSize = 0.  Can't compute block count to determine next IV"));
        return false;
    }
    const uint64_t words[2] = {BigEndianWord(record.m_Iv), n == 16 ? BigEndianWord(record.m_Iv + 8) : 0};
    const unsigned wordCount = n / 8;

    if (index > 0) {
        for (unsigned w = 0; w < wordCount; ++w) {
            if (words[w] == expected[w])
                continue;
            uint8_t expectedBytes[16];
            for (unsigned b = 0; b < 8 * wordCount; ++b)
                expectedBytes[b] = uint8_t(expected[b / 8] >> (8 * (7 - b % 8)));
            char expectedText[16 * 3 + 1];
            HexText(expectedBytes, n, expectedText);
            AddError(Error(SENC, 15, SEVERITY_WARNING, ByteOffset(),
                           "Track %u IV size is %d; sample[%d]\nactual iv: %s \nexpected iv: %s", m_TrackId, int(n),
                           int(index), ivText, expectedText));
            break;
        }
    }

    if (n == 8) {
        expected[0] = words[0] + 1;
        expected[1] = 0;
    } else {
        const uint64_t bytes = record.m_SubsampleCount ? record.m_EncryptedBytes : record.m_SampleSize;
        const uint64_t blocks = bytes / 16 + (bytes % 16 ? 1 : 0);
        expected[1] = words[1] + blocks;
        expected[0] = words[0] + (expected[1] < words[1] ? 1 : 0);
    }

    if (index == 0) {
        const TrackBox* trak = dynamic_cast<const TrackBox*>(m_TrackBox);
        const Box* moof = FirstAncestorOfType(fourCC('m', 'o', 'o', 'f'));
        bool allEqual = true;
        for (unsigned b = 1; b < n; ++b)
            allEqual = allEqual && record.m_Iv[b] == record.m_Iv[0];
        if (trak && moof && trak->m_HasFirstMovieFragment && trak->m_FirstMovieFragmentOffset == moof->ByteOffset() &&
            allEqual)
            AddError(Error(SENC, 23, SEVERITY_WARNING, ByteOffset(), "IV for first sample in track %u: %s", m_TrackId,
                           ivText));
    }
    return true;
}

bool SampleEncryptionBox::ValidateSubsampleFlag(uint32_t handlerType)
{
    const bool subsamples = (Flags() & USE_SUBSAMPLE_ENCRYPTION) != 0;
    if (handlerType == VIDE && !subsamples)
        AddError(Error(SENC, 19, SEVERITY_ERROR, ByteOffset(), "USE_SUBSAMPLE_ENCRYPTION_FLAG not set"));
    else if (handlerType != VIDE && subsamples)
        AddError(Error(SENC, 20, SEVERITY_ERROR, ByteOffset(), "track handler type is '%s'",
                       BoxTypeToString(handlerType).c_str()));
    return true;
}
