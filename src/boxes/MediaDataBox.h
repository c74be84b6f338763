#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'mdat': media data. Its content is not read here; what matters is which
// top-level box came just before it (a movie fragment, whose samples it holds).
class MediaDataBox : public Box {
public:
    // Kinds of data: 1 the samples of the movie fragment just before it,
    // 2 anything else.
    static constexpr uint32_t FRAGMENT_DATA = 1;
    static constexpr uint32_t OTHER_DATA = 2;

    MediaDataBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}
    bool Parse() override;

    // The top-level box parsed just before this one (not owned), or null.
    Box* PrecedingBox() const { return m_PrecedingBox; }
    uint32_t DataKind() const { return m_DataKind; }

private:
    Box* m_PrecedingBox = nullptr;
    uint32_t m_DataKind = OTHER_DATA;
};
