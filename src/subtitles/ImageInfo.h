#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Error.h"

class BitReader;
struct SampleFile;

// The header of one image file: just enough of a PNG or JPEG file to know its
// size in pixels and whether it is a well-formed image of its kind. Image
// data is never decoded.
class ImageInfo {
public:
    // Image type codes: the letters "png" and "jpeg" as 32-bit numbers.
    static constexpr uint32_t PNG_TYPE = 0x00706E67;
    static constexpr uint32_t JPEG_TYPE = 0x6A706567;
    // The size argument of the reader factory that means "to the reader's end".
    static constexpr uint64_t TO_READER_END = ~uint64_t(0);

    virtual ~ImageInfo();

    // An empty reader of the type; null for any other code.
    static ImageInfo* Create(uint32_t type);
    // A reader of the type loaded from the file at `path`, whether or not the
    // load succeeded (m_Loaded tells); null for any other code. The caller
    // owns the object. With a `directory`, the file is read only when it
    // lies inside it (OpenConfinedFile).
    static ImageInfo* Create(uint32_t type, const std::string& path, std::vector<Error>& errors,
                             const std::string& directory = std::string());
    // A reader of the type loaded from a subtitle sample's image, read as
    // the file it is extracted to would be.
    static ImageInfo* Create(uint32_t type, const SampleFile& file, std::vector<Error>& errors);
    // A reader of the type loaded from an image stored inside an open reader
    // at `offset`, `size` bytes long (an item's extent); null for any other
    // code. The image's walk never reads past its own bytes.
    static ImageInfo* Create(uint32_t type, BitReader* reader, uint64_t offset, std::vector<Error>& errors,
                             uint64_t size = TO_READER_END);
    // As Create with a path, for an image that the run wrote itself (one
    // taken out of the input): it is read where the run holds its directory
    // (OutputFile::ReadBack), never through its path, which only names it;
    // one that can no longer be had there ends the run.
    static ImageInfo* CreateFromOutput(uint32_t type, const std::string& path, std::vector<Error>& errors);

    virtual uint32_t GetImageType() const = 0;
    // Reads the header at `offset`; true when it was read and the image is
    // acceptable. The image's bytes end m_FileSize bytes after the offset
    // (at the reader's end while m_FileSize is 0).
    virtual bool Load(BitReader* reader, uint64_t offset, std::vector<Error>& errors) = 0;
    virtual bool LoadFile(const std::string& path, std::vector<Error>& errors,
                          const std::string& directory = std::string());

    uint64_t m_FileSize = 0;
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    // The header gave the size: a PNG whose header chunk was read (whatever
    // follows it), a JPEG whose frame header was reached. Without it the
    // 0 x 0 above is no size, only the absence of one.
    bool m_SizeRead = false;
    bool m_Loaded = false;

protected:
    // Loads the whole data of `reader`, a file's, as the image.
    bool LoadWhole(BitReader& reader, std::vector<Error>& errors);
    // The end of the image's bytes in the reader; the reader is open.
    uint64_t ImageEnd(const BitReader& reader, uint64_t offset) const;
    // FILE 59 for a reader without data; true when the reader can be read.
    static bool CheckReader(const BitReader* reader, std::vector<Error>& errors);
    // `count` (1..8) bytes at `position` as a big-endian number, when they
    // lie before `end`; the reader's cursor is left after them.
    static bool ReadAt(BitReader& reader, uint64_t position, unsigned count, uint64_t end, uint64_t& value);
};
