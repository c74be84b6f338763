#include "core/MapListing.h"

#include <algorithm>

namespace {

// The deepest line of a table, below the element of its box at `depth` + 1
// (the top-level boxes are written at depth 1): a value of an entry
// written as an attribute, or an item of a list in a list of a list of the
// table. Two spaces a level.
uint64_t Indentation(int depth)
{
    return 2 * (uint64_t(depth > 0 ? depth : 0) + 1 + 5);
}

}  // namespace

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

MapListing::Entry& MapListing::Entry::Value(uint64_t name, uint64_t value)
{
    // A line break and the indentation, then name="value".
    m_Lines += 1;
    m_Text += 1 + name + 2 + value + 1;
    return *this;
}

MapListing::Entry& MapListing::Entry::Item(uint64_t name, uint64_t value)
{
    // <item name="name" value="value"/> and a line break.
    m_Lines += 1;
    m_Text += 12 + name + 9 + value + 3 + 1;
    return *this;
}

MapListing::Entry& MapListing::Entry::List(uint64_t name)
{
    // <list name="name"> and </list>, each on a line of its own.
    m_Lines += 2;
    m_Text += 12 + name + 2 + 1 + 8;
    return *this;
}

MapListing::Entry& MapListing::Entry::Times(uint64_t count, const Entry& each)
{
    m_Bytes += count * each.m_Bytes;
    m_Lines += count * each.m_Lines;
    m_Text += count * each.m_Text;
    return *this;
}

MapListing::Entry& MapListing::Entry::Element(uint64_t name)
{
    // <name and then /> and a line break, the values between.
    m_Lines += 1;
    m_Text += 1 + name + 1 + 2 + 1;
    return *this;
}

MapListing::Entry& MapListing::Entry::ElementValue(uint64_t name, uint64_t value)
{
    // As a value of the box, one level further in.
    Value(name, value);
    m_Text += 2;
    return *this;
}

uint64_t MapListing::Cost(const Entry& entry, int depth)
{
    return entry.m_Text + entry.m_Lines * Indentation(depth);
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

uint64_t MapListing::LinesLeft() const
{
    const uint64_t room = LinesRoom();
    return m_LinesUsed < room ? room - m_LinesUsed : 0;
}

void MapListing::CountLines(uint64_t text)
{
    m_LinesUsed = text > UINT64_MAX - m_LinesUsed ? UINT64_MAX : m_LinesUsed + text;
}

uint64_t MapListing::Admit(uint64_t count, const std::function<Entry(uint64_t)>& entry, int depth,
                           const std::string& path, uint64_t entriesOffset, bool again, bool& stopped)
{
    stopped = false;
    uint64_t listed = 0;
    if (Decided(count, path, entriesOffset, again, listed))
        return listed;
    uint64_t left = m_Bound - m_Used;
    const uint64_t linesLeft = LinesLeft();
    uint64_t taken = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t cost = Cost(entry(i), depth);
        if (cost > left || cost > linesLeft - taken) {
            m_Used = m_Bound - left;
            CountLines(taken);
            // The room for all lines is what ends the listing of everything.
            (cost > linesLeft - taken ? m_LinesStop : m_TableStop).Stop(path, entriesOffset, i);
            stopped = true;
            return i;
        }
        left -= cost;
        taken += cost;
    }
    m_Used = m_Bound - left;
    CountLines(taken);
    return count;
}

uint64_t MapListing::Admit(uint64_t count, const Entry& entry, int depth, const std::string& path,
                           uint64_t entriesOffset, bool again, bool& stopped)
{
    stopped = false;
    uint64_t listed = 0;
    if (Decided(count, path, entriesOffset, again, listed))
        return listed;
    const uint64_t cost = std::max<uint64_t>(Cost(entry, depth), 1);
    const uint64_t tableFits = (m_Bound - m_Used) / cost;
    const uint64_t linesFit = LinesLeft() / cost;
    const uint64_t fits = std::min(tableFits, linesFit);
    if (fits >= count) {
        m_Used += count * cost;  // at most what was left
        CountLines(count * cost);
        return count;
    }
    m_Used += fits * cost;
    CountLines(fits * cost);
    (linesFit <= tableFits ? m_LinesStop : m_TableStop).Stop(path, entriesOffset, fits);
    stopped = true;
    return fits;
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
