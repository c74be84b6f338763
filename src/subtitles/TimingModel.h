#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <string>
#include <utility>
#include <vector>

#include "core/Error.h"
#include "subtitles/ComputedStyleSet.h"
#include "subtitles/FreeTypeWrapper.h"
#include "subtitles/Interval.h"

class ConfigOptions;
class Event;
class ImageInfo;
class PairFindings;
class TimedElement;
class Timeline;

// The hypothetical render model that subtitle documents are verified
// against. Each interval's content must be painted within the time since the
// previous change of content, glyphs drawn in the interval before (or earlier
// in the same one) are copied from a glyph buffer instead of rendered again,
// and a document's images must be decoded within the document's decode
// window. One model serves a whole subtitle track, so windows, buffers and
// the running document start carry from one document to the next.
class TimingModel {
public:
    // A glyph as the buffers hold it: its code point in one computed style.
    using GlyphKey = std::pair<uint32_t, ComputedStyleSet>;
    struct GlyphKeyLess {
        bool operator()(const GlyphKey& a, const GlyphKey& b) const
        {
            if (a.first != b.first)
                return a.first < b.first;
            return a.second < b.second;
        }
    };
    using GlyphBuffer = std::set<GlyphKey, GlyphKeyLess>;

    // Font-loading findings go to `errors`, which must outlive the model.
    TimingModel(ConfigOptions& options, std::vector<Error>& errors);
    // The same with the faces that `fonts` loaded, which must outlive the
    // model, instead of loading its own.
    TimingModel(std::vector<Error>& errors, const FreeTypeWrapper& fonts);
    ~TimingModel();
    TimingModel(const TimingModel&) = delete;
    TimingModel& operator=(const TimingModel&) = delete;

    // The video frame rate, root container extent and name of the document
    // that follows.
    void InitFragment(uint32_t frameRateNum, uint32_t frameRateDen, uint32_t rootWidth, uint32_t rootHeight,
                      const std::string& documentName);
    // The checks of one interval of the document's timeline, in ascending
    // order, with the events that overlap it and have a region. With
    // `findings`, whose list is `errors`, they are offered there: past the
    // run's bounds they are counted and not made.
    void CheckInterval(const Interval& interval, const std::vector<Event*>& events, std::vector<Error>& errors,
                       PairFindings* findings = nullptr);
    // The checks of one document with events, before its intervals.
    void CheckFragment(const std::vector<ImageInfo*>& images, const Timeline& timeline, std::vector<Error>& errors);
    // A document without events only moves the document start on.
    void AddEmptyFragment();

    // Seconds needed to render the element's text.
    double CalcTextRenderTime(const TimedElement& element, std::vector<Error>& errors);
    // Whether the glyph is already buffered; records it in the current buffer.
    bool CheckGlyphBuffers(uint32_t codePoint, const ComputedStyleSet& style);

    // Glyphs looked up in the buffers in this process: each glyph of a
    // text shown anew, and each different glyph of a text shown again
    // whose glyphs are all buffered, not each of its characters again.
    static uint64_t GlyphsLookedUp();
    // Paragraph layouts measured in this process: one per paragraph and
    // region width in a document, however many intervals show it.
    static uint64_t LayoutsMeasured();

    // Whether the glyphs of the current buffer, each taking its font size
    // squared, exceed the buffer's capacity; `contents` is their sum.
    bool GlyphBufferOverflows(double& contents) const;

    // Width x height over the root container's area; 0 while the root has
    // no area (a document without a root extent), so that nothing is
    // divided by zero.
    double NormalizedArea(uint32_t width, uint32_t height) const;

    Interval m_RenderWindow;
    Interval m_DecodeWindow;
    uint32_t m_FrameRateNum = 0;
    uint32_t m_FrameRateDen = 0;
    uint32_t m_RootWidth = 0;
    uint32_t m_RootHeight = 0;
    std::string m_DocumentName;
    double m_BackgroundDrawRate = 0;
    double m_ImageCopyRate = 0;
    uint32_t m_ImageDecodeRate = 0;
    double m_TextRenderRate = 1.0;
    double m_TextRenderRateCJK = 1.0;
    double m_GlyphCopyRate = 1.0;
    double m_GlyphBufferSize = 1.0;
    GlyphBuffer m_GlyphBuffer;
    GlyphBuffer m_PrevGlyphBuffer;
    bool m_IsFirstFragment = true;
    bool m_IsFirstInterval = true;
    // Set by the owner before each document.
    bool m_IsLastDocument = false;
    uint32_t m_DocumentDuration = 0;  // ticks of the track's timescale
    uint64_t m_DocumentStart = 0;     // ticks
    // Set by the subtitle document handler.
    uint32_t m_TickRate = 0;
    FreeTypeWrapper m_FontWrapper;

private:
    // The rates of the run's media profile.
    void SetRates();
    // CalcTextRenderTime for an element of the document's intervals: a
    // text whose glyphs are all buffered already (shown in the interval
    // before, as content that stays is) costs a copy of each, reckoned once
    // per document; only a text with a glyph not buffered is walked
    // character by character.
    double IntervalTextTime(const TimedElement& element, std::vector<Error>& errors);
    // Forgets what the intervals of the document before kept of its elements.
    void ForgetDocument();

    // What a document's intervals keep of a text: its different glyphs,
    // in the order met, and its time when each of them is copied.
    struct TextGlyphs {
        std::vector<uint32_t> m_CodePoints;
        double m_CopyRate = 0;
        double m_CopiedTime = 0;
    };
    std::unordered_map<const TimedElement*, TextGlyphs> m_TextGlyphs;
    // A paragraph laid out in a region's width: its box and its text as the
    // findings show it.
    struct Layout {
        FT_BBox m_Box;
        std::string m_Printable;
    };
    std::map<std::pair<const TimedElement*, int32_t>, Layout> m_Layouts;
};
