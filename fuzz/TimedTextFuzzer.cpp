// Fuzz entry point over the timed-text document model: the bytes after the
// first are a document, parsed by a hardened parser into the model (elements,
// styles, regions) and resolved (region styles and pixels, regions of the
// tree, computed styles, percolation into events, the begin order); the
// events are then laid on a timeline and walked. The first byte picks the
// frame and tick rates (zero rates among them) and the root container size.
// Until the subtitle document handler lands, the builder of the test support
// stands in for it as the road from a document to the tree.

#include <cstddef>
#include <cstdint>
#include <string>

#include "../tests/support/TimedTextDocument.h"
#include "subtitles/Timeline.h"

namespace {

struct Setting {
    uint32_t m_FrameRateNum;
    uint32_t m_FrameRateDen;
    uint32_t m_TickRate;
};

// clang-format off
constexpr Setting SETTINGS[] = {
    {30000, 1001, 10000000},
    {25,    1,    1000},
    {24000, 1001, 90000},
    {60,    1,    1},
    {0,     1,    1000},
    {25,    0,    1000},
    {25,    1,    0},
    {1,     4294967295u, 4294967295u},
};

constexpr uint32_t ROOT_SIZES[][2] = {
    {1920, 1080},
    {1280, 720},
    {0,    0},
    {4294967295u, 1},
};
// clang-format on

// Walks what the render model will walk: the intervals of the timeline and
// each event against the next.
void Walk(const std::vector<Event*>& events)
{
    Timeline timeline;
    for (const Event* event : events)
        timeline.AddInterval(event->m_Interval);
    for (Timeline::const_iterator it = timeline.begin(); it != timeline.end(); it++) {
        const Interval interval = *it;
        SubTime::ToString(interval.m_Lower);
        interval.m_Upper.ToTicksFrameRounded();
    }
    if (timeline.Size() > 0)
        timeline.GetTotalInterval();
    for (size_t i = 1; i < events.size(); ++i) {
        events[i]->m_Interval.Overlaps(events[i - 1]->m_Interval);
        events[i]->IsIndependentOf(events[i - 1]);
        if (events[i]->m_Region)
            events[i]->m_Region->Overlaps(events[i - 1]->m_Region);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    // Started once for the whole run; every parse below nests inside.
    xercesc::XMLPlatformUtils::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const Setting& setting = SETTINGS[data[0] % (sizeof SETTINGS / sizeof SETTINGS[0])];
    const uint32_t* root = ROOT_SIZES[(data[0] >> 3) % (sizeof ROOT_SIZES / sizeof ROOT_SIZES[0])];
    SubTime::s_FrameRateNum = setting.m_FrameRateNum;
    SubTime::s_FrameRateDen = setting.m_FrameRateDen;
    SubTime::s_TickRate = setting.m_TickRate;

    // The model only holds image headers: two places stand for them.
    static int images[2];
    test::TimedTextDocument document(
        {reinterpret_cast<ImageInfo*>(&images[0]), reinterpret_cast<ImageInfo*>(&images[1])});
    document.Parse(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    document.Resolve(root[0], root[1], (data[0] & 0x80) != 0);
    Walk(document.m_Events);
    return 0;
}
