// Fuzz entry point over the render and timing model: the bytes after the
// first are a timed-text document, parsed into the model by the builder of
// the test support (which stands in for the subtitle document handler),
// resolved, and run through one timing model the way the document
// validation drives it: the document checks, then every interval of its
// timeline with the events that overlap it. The document is given twice,
// as two documents of one track. The first byte picks the media profile,
// the rates, the root container size and the sizes of the two images that
// documents can reference. Text is measured with the DejaVu fonts where
// they are installed.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../tests/support/TimedTextDocument.h"
#include "app/XmlLibraries.h"
#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "subtitles/PNGInfo.h"
#include "subtitles/Timeline.h"
#include "subtitles/TimingModel.h"

namespace {

// Frame-rate numerator and denominator, tick rate.
// clang-format off
constexpr uint32_t RATES[][3] = {
    {25,    1,    1000},
    {30000, 1001, 10000000},
    {0,     1,    1000},
    {25,    1,    0},
};

constexpr uint32_t ROOT_SIZES[][2] = {
    {1920, 1080},
    {0,    0},
    {65536, 65536},
    {4294967295u, 1},
};

constexpr uint32_t IMAGE_SIZES[][2] = {
    {1920, 1080},
    {65536, 32768},
};

constexpr uint32_t PROFILES[] = {
    MediaProfiles::HD_MEDIA_PROFILE,
    MediaProfiles::PD_MEDIA_PROFILE,
};
// clang-format on

const char* const FONT_DIRECTORY = "/usr/share/fonts/truetype/dejavu/";

void NameFonts(ConfigOptions& options)
{
    const std::string sans = std::string(FONT_DIRECTORY) + "DejaVuSans";
    const std::string mono = std::string(FONT_DIRECTORY) + "DejaVuSansMono";
    if (::access((sans + ".ttf").c_str(), R_OK) != 0)
        return;
    options.m_SansRegFont = sans + ".ttf";
    options.m_SansBoldFont = sans + "-Bold.ttf";
    options.m_SansItalFont = sans + "-Oblique.ttf";
    options.m_SansBoldItalFont = sans + "-BoldOblique.ttf";
    options.m_MonoRegFont = mono + ".ttf";
    options.m_MonoBoldFont = mono + "-Bold.ttf";
    options.m_MonoItalFont = mono + "-Oblique.ttf";
    options.m_MonoBoldItalFont = mono + "-BoldOblique.ttf";
}

void Validate(TimingModel& model, const test::TimedTextDocument& document, const std::vector<ImageInfo*>& images,
              const uint32_t* rates, const uint32_t* root, std::vector<Error>& errors)
{
    model.InitFragment(rates[0], rates[1], root[0], root[1], "fuzz.ttml");
    Timeline timeline;
    for (const Event* event : document.m_Events)
        timeline.AddInterval(event->m_Interval);
    if (timeline.m_Points.empty()) {
        model.AddEmptyFragment();
        return;
    }
    model.CheckFragment(images, timeline, errors);
    std::vector<Event*> events;
    for (Timeline::const_iterator it = timeline.begin(); it != timeline.end(); it++) {
        const Interval interval = *it;
        events.clear();
        for (Event* event : document.m_Events) {
            if (event->m_Region && interval.Overlaps(event->m_Interval))
                events.push_back(event);
        }
        model.CheckInterval(interval, events, errors);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    // The XML libraries, started once for the whole run and stopped at its
    // exit, as the program's entry point does.
    static XmlLibraries libraries;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t pick = data[0];
    const uint32_t* rates = RATES[pick % 4];
    const uint32_t* root = ROOT_SIZES[(pick >> 2) % 4];
    const uint32_t* imageSize = IMAGE_SIZES[(pick >> 4) & 1];
    FileProperties::GlobalFileProperties().m_MediaProfile = PROFILES[(pick >> 5) & 1];
    SubTime::s_FrameRateNum = rates[0];
    SubTime::s_FrameRateDen = rates[1];
    SubTime::s_TickRate = rates[2];

    PNGInfo image;
    image.m_Width = imageSize[0];
    image.m_Height = imageSize[1];
    const std::vector<ImageInfo*> images = {&image, &image};
    test::TimedTextDocument document(images);
    document.Parse(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    document.Resolve(root[0], root[1], false);

    ConfigOptions options;
    if (pick & 0x40)
        NameFonts(options);
    std::vector<Error> errors;
    TimingModel model(options, errors);
    model.m_TickRate = rates[2];
    model.m_DocumentDuration = 2000;
    Validate(model, document, images, rates, root, errors);
    model.m_IsLastDocument = true;
    Validate(model, document, images, rates, root, errors);
    return 0;
}
