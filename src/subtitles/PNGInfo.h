#pragma once

#include "subtitles/ImageInfo.h"

// The header of a PNG image: signature, header chunk and the chunk list.
class PNGInfo : public ImageInfo {
public:
    uint32_t GetImageType() const override { return PNG_TYPE; }
    bool Load(BitReader* reader, uint64_t offset, std::vector<Error>& errors) override;
};
