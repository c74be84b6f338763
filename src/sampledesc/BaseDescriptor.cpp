/*
 * Creates MPEG-4 descriptors from their tags and parses the tag, size and nesting they share.
 * Create peeks at the tag and picks the class from a table; Parse then reads tag and size and sets
 * m_EndByte, which never lies past the container's end when the size could be read.
 * ParseInnerDescriptors repeats this for the descriptors inside and adopts them as children, while
 * tags without a class are skipped and reported. The reader's position is shared by the whole
 * tree, so a descriptor that stops early or late shifts what is read after it unless
 * CheckContentEnd or MoveToEnd corrects it.
 */
#include "sampledesc/BaseDescriptor.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "boxes/Box.h"
#include "core/BitReader.h"
#include "core/Utilities.h"
#include "sampledesc/ContentClassificationDescriptor.h"
#include "sampledesc/ContentIdentficationDescriptor.h"
#include "sampledesc/DecoderConfigDescriptor.h"
#include "sampledesc/DecoderSpecificInfo.h"
#include "sampledesc/ESDescriptor.h"
#include "sampledesc/ExtensionDescriptor.h"
#include "sampledesc/IPIDescrPointer.h"
#include "sampledesc/IPMPDescrPointer.h"
#include "sampledesc/KeyWordDescriptor.h"
#include "sampledesc/LanguageDescriptor.h"
#include "sampledesc/QoSDescriptor.h"
#include "sampledesc/RatingDescriptor.h"
#include "sampledesc/RegistrationDescriptor.h"
#include "sampledesc/SLConfigDescriptor.h"
#include "sampledesc/SupplContentIdentificationDescriptor.h"

