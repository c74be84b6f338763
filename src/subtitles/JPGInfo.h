#pragma once

#include "subtitles/ImageInfo.h"

// The header of a baseline JFIF JPEG image: the start markers, then the
// segments up to the first baseline frame header, which holds the size.
class JPGInfo : public ImageInfo {
public:
    uint32_t GetImageType() const override { return JPEG_TYPE; }
    bool Load(BitReader* reader, uint64_t offset, std::vector<Error>& errors) override;
};
