// Fuzz entry point over the image header readers: the bytes after the first
// are an image, read from an in-memory buffer by the PNG or the JPEG reader.
// The first byte picks the reader and whether the image is given an extent
// shorter than the bytes that follow it, as an image stored inside a
// container is.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/BitReader.h"
#include "core/Error.h"
#include "subtitles/ImageInfo.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint32_t type = (data[0] & 1) ? ImageInfo::JPEG_TYPE : ImageInfo::PNG_TYPE;
    const uint64_t extent = (data[0] & 2) ? (size - 1) / 2 : ImageInfo::TO_READER_END;
    BitReader reader(data, size);
    std::vector<Error> errors;
    std::unique_ptr<ImageInfo> image(ImageInfo::Create(type, &reader, 1, errors, extent));
    return 0;
}
