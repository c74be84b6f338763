#include "sampledesc/RatingDescriptor.h"

bool RatingDescriptor::Parse()
{
    OCIDescriptor::Parse();
    CheckTag(0x42, "expected 0x%x[RatingDescrTag]");
    m_RatingEntity = uint32_t(m_Fields.Read(32, "ratingEntity"));
    SetProp(Property("rating_entity", m_RatingEntity, "%llu"));
    m_RatingCriteria = uint16_t(m_Fields.Read(16, "ratingCriteria"));
    SetProp(Property("rating_criteria", m_RatingCriteria, "%llu"));
    const uint64_t length = PayloadSize() > 6 ? PayloadSize() - 6 : 0;
    if (length > 0) {
        m_RatingInfo = m_Fields.ReadText(length, "ratingInfo");
        SetProp(Property("rating_info", m_RatingInfo));
    }
    return true;
}
