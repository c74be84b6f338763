#pragma once

#include "boxes/Box.h"

// 'imif': IPMP information inside a protection scheme box. Its payload is not
// read; whether it may stand where it does is judged by the enclosing 'sinf'.
class IPMPInfoBox : public FullBox {
public:
    IPMPInfoBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}

    bool Parse() override;
};
