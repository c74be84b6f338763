#pragma once

// What the AVC and HEVC tests share: a finding sink, the findings as texts,
// and the registry and settings of a test, put back when it ends.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "core/Parsable.h"
#include "video/HrdRoom.h"

namespace test {

using Texts = std::vector<std::string>;

// The first access unit from `from` on before which an HRD model keeps more
// than `room`, by what it keeps after each (`held`); held.size() where none.
inline size_t StopPast(const std::vector<uint64_t>& held, size_t from, uint64_t room)
{
    size_t stop = from;
    while (stop < held.size() && held[stop - 1] <= room)
        ++stop;
    return stop;
}

// Collects what a parser raises.
struct FindingSink : Parsable {
    FindingSink() : Parsable(nullptr, "findings", nullptr) {}
    bool Parse() override { return true; }
};

// The message of a video stream finding (the text after "  Message: ",
// without its line end), or the whole detail of any other.
inline std::string MessageOf(const Error& e)
{
    const std::string detail = e.AdditionalInfo();
    const std::string marker = "  Message: ";
    const size_t at = detail.find(marker);
    if (at == std::string::npos)
        return detail;
    std::string message = detail.substr(at + marker.size());
    if (!message.empty() && message.back() == '\n')
        message.pop_back();
    return message;
}

// "source.id: message" of each finding, in order.
inline Texts FindingTexts(const std::vector<Error>& errors)
{
    Texts texts;
    for (const Error& e : errors)
        texts.push_back(e.SourceToStr() + "." + std::to_string(e.Id()) + ": " + MessageOf(e));
    return texts;
}

inline Texts FindingCodes(const std::vector<Error>& errors)
{
    Texts codes;
    for (const Error& e : errors)
        codes.push_back(e.SourceToStr() + "." + std::to_string(e.Id()));
    return codes;
}

// The registry and settings the video code reads, and the rooms of the HRD
// models as a new run has them (with no stream added), put back when the
// test ends.
class VideoSettings {
public:
    VideoSettings(uint32_t mediaProfile, uint32_t entryType)
    {
        FileProperties& registry = FileProperties::GlobalFileProperties();
        registry.Reset();
        registry.m_MediaProfile = mediaProfile;
        registry.m_VideoSampleEntryType = entryType;
        HrdRoom::Run() = HrdRoom();
    }
    ~VideoSettings()
    {
        ConfigOptions& options = ConfigOptions::GlobalConfigOptions();
        options.m_InitialCpbRemovalDelay = m_Delay;
        options.m_InitialCpbRemovalDelayOffset = m_Offset;
        options.m_CbrMode = m_Cbr;
        FileProperties::GlobalFileProperties().Reset();
        HrdRoom::Run() = HrdRoom();
    }
    // Rooms of the HRD models of `steps` steps, `traceBytes` bytes of traces
    // and `heldBytes` bytes of memory kept by a model, for the test.
    void LowerHrdRoom(uint64_t steps, uint64_t traceBytes, uint64_t heldBytes = HrdRoom::HELD_BYTES)
    {
        HrdRoom::Run() = HrdRoom(steps, traceBytes, heldBytes);
    }
    // Option -e: delay, offset and CBR mode.
    void SetHrdFallback(uint32_t delay, uint32_t offset, bool cbr = false)
    {
        ConfigOptions& options = ConfigOptions::GlobalConfigOptions();
        options.m_InitialCpbRemovalDelay = delay;
        options.m_InitialCpbRemovalDelayOffset = offset;
        options.m_CbrMode = cbr;
    }

private:
    uint32_t m_Delay = ConfigOptions::GlobalConfigOptions().m_InitialCpbRemovalDelay;
    uint32_t m_Offset = ConfigOptions::GlobalConfigOptions().m_InitialCpbRemovalDelayOffset;
    bool m_Cbr = ConfigOptions::GlobalConfigOptions().m_CbrMode;
};

// What the HRD model of a stream took of the run's room and raised, after
// each access unit.
struct ModelRun {
    std::vector<uint64_t> m_Taken;  // the steps taken after each access unit
    std::vector<size_t> m_Raised;   // the findings raised after each
    Texts m_Findings;

    // The steps taken and the findings raised before access unit `n`.
    uint64_t TakenBefore(size_t n) const { return n == 0 ? 0 : m_Taken[n - 1]; }
    Texts RaisedBefore(size_t n) const
    {
        return Texts(m_Findings.begin(), m_Findings.begin() + std::ptrdiff_t(n == 0 ? 0 : m_Raised[n - 1]));
    }
};

// Feeds `samples` to an AVC or HEVC stream, noting what its model takes and
// raises.
template <class Stream>
ModelRun FeedNoting(Stream& stream, const std::vector<std::vector<uint8_t>>& samples)
{
    ModelRun run;
    stream.AfterEachSample([&](auto&, uint32_t) {
        run.m_Taken.push_back(HrdRoom::Run().Steps().Taken());
        run.m_Raised.push_back(stream.Findings().size());
    });
    stream.Feed(samples);
    run.m_Findings = stream.Findings();
    return run;
}

}  // namespace test
