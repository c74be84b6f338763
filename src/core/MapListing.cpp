#include "core/MapListing.h"

#include <algorithm>

#include "core/DiskRoom.h"

uint64_t& MapListing::TextBound()
{
    static uint64_t bound = MAX_TEXT;
    return bound;
}

uint64_t& MapListing::LinesBound()
{
    static uint64_t bound = MAX_LINES;
    return bound;
}

uint64_t& MapListing::LinesPerInputByte()
{
    static uint64_t room = LINES_PER_INPUT_BYTE;
    return room;
}

uint64_t MapListing::Digits(uint64_t value)
{
    uint64_t digits = 1;
    for (; value >= 10; value /= 10)
        ++digits;
    return digits;
}

void MapListing::AddInput(uint64_t bytes)
{
    m_InputBytes = bytes > UINT64_MAX - m_InputBytes ? UINT64_MAX : m_InputBytes + bytes;
}

uint64_t MapListing::LinesRoom() const
{
    const uint64_t perInput = m_LinesPerInputByte && m_InputBytes > UINT64_MAX / m_LinesPerInputByte
                                  ? UINT64_MAX
                                  : m_InputBytes * m_LinesPerInputByte;
    return std::max(m_LinesFloor, perInput);
}

uint64_t MapListing::OwnLinesLeft() const
{
    const uint64_t room = LinesRoom();
    return m_LinesUsed < room ? room - m_LinesUsed : 0;
}

uint64_t MapListing::LinesLeft() const
{
    return std::min(OwnLinesLeft(), DiskRoom::Run().Left());
}

void MapListing::CountLines(uint64_t text)
{
    m_LinesUsed = text > UINT64_MAX - m_LinesUsed ? UINT64_MAX : m_LinesUsed + text;
    DiskRoom::Run().Take(text);
}

std::string MapListing::LinesRoomWords() const
{
    if (m_StoppedByRun)
        return "the box maps, the findings listed and the subtitle samples written of this run take up to " +
               std::to_string(DiskRoom::Run().Room()) + " bytes of disk together, each counted as it is made";
    return "the box maps list up to " + std::to_string(LinesRoom()) +
           " bytes of text in all, each line counted as the file is read";
}

uint64_t MapListing::Admit(uint64_t count, const EntryTexts& entries, const std::string& path,
                           uint64_t entriesOffset, bool again, bool& stopped)
{
    stopped = false;
    uint64_t listed = 0;
    if (Decided(count, path, entriesOffset, again, listed))
        return listed;
    uint64_t left = m_Bound - m_Used;
    const uint64_t linesLeft = LinesLeft();
    uint64_t taken = 0;
    bool linesRanOut = false;
    entries([&](uint64_t text) {
        if (stopped || listed == count)
            return false;
        if (text > left || text > linesLeft - taken) {
            // The room for all lines is what ends the listing of everything.
            linesRanOut = text > linesLeft - taken;
            stopped = true;
            return false;
        }
        left -= text;
        taken += text;
        ++listed;
        return true;
    });
    m_Used = m_Bound - left;
    CountLines(taken);
    if (stopped && linesRanOut) {
        m_StoppedByRun = linesLeft < OwnLinesLeft() + taken;
        m_LinesStop.Stop(path, entriesOffset, listed);
    } else if (stopped) {
        m_TableStop.Stop(path, entriesOffset, listed);
    }
    return listed;
}

bool MapListing::AdmitBox(const std::string& path, uint64_t offset, bool again, bool& stopped)
{
    stopped = false;
    const StopPoint& stop = m_LinesStop;
    // A box read again is listed when it starts before where the listing
    // stopped: boxes are read in the order of the file.
    if (again)
        return !stop.m_Stopped || (path == stop.m_Path && offset < stop.m_Offset);
    if (stop.m_Stopped)
        return false;
    if (LinesLeft() > 0)
        return true;
    m_StoppedByRun = OwnLinesLeft() > 0;
    m_LinesStop.Stop(path, offset, 0);
    stopped = true;
    return false;
}

bool MapListing::Decided(uint64_t count, const std::string& path, uint64_t entriesOffset, bool again,
                         uint64_t& listed) const
{
    if (count == 0 || (!again && (m_TableStop.m_Stopped || m_LinesStop.m_Stopped))) {
        listed = 0;
        return true;
    }
    if (again) {
        listed = Again(count, path, entriesOffset);
        return true;
    }
    return false;
}

uint64_t MapListing::Again(uint64_t count, const std::string& path, uint64_t entriesOffset) const
{
    return std::min(m_TableStop.Again(count, path, entriesOffset), m_LinesStop.Again(count, path, entriesOffset));
}

uint64_t MapListing::StopPoint::Again(uint64_t count, const std::string& path, uint64_t offset) const
{
    // Tables are read in the order of the file, and a table's entries lie
    // in its box: those before where the listing stopped start before it.
    // A box read again comes from the input file, which an initialization
    // segment of another name may have come before: where the listing
    // stopped in that, nothing of the input file is listed.
    if (!m_Stopped || (path == m_Path && offset < m_Offset))
        return count;
    if (path == m_Path && offset == m_Offset)
        return std::min(count, m_Listed);
    return 0;
}

void MapListing::StopPoint::Stop(const std::string& path, uint64_t offset, uint64_t listed)
{
    m_Stopped = true;
    m_Path = path;
    m_Offset = offset;
    m_Listed = listed;
}
