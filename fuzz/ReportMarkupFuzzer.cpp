// Fuzz entry point over the bounds on a report's markup, which follow its
// bytes before the XML parser reads them: the bytes are the report, in the
// encoding chosen from their head (which refuses some encodings and XML
// versions), handed over in pieces of growing sizes under small bounds, so
// that short inputs reach every refusal.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "analysis/ReportMarkupBounds.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ReportMarkupBounds::Encoding encoding;
    std::string refusal;
    // Refused for its encoding or its XML version, with the reason.
    if (!ReportMarkupBounds::ChooseEncoding(data, size, encoding, refusal)) {
        if (refusal.empty())
            std::abort();
        return 0;
    }
    ReportMarkupBounds bounds(encoding.m_Units, 4, 64);
    size_t at = 0;
    for (size_t piece = 1; at < size; piece = piece * 2 + 1) {
        const size_t length = std::min(piece, size - at);
        const size_t passed = bounds.Pass(data + at, length);
        if (passed > length)
            std::abort();
        at += passed;
        if (passed < length)
            break;
    }
    if (bounds.BytesPassed() != at || bounds.Refused() != (at < size))
        std::abort();
    // Past a bound, nothing more goes on.
    if (bounds.Refused() && (bounds.Pass(data, size) != 0 || !bounds.Stopped() || bounds.Refusal().empty()))
        std::abort();
    return 0;
}
