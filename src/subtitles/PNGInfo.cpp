#include "subtitles/PNGInfo.h"

#include "core/BitReader.h"
#include "core/Utilities.h"

namespace {

const uint32_t FILE_SOURCE = fourCC('F', 'I', 'L', 'E');

constexpr uint64_t PNG_SIGNATURE = 0x89504E470D0A1A0Aull;
constexpr uint32_t IHDR_LENGTH = 13;
constexpr uint32_t IHDR = 0x49484452;
constexpr uint32_t PHYS = 0x70485973;
constexpr uint32_t PLTE = 0x504C5445;
constexpr uint32_t IDAT = 0x49444154;
constexpr uint32_t IEND = 0x49454E44;
constexpr uint8_t INDEXED_COLOUR = 3;

}  // namespace

bool PNGInfo::Load(BitReader* reader, uint64_t offset, std::vector<Error>& errors)
{
    if (!CheckReader(reader, errors))
        return false;
    const char* path = reader->Path().c_str();
    const uint64_t end = ImageEnd(*reader, offset);
    uint64_t pos = offset;

    // A file shorter than the signature shows the bytes it has.
    uint64_t signature = 0;
    const uint64_t signatureBytes = pos < end && end - pos < 8 ? end - pos : 8;
    const bool haveSignature = pos < end && ReadAt(*reader, pos, unsigned(signatureBytes), end, signature);
    if (!haveSignature || signatureBytes < 8 || signature != PNG_SIGNATURE) {
        errors.emplace_back(FILE_SOURCE, 60, SEVERITY_ERROR, 0, "File: %s\n  expected 0x%llx, found 0x%llx", path,
                            (unsigned long long)PNG_SIGNATURE, (unsigned long long)signature);
        return false;
    }
    pos += 8;

    // Header chunk: length, type, then 13 bytes of which width, height, bit
    // depth and colour type are read.
    uint64_t length = 0;
    uint64_t type = 0;
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t depthAndColour = 0;
    if (ReadAt(*reader, pos, 4, end, length) && length != IHDR_LENGTH) {
        errors.emplace_back(FILE_SOURCE, 61, SEVERITY_ERROR, 0, "File: %s\n  expected %u, found %u", path,
                            IHDR_LENGTH, unsigned(length));
        return false;
    }
    if (ReadAt(*reader, pos + 4, 4, end, type) && type != IHDR) {
        errors.emplace_back(FILE_SOURCE, 62, SEVERITY_ERROR, 0, "File: %s\n  expected %u, found %u", path, IHDR,
                            unsigned(type));
        return false;
    }
    if (!ReadAt(*reader, pos + 8, 4, end, width) || !ReadAt(*reader, pos + 12, 4, end, height) ||
        !ReadAt(*reader, pos + 16, 2, end, depthAndColour) || end - pos < 8 + IHDR_LENGTH) {
        // A file that ends inside its header chunk has no header to read.
        errors.emplace_back(FILE_SOURCE, 61, SEVERITY_ERROR, 0, "File: %s\n  header chunk cut short after %llu bytes",
                            path, (unsigned long long)(end - pos));
        return false;
    }
    m_Width = uint32_t(width);
    m_Height = uint32_t(height);
    m_SizeRead = true;
    const uint8_t colourType = uint8_t(depthAndColour);
    // Past the header's data and its CRC; a file that ends there has no chunks.
    pos += 8 + IHDR_LENGTH + 4;
    if (pos > end)
        pos = end;

    bool seenPLTE = false;
    bool seenIDAT = false;
    bool seenIEND = false;
    while (pos != end) {
        // Fewer bytes than a chunk header: nothing more to walk.
        if (!ReadAt(*reader, pos, 4, end, length) || !ReadAt(*reader, pos + 4, 4, end, type))
            break;
        pos += 8;
        if (type == PHYS) {
            uint64_t x = 0;
            uint64_t y = 0;
            if (!ReadAt(*reader, pos, 4, end, x) || !ReadAt(*reader, pos + 4, 4, end, y)) {
                // The density chunk ends with the file: it shows no square pixels.
                errors.emplace_back(FILE_SOURCE, 63, SEVERITY_ERROR, 0, "File: %s\n  pHYs chunk cut short", path);
                return false;
            }
            if (x != y) {
                errors.emplace_back(FILE_SOURCE, 63, SEVERITY_ERROR, 0, "File: %s\n", path);
                return false;
            }
            // The unit byte and the CRC.
            pos = end - pos < 8 + 5 ? end : pos + 8 + 5;
            continue;
        }
        if (type == PLTE)
            seenPLTE = true;
        else if (type == IEND)
            seenIEND = true;
        else if (type == IDAT)
            seenIDAT = true;
        // A chunk whose data and CRC reach the end (or past it) is the last.
        const uint64_t rest = end - pos;
        if (length + 4 >= rest)
            break;
        pos += length + 4;
    }

    if (!seenIDAT) {
        errors.emplace_back(FILE_SOURCE, 64, SEVERITY_ERROR, NO_OFFSET, "File: %s\n  missing IDAT chunk", path);
        return false;
    }
    if (!seenIEND) {
        errors.emplace_back(FILE_SOURCE, 64, SEVERITY_ERROR, NO_OFFSET, "File: %s\n  missing IEND chunk", path);
        return false;
    }
    if (colourType == INDEXED_COLOUR && !seenPLTE) {
        errors.emplace_back(FILE_SOURCE, 64, SEVERITY_ERROR, NO_OFFSET, "File: %s\n  missing PLTE chunk", path);
        return false;
    }
    return true;
}
