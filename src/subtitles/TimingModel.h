#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <string>
#include <utility>
#include <vector>

#include "core/Error.h"
#include "core/ExactSum.h"
#include "subtitles/ComputedStyleSet.h"
#include "subtitles/FreeTypeWrapper.h"
#include "subtitles/Interval.h"

class ConfigOptions;
class Event;
class ImageInfo;
class PairFindings;
class RegionElement;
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
    // An event of a document and its place in the document's event list.
    using PlacedEvent = std::pair<uint64_t, const Event*>;
    // The checks of one interval of the document's timeline, in ascending
    // order, with the events that overlap it and have a region. With
    // `findings`, whose list is `errors`, they are offered there: past the
    // run's bounds they are counted and not made.
    void CheckInterval(const Interval& interval, const std::vector<Event*>& events, std::vector<Error>& errors,
                       PairFindings* findings = nullptr);
    // The same checks, given by how the interval's events differ from the
    // interval before's: those that begin to overlap it and those that no
    // longer do, each in the order of their places. Content that stays from
    // one interval to the next is worked on when it begins and when it
    // ends, not in every interval between.
    void CheckInterval(const Interval& interval, const std::vector<PlacedEvent>& begun,
                       const std::vector<PlacedEvent>& ended, std::vector<Error>& errors,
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
    // Events that the interval checks of this process worked on: each as it
    // begins and as it ends, the text of each region whose fit is checked,
    // and all that an interval shows where its paint time lies too close to
    // the time available for the exact sum to tell, and is added up in order.
    static uint64_t EventsWorkedOn();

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
    // Forgets what the intervals of the document before kept of its
    // content; the glyphs it showed last stay in the buffer of the interval
    // before.
    void ForgetDocument();

    // What an interval's checks keep of a text element for as long as it
    // is shown, and across the intervals of its document.
    struct ShownElement {
        // Its different glyphs, in the order met, and its time when each
        // of its characters is copied; worked out once.
        bool m_Measured = false;
        std::vector<uint32_t> m_CodePoints;
        double m_CopiedTime = 0;
        // Its events that the content holds and paints.
        uint64_t m_Events = 0;
        // The interval it last began to be shown in, and its text's time
        // there.
        uint64_t m_BegunIn = 0;
        double m_BegunTime = 0;
    };
    // An event of the current interval's content; painted unless it lacks
    // a region or an element, or its region's opacity is 0.
    struct ContentEvent {
        const Event* m_Event;
        bool m_Painted;
    };
    ShownElement& Measured(const TimedElement& element);
    // The content of the interval as an event begins or ends to be shown.
    void Show(uint64_t place, const Event* event);
    void Hide(uint64_t place);
    // A text that begins to be shown: whose glyphs are all buffered costs
    // a copy of each; another is walked character by character.
    double BegunTextTime(const TimedElement& element, const ShownElement& shown);
    // Adds the element's glyphs to the shown ones, or takes them away.
    void ShowGlyphs(const TimedElement& element, const ShownElement& shown, bool show);
    bool GlyphBuffered(const GlyphKey& key) const;
    // A term of the paint time added to a sum, or taken from it: the sums
    // hold only finite terms, the others are counted.
    void AddTerm(ExactSum& sum, double term);
    void SubtractTerm(ExactSum& sum, double term);
    // Whether the content's paint time exceeds the time available: `time`
    // is what the sum of its terms in the content's order comes to, or a
    // value that prints as it does.
    bool PaintTimeExceeds(double clear, double available, double& time);
    // The paint time of the content as the sum in its order makes it.
    double PaintTimeInOrder(double clear);
    // The text of each region that the text fit checks, in the content's
    // order: a text event is measured while fewer are than there are
    // regions among the events up to it.
    std::vector<const ContentEvent*> TextFitEvents();

    std::unordered_map<const TimedElement*, ShownElement> m_Elements;
    // The interval's content by place.
    std::map<uint64_t, ContentEvent> m_Content;
    uint64_t m_Intervals = 0;
    // The places of the painted events with text, and those of each
    // region's painted events; the regions by their first place.
    std::set<uint64_t> m_TextPlaces;
    std::unordered_map<const RegionElement*, std::set<uint64_t>> m_RegionPlaces;
    std::set<std::pair<uint64_t, const RegionElement*>> m_RegionsByFirst;
    // How many events are painted, and the elements that began to be
    // shown in the interval, in the order of their places.
    uint64_t m_Painted = 0;
    std::vector<const TimedElement*> m_Begun;
    // The paint time's terms that stay the same while shown: each event's
    // image copy and its text as copied, and the background fills of its
    // region; terms that are not finite are only counted.
    ExactSum m_TimeTerms;
    ExactSum m_AreaTerms;
    uint64_t m_UnsummedTerms = 0;
    // The glyphs of the text shown, each with the number of elements shown
    // that have it, and how many of them are of each font size. These are
    // the current buffer, beside the glyphs recorded one by one through
    // CheckGlyphBuffers; between intervals they are the buffer before.
    std::map<GlyphKey, uint64_t, GlyphKeyLess> m_ShownGlyphs;
    std::map<double, uint64_t> m_ShownSizes;
    // Whether the shown glyphs overflow the buffer, worked out again only
    // when their sizes change.
    mutable bool m_SizesChanged = true;
    mutable bool m_SizesOverflow = false;
    mutable double m_SizesContents = 0;
    // A paragraph laid out in a region's width: its box and its text as the
    // findings show it.
    struct Layout {
        FT_BBox m_Box;
        std::string m_Printable;
    };
    std::map<std::pair<const TimedElement*, int32_t>, Layout> m_Layouts;
};
