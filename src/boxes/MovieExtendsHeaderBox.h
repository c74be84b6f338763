#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'mehd': the duration of the whole fragmented movie.
class MovieExtendsHeaderBox : public FullBox {
public:
    MovieExtendsHeaderBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}

    bool Parse() override;
    bool VersionIsValid() const override { return m_Version == 0 || m_Version == 1; }

    uint64_t m_FragmentDuration = 0;
};