namespace {

const uint32_t DESC_SOURCE = fourCC('D', 'E', 'S', 'C');

using Maker = std::unique_ptr<BaseDescriptor> (*)(BitReader*, BaseDescriptor*, Box*, uint32_t, const Box*);

// Gives every class the same function type so that the table can hold a pointer to it; a class
// listed there needs a constructor with these five parameters.
template <class T>
std::unique_ptr<BaseDescriptor> Make(BitReader* reader, BaseDescriptor* parent, Box* ownerBox, uint32_t channelCount,
                                     const Box* holdingBox)
{
    return std::make_unique<T>(reader, parent, ownerBox, channelCount, holdingBox);
}

// Both ends of the range belong to it. When m_ReceivesOwnerBox is false, Create passes a null
// owner box, and descriptors nested inside then get null as well.
struct TagRow {
    uint8_t m_First;  // a range of tags shares one class
    uint8_t m_Last;
    bool m_ReceivesOwnerBox;
    Maker m_Make;
};

// clang-format off
constexpr TagRow TAG_CLASSES[] = {
    {0x03, 0x03, true,  &Make<ESDescriptor>},
    {0x04, 0x04, true,  &Make<DecoderConfigDescriptor>},
    {0x05, 0x05, true,  &Make<DecoderSpecificInfo>},
    {0x06, 0x06, false, &Make<SLConfigDescriptor>},
    {0x07, 0x07, false, &Make<ContentIdentficationDescriptor>},
    {0x08, 0x08, false, &Make<SupplContentIdentificationDescriptor>},
    {0x09, 0x09, false, &Make<IPIDescrPointer>},
    {0x0A, 0x0A, false, &Make<IPMPDescrPointer>},
    {0x0C, 0x0C, false, &Make<QoSDescriptor>},
    {0x0D, 0x0D, false, &Make<RegistrationDescriptor>},
    {0x40, 0x40, false, &Make<ContentClassificationDescriptor>},
    {0x41, 0x41, false, &Make<KeyWordDescriptor>},
    {0x42, 0x42, false, &Make<RatingDescriptor>},
    {0x43, 0x43, false, &Make<LanguageDescriptor>},
    {0x60, 0xFE, false, &Make<ExtensionDescriptor>},
};
// clang-format on

const TagRow* RowOf(uint8_t tag)
{
    // Tags in the gaps, such as 0x0B or 0xFF, have no row and give null.
    for (const TagRow& row : TAG_CLASSES) {
        if (tag >= row.m_First && tag <= row.m_Last)
            return &row;
    }
    return nullptr;
}

// Stops at UINT64_MAX instead of wrapping, as a wrapped sum would look like an end lying before
// the descriptor.
uint64_t SaturatingAdd(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace

// The start position is taken before the tag is read, so the object has to be made while the
// reader stands on the tag. The end is provisional until Parse has read the size.
BaseDescriptor::BaseDescriptor(BitReader* reader, const char* name, BaseDescriptor* parent, Box* ownerBox,
                               uint32_t channelCount, const Box* holdingBox)
    : Parsable(reader, name, parent), m_StartBitPosition(reader->BitPosition()), m_DescriptorName(name),
      m_ChannelCount(channelCount), m_OwnerBox(ownerBox), m_HoldingBox(holdingBox), m_ParentDescriptor(parent),
      m_EndByte(reader->BytePosition()), m_Fields(reader, holdingBox, this)
{
}

std::unique_ptr<BaseDescriptor> BaseDescriptor::Create(BitReader* reader, uint32_t channelCount, Box* ownerBox,
                                                       BaseDescriptor* parent)
{
    // Taken from the parent and not from ownerBox, which is null below descriptors that do not
    // receive it.
    const Box* holdingBox = parent ? parent->m_HoldingBox : ownerBox;
    const DescriptorFieldReader bounds(reader, holdingBox, nullptr);
    if (!bounds.Fits(8))
        return nullptr;
    const uint64_t position = reader->BitPosition();
    const uint8_t tag = uint8_t(reader->ReadPartial(8));
    // Goes back to the tag, because Parse reads it again as the descriptor's first field.
    reader->SetBitPosition(position);
    const TagRow* row = RowOf(tag);
    if (!row)
        return nullptr;
    return row->m_Make(reader, parent, row->m_ReceivesOwnerBox ? ownerBox : nullptr, channelCount, holdingBox);
}

bool BaseDescriptor::Parse()
{
    SetProp(Property("offset", ByteOffset(), "%llu"));
    m_Tag = uint8_t(m_Fields.Read(8, "descriptor_tag"));
    SetProp(Property("descriptor_tag", m_Tag, "%llu"));

    // The parent's end is already cut to its own container, so limits only get tighter with depth.
    const uint64_t containerEnd = m_ParentDescriptor ? m_ParentDescriptor->EndByte() : m_Fields.EndByte();
    const DescriptorFieldReader::SizeResult result =
        m_Fields.ReadExpandableSize(m_Size, m_SizeFieldLength, ByteOffset(), Name(), ContainerName());
    if (result == DescriptorFieldReader::SIZE_CUT_OFF || result == DescriptorFieldReader::SIZE_TOO_LARGE) {
        // Without its size the descriptor's end is unknown: it is taken to
        // fill what holds it, so that nothing after it is read as a descriptor.
        m_Size = 0;
        // The larger of the two, so that the end never lies behind what the reader has already
        // consumed.
        m_EndByte = std::max(containerEnd, m_BitReader->BytePosition());
        return false;
    }
    // A size field longer than allowed (reported) still gives the size, and
    // the fields start after its last byte.
    SetProp(Property("expandable_size", m_Size, "%llu"));

    // Start, one tag byte, size field and payload: a descriptor at byte 100 with a one-byte size
    // field and size 20 ends at 100 + 1 + 1 + 20 = 122. If its container ends at 110, 12 bytes are
    // reported and m_EndByte becomes 110, while m_Size keeps the 20.
    const uint64_t declaredEnd = SaturatingAdd(ByteOffset() + 1 + m_SizeFieldLength, m_Size);
    m_EndByte = declaredEnd;
    if (declaredEnd > containerEnd) {
        AddError(Error(DESC_SOURCE, 2, SEVERITY_ERROR, ByteOffset(),
                       "[%s] size %llu runs %llu bytes past the end of [%s]", Name().c_str(),
                       static_cast<unsigned long long>(m_Size),
                       static_cast<unsigned long long>(declaredEnd - containerEnd), ContainerName().c_str()));
        m_EndByte = containerEnd;
    }
    return true;
}

std::string BaseDescriptor::ContainerName() const
{
    return m_ParentDescriptor ? m_ParentDescriptor->Name() : PrintableFourCC(m_HoldingBox ? m_HoldingBox->Type() : 0);
}

uint64_t BaseDescriptor::PayloadSize() const
{
    // Counts up to the limited end, not by m_Size: in a descriptor at byte 100 with a one-byte
    // size field, cut off at 110, this is 110 - 102 = 8 bytes.
    const uint64_t payloadStart = ByteOffset() + 1 + m_SizeFieldLength;
    return m_EndByte > payloadStart ? m_EndByte - payloadStart : 0;
}

int64_t BaseDescriptor::BytesLeftToEnd() const
{
    // Signed, because the reader may have passed the end; the result is then negative.
    return int64_t(m_EndByte) - int64_t(m_BitReader->BytePosition());
}

void BaseDescriptor::MoveToEnd()
{
    m_BitReader->SetBitPosition(m_EndByte * 8);
}

void BaseDescriptor::CheckContentEnd(uint32_t source, unsigned id)
{
    // Positive when content stopped short, negative when it ran over. With -3 and the reader still
    // inside the parent, the finding says -3 and MoveToEnd takes the reader back 3 bytes, so the
    // next descriptor starts where it should. The early return below leaves the reader where it
    // is.
    const int64_t left = BytesLeftToEnd();
    if (left == 0)
        return;
    // Content that ran past the end of the descriptor holding this one too
    // is that descriptor's to report, up to the ES descriptor, which says how
    // far it runs past its size. Counted from here it would be a negative
    // number of skipped bytes.
    if (left < 0 && m_ParentDescriptor && m_BitReader->BytePosition() > m_ParentDescriptor->EndByte())
        return;
    AddError(Error(source, id, SEVERITY_ERROR, m_BitReader->BytePosition(), "skipped %lld bytes",
                   static_cast<long long>(left)));
    MoveToEnd();
}

int BaseDescriptor::NestingLevel() const
{
    int level = 0;
    for (const BaseDescriptor* d = m_ParentDescriptor; d; d = d->m_ParentDescriptor)
        ++level;
    return level;
}

void BaseDescriptor::ReadLanguageCode(char (&code)[4], const char* field)
{
    for (int i = 0; i < 3; ++i)
        code[i] = char(m_Fields.Read(8, field));
    code[3] = '\0';
}

void BaseDescriptor::CheckTag(uint8_t expected, const char* detailFormat)
{
    // The expected tag is the only argument handed to detailFormat, so the format can use one
    // unsigned conversion at most.
    if (m_Tag != expected)
        AddError(Error(DESC_SOURCE, 1, SEVERITY_ERROR, ByteOffset(), detailFormat, unsigned(expected)));
}

void BaseDescriptor::CheckTagRange(uint8_t first, uint8_t last)
{
    if (m_Tag < first || m_Tag > last)
        AddError(Error(DESC_SOURCE, 1, SEVERITY_ERROR, ByteOffset(), "expected range is 0x%x to 0x%x", unsigned(first),
                       unsigned(last)));
}

void BaseDescriptor::RaiseUntestedItem(const char* className)
{
    AddError(Error(fourCC('D', 'B', 'G', '!'), 3, SEVERITY_WARNING, ByteOffset(), "%s", className));
}

void BaseDescriptor::ParseInnerDescriptors(uint64_t payloadStartByte, std::vector<int>* tags)
{
    // Children of an earlier call are owned here and deleted, so pointers to them must not be kept
    // across calls.
    for (Parsable* child : m_Children)
        delete child;
    m_Children.clear();

    auto more = [&] {
        // Both limits are needed, since m_Size may reach past a shortened m_EndByte. The test
        // against payloadStartByte comes before the subtraction, which would otherwise wrap to a
        // huge number.
        const uint64_t position = m_BitReader->BytePosition();
        return m_Size != 0 && position >= payloadStartByte && position - payloadStartByte < m_Size &&
            position < m_EndByte;
    };
    // Tested only when something is left to parse, so a descriptor at the deepest level allowed
    // may still be empty without a finding.
    if (more() && NestingLevel() + 1 >= MAX_NESTING) {
        AddError(Error(fourCC('F', 'I', 'L', 'E'), 5, SEVERITY_ERROR, m_BitReader->BytePosition(),
                       "[%s] box, descriptors nested more than %d deep; the descriptors inside %s are skipped",
                       PrintableFourCC(m_HoldingBox ? m_HoldingBox->Type() : 0).c_str(), MAX_NESTING, Name().c_str()));
        MoveToEnd();
        return;
    }
    while (more()) {
        std::unique_ptr<BaseDescriptor> child = Create(m_BitReader, m_ChannelCount, m_OwnerBox, this);
        // Create has left the reader on the tag, so the skip starts there and has to move it on
        // for the loop to advance.
        if (!child) {
            SkipUnknownDescriptor(tags);
            continue;
        }
        child->Parse();
        if (tags)
            tags->push_back(child->Tag());
        // The properties are copied first, because the child is moved away in the next statement.
        SetProp(Property(child->Name().c_str(), child->Properties()));
        AdoptChild(std::move(child));
    }
}

void BaseDescriptor::SkipUnknownDescriptor(std::vector<int>* tags)
{
    const uint64_t at = m_BitReader->BytePosition();
    const uint8_t tag = uint8_t(m_Fields.Read(8, "descriptor_tag"));
    char name[16];
    std::snprintf(name, sizeof name, "tag 0x%x", unsigned(tag));
    uint64_t size = 0;
    uint64_t length = 0;
    // The end of this descriptor is the fallback: when the size cannot be used, everything left in
    // it is skipped. With a usable size, a tag at byte 50, one size byte and size 5 end at 57, and
    // 7 bytes are reported.
    uint64_t end = m_EndByte;
    const DescriptorFieldReader::SizeResult result = m_Fields.ReadExpandableSize(size, length, at, name, Name());
    if (result == DescriptorFieldReader::SIZE_READ || result == DescriptorFieldReader::SIZE_TOO_LONG)
        end = std::min(end, SaturatingAdd(at + 1 + length, size));
    if (m_BitReader->BytePosition() < end)
        m_BitReader->SetBitPosition(end * 8);
    AddError(Error(DESC_SOURCE, 1, SEVERITY_ERROR, at, "tag 0x%x has no descriptor class; %llu bytes skipped",
                   unsigned(tag), static_cast<unsigned long long>(m_BitReader->BytePosition() - at)));
    if (tags)
        tags->push_back(tag);
}

void BaseDescriptor::MoveToEndOfBox(Box& box)
{
    BitReader* reader = box.Reader();
    const uint64_t position = reader->BytePosition();
    const uint64_t dataEnd = reader->BufferSize();
    // The box may claim more than the buffer holds, so the nearer end counts. With the reader at
    // 90 and the end at 100, 10 bytes are reported; at or past the end the reader is not moved.
    const uint64_t end = box.EndByteOffset() < dataEnd ? box.EndByteOffset() : dataEnd;
    if (position >= end)
        return;
    reader->SetBitPosition(end * 8);
    box.AddError(Error(fourCC('D', 'E', 'S', 'C'), 2, SEVERITY_ERROR, box.ByteOffset(), " bytes skipped %llu",
                       static_cast<unsigned long long>(end - position)));
}
