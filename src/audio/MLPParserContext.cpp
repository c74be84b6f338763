/*
 * Reports a track whose largest data rate exceeds 18000000 bits per second; exactly that rate
 * passes.
 */
#include "audio/MLPParserContext.h"

#include "core/Utilities.h"

void MLPParserContext::Validate(std::list<Error>& errors)
{
    if (m_MaxDataRate > 18000000)
        errors.push_back(Error(fourCC('M', 'L', 'P', 'E'), 7, SEVERITY_ERROR, NO_OFFSET, "stream max bitrate:%u",
                               m_MaxDataRate));
}
