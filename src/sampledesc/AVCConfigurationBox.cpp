/*
 * Parses the AVC decoder configuration record inside an 'avcC' box and publishes it in the global
 * FileProperties registry. Parse stores the record, then moves the reader to the box's end and
 * reports any mismatch. ParsePass2 takes the record back from the registry, so it depends on an
 * earlier Parse.
 */
#include "sampledesc/AVCConfigurationBox.h"

#include <algorithm>

#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "video/AVCDecoderConfigurationRecord.h"

namespace {

const uint32_t AVCC = fourCC('a', 'v', 'c', 'C');
const uint32_t AVCE = fourCC('A', 'V', 'C', 'E');

}  // namespace

// Seeks to the payload itself, so the reader may stand anywhere before the call. The record's
// errors and properties pass to the box, whatever its Parse returns, and the caller owns the
// record.
std::unique_ptr<AVCDecoderConfigurationRecord> AVCConfigurationBox::ParseRecord(Box& box, BitReader* reader)
{
    reader->SetBitPosition(box.BitOffset() + uint64_t(box.HeaderSize()) * 8);
    const uint64_t header = box.HeaderSize();
    // Sizes are unsigned: without the test, a size below the header's would wrap to a huge
    // payload.
    const uint64_t payloadSize = box.Size() > header ? box.Size() - header : 0;
    auto record = std::make_unique<AVCDecoderConfigurationRecord>(reader, payloadSize, &box);
    record->Parse();
    box.AbsorbErrors(record.get());
    box.SetProp(Property(record->Name().c_str(), record->Properties()));
    return record;
}

uint64_t AVCConfigurationBox::MoveToEnd(Box& box, BitReader* reader, uint64_t& backtracked)
{
    reader->AlignByte();
    const uint64_t reached = reader->BytePosition();
    // A box that claims to run past the buffer ends at the buffer's end.
    const uint64_t end = std::min(box.EndByteOffset(), reader->BufferSize());
    reader->SetBitPosition(end * 8);
    // At most one of the two results is nonzero. With end 150, stopping at 147 returns 3, and
    // stopping at 152 sets backtracked to 2.
    backtracked = reached > end ? reached - end : 0;
    return reached < end ? end - reached : 0;
}

bool AVCConfigurationBox::Parse()
{
    if (!Box::Parse())
        return false;
    if (!IsBoxParentOfType(fourCC('a', 'v', 'c', '1')) && !IsBoxParentOfType(fourCC('a', 'v', 'c', '3')) &&
        !IsBoxParentOfType(fourCC('e', 'n', 'c', 'v')))
        AddError(Error(fourCC('F', 'I', 'L', 'E'), 10, SEVERITY_ERROR, ByteOffset(),
                       "[avcC] box expects [avc1], [avc3], or [encv] as parent, found [%s]",
                       BoxTypeToString(ParentType()).c_str()));

    FileProperties& registry = FileProperties::GlobalFileProperties();
    std::unique_ptr<AVCDecoderConfigurationRecord> record = ParseRecord(*this, m_BitReader);
    // The registry owns a single record, so each further 'avcC' frees the previous one, and
    // pointers taken to it earlier become invalid.
    delete registry.m_AvcConfigRecord;
    registry.m_AvcConfigRecord = record.release();

    uint64_t backtracked = 0;
    const uint64_t skipped = MoveToEnd(*this, m_BitReader, backtracked);
    if (skipped)
        AddError(Error(AVCC, 1, SEVERITY_ERROR, ByteOffset(), "bytes skipped %llu",
                       static_cast<unsigned long long>(skipped)));
    else if (backtracked)
        AddError(Error(AVCC, 1, SEVERITY_ERROR, ByteOffset(), "bytes backtracked: %llu",
                       static_cast<unsigned long long>(backtracked)));
    return true;
}

bool AVCConfigurationBox::ParsePass2()
{
    // The registry's record is the last 'avcC' of the file, whichever box
    // this is.
    AVCDecoderConfigurationRecord* record = FileProperties::GlobalFileProperties().m_AvcConfigRecord;
    if (record) {
        record->ParsePass2();
        AbsorbErrors(record);
    } else {
        // Box::Parse failing before a record was stored can lead here; the base pass still runs.
        AddError(Error(AVCE, 28, SEVERITY_ERROR, ByteOffset(), "AVCDecoderConfigurationRecord is missing"));
    }
    return Box::ParsePass2();
}
