#pragma once

#include "boxes/Box.h"

// 'emsg': an event message for the player, carried at the top level of a
// streaming file. Everything it holds is recorded as properties.
class EventMessageBox : public FullBox {
public:
    EventMessageBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}

    bool Parse() override;
    bool VersionIsValid() const override { return m_Version == 0; }

private:
    // Reads and records a NUL-terminated string that must end inside the box;
    // without its terminator the reader stays where the string began.
    bool ReadTerminatedString(const char* name);
};
