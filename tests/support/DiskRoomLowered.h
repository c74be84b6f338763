#pragma once

// The room on disk of a run lowered for the guard's life, and a run started
// in it; the room and a run with nothing taken are back however the test
// ends:
//
//   const test::DiskRoomLowered lowered(10000);

#include <cstdint>

#include "core/DiskRoom.h"

namespace test {

class DiskRoomLowered {
public:
    explicit DiskRoomLowered(uint64_t bound) : m_Was(DiskRoom::Bound())
    {
        DiskRoom::Bound() = bound;
        DiskRoom::Run().Reset();
    }
    ~DiskRoomLowered()
    {
        DiskRoom::Bound() = m_Was;
        DiskRoom::Run().Reset();
    }
    DiskRoomLowered(const DiskRoomLowered&) = delete;
    DiskRoomLowered& operator=(const DiskRoomLowered&) = delete;

private:
    uint64_t m_Was;
};

}  // namespace test
