/*
 * Parses the HEVC configuration record from the box payload, copies its findings and properties
 * into the box and then gives the record to the global registry. The second pass works on the
 * registry's record, so it depends on a first pass having stored one.
 */
#include "sampledesc/HEVCConfigurationBox.h"

#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "sampledesc/AVCConfigurationBox.h"
#include "video/hevc/HEVCDecoderConfigurationRecord.h"

namespace {

const uint32_t HVCC = fourCC('h', 'v', 'c', 'C');

}  // namespace

bool HEVCConfigurationBox::Parse()
{
    if (!Box::Parse())
        return false;
    if (!IsBoxParentOfType(fourCC('h', 'v', 'c', '1')) && !IsBoxParentOfType(fourCC('h', 'e', 'v', '1')) &&
        !IsBoxParentOfType(fourCC('e', 'n', 'c', 'v')))
        AddError(Error(fourCC('F', 'I', 'L', 'E'), 10, SEVERITY_ERROR, ByteOffset(),
                       "[hvcC] box expects [hvc1], [hev1], or [encv] as parent, found [%s]",
                       BoxTypeToString(ParentType()).c_str()));

    m_BitReader->SetBitPosition(BitOffset() + uint64_t(HeaderSize()) * 8);
    // A size smaller than the header would wrap in the unsigned subtraction, so the payload counts
    // as empty.
    const uint64_t payloadSize = Size() > HeaderSize() ? Size() - HeaderSize() : 0;
    auto record = std::make_unique<HEVCDecoderConfigurationRecord>(m_BitReader, payloadSize, this);
    record->Parse();
    AbsorbErrors(record.get());
    SetProp(Property(record->Name().c_str(), record->Properties()));
    FileProperties& registry = FileProperties::GlobalFileProperties();
    // The registry owns its record: the earlier one is deleted before release hands over the new
    // one. The local pointer is null afterwards, so findings and properties have to be copied
    // first.
    delete registry.m_HevcConfigRecord;
    registry.m_HevcConfigRecord = record.release();

    uint64_t backtracked = 0;
    // Yields the bytes left unread or, through backtracked, those read too far; at most one of the
    // two is reported.
    const uint64_t skipped = AVCConfigurationBox::MoveToEnd(*this, m_BitReader, backtracked);
    if (skipped)
        AddError(Error(HVCC, 1, SEVERITY_ERROR, ByteOffset(), "bytes skipped: %llu",
                       static_cast<unsigned long long>(skipped)));
    else if (backtracked)
        AddError(Error(HVCC, 1, SEVERITY_ERROR, ByteOffset(), "bytes backtracked: %llu",
                       static_cast<unsigned long long>(backtracked)));
    return true;
}

bool HEVCConfigurationBox::ParsePass2()
{
    // The registry's record is the last 'hvcC' of the file, whichever box
    // this is.
    if (HEVCDecoderConfigurationRecord* record = FileProperties::GlobalFileProperties().m_HevcConfigRecord) {
        record->ParsePass2();
        AbsorbErrors(record);
    }
    return Box::ParsePass2();
}
