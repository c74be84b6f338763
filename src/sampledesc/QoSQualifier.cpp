#include "sampledesc/QoSQualifier.h"

#include "core/BitReader.h"
#include "core/Utilities.h"
#include "sampledesc/QoSDescriptor.h"

namespace {

template <class T> std::unique_ptr<QoSQualifier> Make(BitReader* reader, QoSDescriptor* parent)
{
    return std::make_unique<T>(reader, parent);
}

struct QualifierRow {
    uint8_t m_Tag;
    std::unique_ptr<QoSQualifier> (*m_Make)(BitReader*, QoSDescriptor*);
};

// clang-format off
constexpr QualifierRow QUALIFIERS[] = {
    {0x01, &Make<QoSQualifierMaxDelay>},
    {0x02, &Make<QoSQualifierPrefMaxDelay>},
    {0x03, &Make<QoSQualifierLossProb>},
    {0x04, &Make<QoSQualifierGapLoss>},
    {0x41, &Make<QoSQualifierMaxAuSize>},
    {0x42, &Make<QoSQualifierAvgAuSize>},
    {0x43, &Make<QoSQualifierMaxAuRate>},
};
// clang-format on

}  // namespace

// Every value is 32 bits wide; the loss probability is a 32-bit float, kept
// as its bits.
QoSQualifierMaxDelay::QoSQualifierMaxDelay(BitReader* r, QoSDescriptor* p) : QoSQualifier(r, "mdeq", 32, "max_delay", p)
{
}
QoSQualifierPrefMaxDelay::QoSQualifierPrefMaxDelay(BitReader* r, QoSDescriptor* p)
    : QoSQualifier(r, "pmdq", 32, "preferred_max_delay", p)
{
}
QoSQualifierLossProb::QoSQualifierLossProb(BitReader* r, QoSDescriptor* p) : QoSQualifier(r, "lprq", 32, "loss_prob", p)
{
}
QoSQualifierGapLoss::QoSQualifierGapLoss(BitReader* r, QoSDescriptor* p) : QoSQualifier(r, "gloq", 32, "gap_loss", p)
{
}
QoSQualifierMaxAuSize::QoSQualifierMaxAuSize(BitReader* r, QoSDescriptor* p)
    : QoSQualifier(r, "masq", 32, "max_au_size", p)
{
}
QoSQualifierAvgAuSize::QoSQualifierAvgAuSize(BitReader* r, QoSDescriptor* p)
    : QoSQualifier(r, "aasq", 32, "avg_au_size", p)
{
}
QoSQualifierMaxAuRate::QoSQualifierMaxAuRate(BitReader* r, QoSDescriptor* p)
    : QoSQualifier(r, "marq", 32, "max_au_rate", p)
{
}

QoSQualifier::QoSQualifier(BitReader* reader, const char* name, unsigned valueBits, const char* valueProperty,
                           QoSDescriptor* parent)
    : Parsable(reader, name, parent), m_StartBitPosition(reader->BitPosition()), m_ValueBits(valueBits),
      m_ValueProperty(valueProperty), m_Fields(reader, parent ? parent->HoldingBox() : nullptr, this)
{
}

std::unique_ptr<QoSQualifier> QoSQualifier::Create(BitReader* reader, QoSDescriptor* parent)
{
    const DescriptorFieldReader bounds(reader, parent ? parent->HoldingBox() : nullptr, nullptr);
    if (!bounds.Fits(8))
        return nullptr;
    const uint64_t position = reader->BitPosition();
    const uint8_t tag = uint8_t(reader->ReadPartial(8));
    reader->SetBitPosition(position);
    for (const QualifierRow& row : QUALIFIERS) {
        if (row.m_Tag == tag)
            return row.m_Make(reader, parent);
    }
    return nullptr;
}

uint64_t QoSQualifier::EndByte() const
{
    const uint64_t headerEnd = m_StartBitPosition / 8 + 1 + m_SizeFieldLength;
    return m_Size > UINT64_MAX - headerEnd ? UINT64_MAX : headerEnd + m_Size;
}

bool QoSQualifier::Parse()
{
    SetProp(Property("qualifier_type", Name()));
    m_Tag = uint8_t(m_Fields.Read(8, "tag"));
    SetProp(Property("QoS_tag", m_Tag, "%llu"));
    AddError(Error(fourCC('D', 'B', 'G', '!'), 3, SEVERITY_WARNING, m_StartBitPosition / 8, "QoSQualifier"));
    const DescriptorFieldReader::SizeResult size = m_Fields.ReadExpandableSize(
        m_Size, m_SizeFieldLength, m_StartBitPosition / 8, Name(), Parent() ? Parent()->Name() : "QoSDescrTag");
    if (size == DescriptorFieldReader::SIZE_CUT_OFF || size == DescriptorFieldReader::SIZE_TOO_LARGE)
        return false;
    m_Value = m_Fields.Read(m_ValueBits, m_ValueProperty);
    SetProp(Property(m_ValueProperty, m_Value, "%llu"));
    return true;
}
