/*
 * Finds the pixel size of a JPEG image that starts at a given offset, without decoding it. Load
 * checks the opening markers, then hops from segment to segment by their length fields until it
 * meets a baseline frame header. The size is stored only once both of its numbers have been read.
 */
#include "subtitles/JPGInfo.h"

#include "core/BitReader.h"
#include "core/Utilities.h"

namespace {

const uint32_t FILE_SOURCE = fourCC('F', 'I', 'L', 'E');

// Start of image followed by an APP0 marker.
constexpr uint64_t SOI_APP0 = 0xFFD8FFE0;
// "JFIF" and a zero byte.
constexpr uint64_t JFIF_IDENTIFIER = 0x4A46494600ull;
constexpr uint8_t MARKER_PREFIX = 0xFF;
constexpr uint8_t BASELINE_FRAME = 0xC0;

}  // namespace

bool JPGInfo::Load(BitReader* reader, uint64_t offset, std::vector<Error>& errors)
{
    if (!CheckReader(reader, errors))
        return false;
    const char* path = reader->Path().c_str();
    const uint64_t end = ImageEnd(*reader, offset);
    // Returns false, so that a failing check reports and leaves Load in one statement.
    const auto invalid = [&](const char* what) {
        errors.emplace_back(FILE_SOURCE, 58, SEVERITY_ERROR, 0, "File: %s\n  %s", path, what);
        return false;
    };

    uint64_t start = 0;
    if (!ReadAt(*reader, offset, 4, end, start) || start != SOI_APP0)
        return invalid("No SOI header found in JPEG file.");
    uint64_t segmentLength = 0;
    uint64_t identifier = 0;
    if (!ReadAt(*reader, offset + 4, 2, end, segmentLength) || !ReadAt(*reader, offset + 6, 5, end, identifier) ||
        identifier != JFIF_IDENTIFIER)
        return invalid("JPEG file not valid.");

    // Segment by segment from the APP0 length field: every step moves at
    // least two bytes forward, so the walk ends at the image's end.
    uint64_t p = offset + 4;
    for (;;) {
        // A length counts its own two bytes but not the marker, so from the length field this
        // lands on the next marker: 16 at offset + 4 leads to offset + 20.
        p += segmentLength;
        uint64_t prefix = 0;
        uint64_t marker = 0;
        if (p >= end || !ReadAt(*reader, p, 1, end, prefix) || prefix != MARKER_PREFIX ||
            !ReadAt(*reader, p + 1, 1, end, marker))
            return invalid("could not find size in JPEG file.");
        if (marker == BASELINE_FRAME) {
            uint64_t height = 0;
            uint64_t width = 0;
            // Marker, segment length and sample precision take the five bytes before the height.
            if (!ReadAt(*reader, p + 5, 2, end, height) || !ReadAt(*reader, p + 7, 2, end, width))
                return invalid("could not find size in JPEG file.");
            m_Height = uint32_t(height);
            m_Width = uint32_t(width);
            m_SizeRead = true;
            return true;
        }
        if (!ReadAt(*reader, p + 2, 2, end, segmentLength))
            return invalid("could not find size in JPEG file.");
        p += 2;
    }
}
