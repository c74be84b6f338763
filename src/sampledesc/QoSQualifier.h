#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/Parsable.h"
#include "sampledesc/DescriptorFieldReader.h"

class QoSDescriptor;

// One qualifier of a QoS descriptor, read as ISO/IEC 14496-1 lays it out: a
// tag, an expandable size and the value. The classes differ only in their
// tag, name and value; see the table in the source.
class QoSQualifier : public Parsable {
public:
    // Creates (not parses) the qualifier class of the tag at the reader's
    // position; null for a tag without class. The reader does not move.
    static std::unique_ptr<QoSQualifier> Create(BitReader* reader, QoSDescriptor* parent);

    // The tag, the size and the value; false when the size cannot be read.
    bool Parse() override;
    const char* XmlNodeName() const override { return "qualifier"; }

    uint8_t Tag() const { return m_Tag; }
    bool TagOfType(uint8_t tag) const { return m_Tag == tag; }
    uint64_t Value() const { return m_Value; }
    // Where the qualifier's size says it ends.
    uint64_t EndByte() const;

protected:
    QoSQualifier(BitReader* reader, const char* name, unsigned valueBits, const char* valueProperty,
                 QoSDescriptor* parent);

    uint64_t m_StartBitPosition;
    uint8_t m_Tag = 0;
    uint64_t m_Size = 0;
    uint64_t m_SizeFieldLength = 0;
    uint64_t m_Value = 0;
    unsigned m_ValueBits;
    const char* m_ValueProperty;
    DescriptorFieldReader m_Fields;
};

class QoSQualifierMaxDelay : public QoSQualifier {
public:
    QoSQualifierMaxDelay(BitReader* r, QoSDescriptor* p);
};
class QoSQualifierPrefMaxDelay : public QoSQualifier {
public:
    QoSQualifierPrefMaxDelay(BitReader* r, QoSDescriptor* p);
};
class QoSQualifierLossProb : public QoSQualifier {
public:
    QoSQualifierLossProb(BitReader* r, QoSDescriptor* p);
};
class QoSQualifierGapLoss : public QoSQualifier {
public:
    QoSQualifierGapLoss(BitReader* r, QoSDescriptor* p);
};
class QoSQualifierMaxAuSize : public QoSQualifier {
public:
    QoSQualifierMaxAuSize(BitReader* r, QoSDescriptor* p);
};
class QoSQualifierAvgAuSize : public QoSQualifier {
public:
    QoSQualifierAvgAuSize(BitReader* r, QoSDescriptor* p);
};
class QoSQualifierMaxAuRate : public QoSQualifier {
public:
    QoSQualifierMaxAuRate(BitReader* r, QoSDescriptor* p);
};
