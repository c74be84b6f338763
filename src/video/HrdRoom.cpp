#include "video/HrdRoom.h"

HrdRoom& HrdRoom::Run()
{
    static HrdRoom room;
    return room;
}

std::string HrdRoom::StepsPast() const
{
    return "would take the HRD models of this run past " + std::to_string(m_Steps.Allowed()) +
           " steps (a fixed room and one step for every " + std::to_string(STREAM_BYTES_PER_STEP) +
           " bytes of the video streams modelled), of which they have taken " + std::to_string(m_Steps.Taken());
}
