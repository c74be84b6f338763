/*
 * Builds a PNG or JPEG header reader and points it at its bytes, which come from a named file, a
 * sample held in memory, a stretch of an open reader or an image the run wrote itself. The Create
 * overloads pick the subclass by type code. Whole-file sources pass through LoadWhole, which sets
 * m_FileSize before the subclass's Load runs; an embedded image gets its m_FileSize from its
 * extent instead. ImageEnd later turns that size into the limit that ReadAt checks, so m_FileSize
 * must be set before Load.
 */
#include "subtitles/ImageInfo.h"

#include <unistd.h>

#include <memory>

#include "core/BitReader.h"
#include "core/ConfinedDirectory.h"
#include "core/OutputFile.h"
#include "core/RegularFile.h"
#include "core/Utilities.h"
#include "subtitles/JPGInfo.h"
#include "subtitles/PNGInfo.h"
#include "subtitles/SampleFile.h"
#include "subtitles/SubtitleError.h"

ImageInfo::~ImageInfo() = default;

ImageInfo* ImageInfo::Create(uint32_t type)
{
    switch (type) {
    case PNG_TYPE:
        return new PNGInfo();
    case JPEG_TYPE:
        return new JPGInfo();
    default:
        return nullptr;
    }
}

ImageInfo* ImageInfo::Create(uint32_t type, const std::string& path, std::vector<Error>& errors,
                             const std::string& directory)
{
    ImageInfo* image = Create(type);
    if (image)
        image->m_Loaded = image->LoadFile(path, errors, directory);
    return image;
}

ImageInfo* ImageInfo::Create(uint32_t type, const SampleFile& file, std::vector<Error>& errors)
{
    ImageInfo* image = Create(type);
    if (image) {
        // No bytes make no file to read, as an empty file is none.
        BitReader reader(file.m_Size != 0 ? file.m_Bytes : nullptr, file.m_Size, file.m_Path);
        image->m_Loaded = image->LoadWhole(reader, errors);
    }
    return image;
}

ImageInfo* ImageInfo::Create(uint32_t type, BitReader* reader, uint64_t offset, std::vector<Error>& errors,
                             uint64_t size)
{
    ImageInfo* image = Create(type);
    if (!image)
        return nullptr;
    // An image stored inside the input ends with its extent, never later
    // than the reader: the walks are bounded by it as a file's are by the
    // file's size.
    const uint64_t available = reader && offset < reader->BufferSize() ? reader->BufferSize() - offset : 0;
    // With a 1000-byte reader and an offset of 200, 800 bytes are available: a size of 300 is
    // kept, while TO_READER_END is cut to 800.
    image->m_FileSize = size < available ? size : available;
    image->Load(reader, offset, errors);
    return image;
}

ImageInfo* ImageInfo::CreateFromOutput(uint32_t type, const std::string& path, std::vector<Error>& errors)
{
    // Held by a smart pointer until the end, so the image is freed if reading back or loading
    // throws.
    std::unique_ptr<ImageInfo> image(Create(type));
    if (!image)
        return nullptr;
    BitReader reader(OutputFile::ReadBack(path), path);
    reader.ReadsOutput();
    image->m_Loaded = image->LoadWhole(reader, errors);
    return image.release();
}

bool ImageInfo::LoadFile(const std::string& path, std::vector<Error>& errors, const std::string& directory)
{
    std::unique_ptr<BitReader> confined;
    if (!directory.empty()) {
        // The file read is the one checked as it was opened.
        std::string reason;
        bool outside = false;
        const int file = OpenConfinedFile(directory, path, reason, outside);
        if (outside) {
            errors.emplace_back(fourCC('C', 'M', 'P', 'F'), 11, SEVERITY_ERROR, 0,
                                "image file leads outside the description's directory: %s", path.c_str());
            // Returns before a reader exists, so no byte of the outside file is parsed.
            return false;
        }
        // No descriptor left is a want of the run's, not a fault of the image.
        if (file < 0)
            BitReader::CheckOpenFailure(path, reason);
        confined.reset(new BitReader(file, path));
    }
    // Exactly one of the two readers is created; the path is opened by name only when no directory
    // confines it.
    std::unique_ptr<BitReader> named(confined ? nullptr : new BitReader(path.c_str()));
    return LoadWhole(confined ? *confined : *named, errors);
}

bool ImageInfo::LoadWhole(BitReader& reader, std::vector<Error>& errors)
{
    if (!reader.IsOpen())
        errors.emplace_back(SUBT, 29, SEVERITY_ERROR, 0, "unable to open image file: %s", reader.Path().c_str());
    else
        m_FileSize = reader.BufferSize();
    // Runs even when the reader is not open, so each Load has to test its reader before reading,
    // as CheckReader does.
    return Load(&reader, 0, errors);
}

uint64_t ImageInfo::ImageEnd(const BitReader& reader, uint64_t offset) const
{
    const uint64_t size = reader.BufferSize();
    if (offset >= size)
        return size;
    // Comparing with size - offset avoids a sum that could wrap. In a 1000-byte reader at offset
    // 200, an m_FileSize of 300 ends at 500, and one of 900 ends at 1000.
    if (m_FileSize == 0 || m_FileSize > size - offset)
        return size;
    return offset + m_FileSize;
}

bool ImageInfo::CheckReader(const BitReader* reader, std::vector<Error>& errors)
{
    if (reader && reader->IsOpen())
        return true;
    errors.emplace_back(fourCC('F', 'I', 'L', 'E'), 59, SEVERITY_ERROR, 0, "unable to open image file: %s",
                        reader ? reader->Path().c_str() : "");
    return false;
}

bool ImageInfo::ReadAt(BitReader& reader, uint64_t position, unsigned count, uint64_t end, uint64_t& value)
{
    // The first test keeps end - position from wrapping below zero. On failure value is left
    // untouched.
    if (position > end || count > end - position || !reader.SetBitPosition(position * 8))
        return false;
    value = 0;
    // The first byte read ends up highest: 0x01 then 0x02 gives 0x0102, or 258.
    for (unsigned i = 0; i < count; ++i)
        value = (value << 8) | reader.ReadByte();
    return true;
}
