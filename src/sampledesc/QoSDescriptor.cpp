#include "sampledesc/QoSDescriptor.h"

#include <memory>

#include "core/BitReader.h"
#include "core/Utilities.h"
#include "sampledesc/QoSQualifier.h"

bool QoSDescriptor::Parse()
{
    BaseDescriptor::Parse();
    CheckTag(0x0C, "expected 0x%x[QoSDescrTag]");
    RaiseUntestedItem("QoSDescriptor");
    m_Predefined = uint8_t(m_Fields.Read(8, "predefined"));
    SetProp(Property("predefined", m_Predefined, "%llu"));
    if (m_Predefined != 0)
        return true;

    // Each qualifier ends where its size says, inside the descriptor, and is
    // at least its tag and size long: the list always moves on.
    while (m_BitReader->BytePosition() < m_EndByte) {
        const std::unique_ptr<QoSQualifier> qualifier = QoSQualifier::Create(m_BitReader, this);
        if (!qualifier) {
            AddError(Error(fourCC('q', 's', 'd', 's'), 1, SEVERITY_ERROR, NO_OFFSET, nullptr));
            break;
        }
        const bool sized = qualifier->Parse();
        SetProp(Property(qualifier->Name().c_str(), qualifier->Properties()));
        AbsorbErrors(qualifier.get());
        if (!sized)
            break;
        const uint64_t end = qualifier->EndByte() < m_EndByte ? qualifier->EndByte() : m_EndByte;
        m_BitReader->SetBitPosition(end * 8);
    }
    return true;
}
