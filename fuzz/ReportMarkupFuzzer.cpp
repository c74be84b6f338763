// Fuzz entry point over the bounds on the markup of a report and of a
// document, which follow its bytes before the XML parser reads them: the
// bytes are the report, in the encoding chosen from their head (which refuses
// some encodings, and for a report some XML versions), handed over in pieces
// of growing sizes under small bounds, so that short inputs reach every
// refusal; then once more under small bounds of a document, which count
// namespace declarations in force, text, distinct names and children held and
// take no internal subset, and, for bytes, as the same characters in 16-bit
// units.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "analysis/ReportMarkupBounds.h"
#include "app/XmlLibraries.h"

namespace {

// Follows the bytes in pieces of growing sizes, and once more whole under a
// second copy of the bounds: where they stop the bytes and why does not
// depend on how the bytes arrive.
void Follow(MarkupBounds::Units units, MarkupBounds& bounds, MarkupBounds& whole, const uint8_t* data, size_t size)
{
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
    if (bounds.Line() < 1 || bounds.Line() > at + 1)
        std::abort();
    // A piece that ends inside a 16-bit unit passes its first byte.
    const size_t passed = whole.Pass(data, size);
    if (passed > at || at > passed + (units == MarkupBounds::Units::BYTES ? 0 : 1) ||
        whole.Refusal() != bounds.Refusal() || whole.Line() != bounds.Line())
        std::abort();
    // Past a bound, nothing more goes on.
    if (bounds.Refused() && (bounds.Pass(data, size) != 0 || !bounds.Stopped() || bounds.Refusal().empty()))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    // The encoding declared is probed with the parser's own converters.
    static XmlLibraries libraries;
    if (!libraries.Started())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MarkupBounds::Encoding encoding;
    std::string refusal;
    if (!MarkupBounds::ChooseEncoding(data, size, "document", encoding, refusal)) {
        if (refusal.empty())
            std::abort();
        return 0;
    }
    // A report is refused for its encoding as a document is, and for its XML
    // version too, with the reason; one it takes is read as a document is.
    ReportMarkupBounds::Encoding reportEncoding;
    std::string reportRefusal;
    if (!ReportMarkupBounds::ChooseEncoding(data, size, reportEncoding, reportRefusal)) {
        if (reportRefusal.empty())
            std::abort();
    } else {
        if (reportEncoding.m_Units != encoding.m_Units || reportEncoding.m_Name != encoding.m_Name)
            std::abort();
        ReportMarkupBounds bounds(encoding.m_Units, 4, 64, 6);
        ReportMarkupBounds whole(encoding.m_Units, 4, 64, 6);
        Follow(encoding.m_Units, bounds, whole, data, size);
    }

    MarkupBounds::Limits limits;
    limits.m_Attributes = 6;
    limits.m_MarkupBytes = 64;
    limits.m_Declarations = 3;
    limits.m_TextBytes = 80;
    limits.m_InternalSubset = false;
    limits.m_Names = 5;
    limits.m_Children = 6;
    MarkupBounds document(encoding.m_Units, limits, "document");
    MarkupBounds wholeDocument(encoding.m_Units, limits, "document");
    Follow(encoding.m_Units, document, wholeDocument, data, size);

    // Bytes take ways of their own through the scanner; the same characters
    // as 16-bit units, each taken one at a time, stop at the same one for the
    // same bound.
    if (encoding.m_Units == MarkupBounds::Units::BYTES) {
        std::string units;
        for (size_t i = 0; i < size; ++i)
            units += std::string{char(data[i]), '\0'};
        limits.m_MarkupBytes *= 2;
        limits.m_TextBytes *= 2;
        MarkupBounds wide(MarkupBounds::Units::UTF16_LE, limits, "document");
        const size_t passed = wide.Pass(reinterpret_cast<const unsigned char*>(units.data()), units.size());
        if (passed != 2 * wholeDocument.BytesPassed() || wide.Passed() != wholeDocument.Passed() ||
            wide.Line() != wholeDocument.Line())
            std::abort();
    }
    return 0;
}
