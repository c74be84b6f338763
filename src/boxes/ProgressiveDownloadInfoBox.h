#pragma once

#include "boxes/Box.h"

// 'pdin': pairs of download rate and initial playback delay.
class ProgressiveDownloadInfoBox : public FullBox {
public:
    ProgressiveDownloadInfoBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}
    bool Parse() override;
};
