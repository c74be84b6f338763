// The checks of a timed-text document after its parse: the model finished
// (region styles, the root region, computed styles, events), the regions,
// images and fonts of every interval, the render and timing model, and the
// document as a whole.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <unordered_map>
#include <queue>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/FileProperties.h"
#include "core/Utilities.h"
#include "subtitles/Event.h"
#include "subtitles/ImageInfo.h"
#include "subtitles/Interval.h"
#include "subtitles/PairFindings.h"
#include "subtitles/RectangleOverlaps.h"
#include "subtitles/SubTime.h"
#include "subtitles/SubtitleError.h"
#include "subtitles/SubtitleHandler.h"
#include "subtitles/Timeline.h"
#include "subtitles/TimingModel.h"
#include "subtitles/URI.h"
#include "xml/XmlAnalyzer.h"

namespace {

const char* const TEXT_SCHEMA_STEM = "cff-tt-text-ttaf1-dfxp-";
const char* const IMAGE_SCHEMA_STEM = "cff-tt-image-ttaf1-dfxp-";
const char* const SMPTE_SCHEMA_STEM = "cff-tt-image-smpte-tt-";
const char* const META_SCHEMA_STEM = "cff-tt-meta-";
// More regions than this active at once is a finding.
const int MAX_ACTIVE_REGIONS = 4;

bool HasZeroOpacity(const StyleSet& styles)
{
    const StyleValue* opacity = styles.Find("opacity");
    return opacity && std::atof(opacity->c_str()) == 0.0;
}

// tts:showBackground from the region's style set, else its own attributes,
// else the default.
std::string BackgroundSetting(const RegionElement* region)
{
    if (const StyleValue* value = region->Find("showBackground"))
        return value->Text();
    if (const StyleValue* value = region->m_OwnStyles.Find("showBackground"))
        return value->Text();
    return "always";
}

std::string RegionText(const RegionElement* region)
{
    char text[512];
    std::snprintf(text, sizeof text, "%d, %d, %d, %d", int(region->m_OriginX), int(region->m_OriginY),
                  int(region->m_ExtentWidth), int(region->m_ExtentHeight));
    return text;
}

uint64_t& EventsLookedAtCount()
{
    static uint64_t events = 0;
    return events;
}

uint64_t& PairsComparedCount()
{
    static uint64_t pairs = 0;
    return pairs;
}

Error ElementFinding(const Element& element, unsigned id, Severity severity, const std::string& message)
{
    return SubtitleError(element, "%s", message.c_str()).ToError(id, severity, 0);
}

bool IsTtmlSubNamespace(const std::string& name)
{
    return StringBeginsWithPrefix(name, URI::TT(), '#', false);
}

// How the events with a region that overlap each interval of a timeline
// differ from those of the interval before, for intervals given in
// ascending order: the events that begin to overlap it and those that no
// longer do, each by its place in the event list and in that order. A
// sweep over the events ordered by their beginning and by their end looks
// at each event as it begins and as it ends, never at the events that go on
// overlapping interval after interval. The intervals are those between
// consecutive points of a timeline that holds both ends of every event: an
// event overlaps the intervals from its beginning to its end, and one of
// length zero none.
class ActiveEvents {
public:
    explicit ActiveEvents(const std::vector<Event*>& events) : m_Events(events), m_States(events.size(), WAITING)
    {
        for (size_t i = 0; i < events.size(); ++i) {
            const Interval& span = events[i]->m_Interval;
            if (events[i]->m_Region && span.m_Lower.m_Valid && span.m_Upper.m_Valid)
                m_ByBegin.push_back(i);
        }
        std::stable_sort(m_ByBegin.begin(), m_ByBegin.end(), [&events](size_t a, size_t b) {
            return events[a]->m_Interval.m_Lower.m_Frames < events[b]->m_Interval.m_Lower.m_Frames;
        });
    }

    void Advance(const Interval& interval, std::vector<TimingModel::PlacedEvent>& begun,
                 std::vector<TimingModel::PlacedEvent>& ended)
    {
        begun.clear();
        ended.clear();
        m_Starting.clear();
        while (m_Next < m_ByBegin.size() &&
               m_Events[m_ByBegin[m_Next]]->m_Interval.m_Lower.m_Frames < interval.m_Upper.m_Frames) {
            const size_t index = m_ByBegin[m_Next++];
            m_States[index] = STARTING;
            m_Starting.push_back(index);
            m_Ends.push({m_Events[index]->m_Interval.m_Upper.m_Frames, index});
        }
        while (!m_Ends.empty() && m_Ends.top().first <= interval.m_Lower.m_Frames) {
            const size_t index = m_Ends.top().second;
            m_Ends.pop();
            if (m_States[index] == SHOWN)
                ended.emplace_back(index, m_Events[index]);
            m_States[index] = DONE;
        }
        for (size_t index : m_Starting) {
            if (m_States[index] != STARTING)
                continue;
            m_States[index] = SHOWN;
            begun.emplace_back(index, m_Events[index]);
        }
        std::sort(begun.begin(), begun.end());
        std::sort(ended.begin(), ended.end());
        EventsLookedAtCount() += begun.size();
    }

private:
    enum State : uint8_t { WAITING, STARTING, SHOWN, DONE };
    using End = std::pair<uint64_t, size_t>;
    const std::vector<Event*>& m_Events;
    std::vector<State> m_States;
    std::vector<size_t> m_ByBegin;
    size_t m_Next = 0;
    std::vector<size_t> m_Starting;
    std::priority_queue<End, std::vector<End>, std::greater<End>> m_Ends;
};

RectangleOverlaps::Rectangle AreaOf(const RegionElement* region)
{
    return {int64_t(region->m_OriginX), int64_t(region->m_OriginY),
            int64_t(region->m_OriginX) + region->m_ExtentWidth, int64_t(region->m_OriginY) + region->m_ExtentHeight};
}

// The regions that show their background whatever is active, in identifier
// order, and what the pairwise checks ask of every region of the document:
// whether its opacity is 0, and how many of the regions shown always,
// itself aside, it overlaps. These counts are what lets the checks stop
// comparing once the findings are no longer listed.
class ShownRegions {
public:
    explicit ShownRegions(const ElementMap<RegionElement>& regions)
    {
        std::vector<const RegionElement*> all;
        std::vector<RectangleOverlaps::Rectangle> areas;
        std::vector<bool> isShown;
        RectangleOverlaps shownAreas;
        // The displayed regions shown only with content, whose overlaps
        // count for the content's pairs.
        RectangleOverlaps withContentAreas;
        bool anyWithContent = false;
        for (const auto& entry : regions) {
            const RegionElement* region = entry.second;
            all.push_back(region);
            areas.push_back(AreaOf(region));
            isShown.push_back(region->m_Displayed && BackgroundSetting(region) != "whenActive");
            if (isShown.back()) {
                m_Shown.emplace_back(&entry.first, region);
                shownAreas.Add(areas.back(), 1);
            } else if (region->m_Displayed) {
                withContentAreas.Add(areas.back(), 1);
                anyWithContent = true;
            }
        }
        const std::vector<uint64_t> overlapping = shownAreas.Weights(areas);
        const std::vector<uint64_t> overlappingWithContent =
            anyWithContent ? withContentAreas.Weights(areas) : std::vector<uint64_t>(areas.size(), 0);
        for (size_t i = 0; i < all.size(); ++i) {
            const uint64_t itself = isShown[i] && areas[i].HasArea() ? 1 : 0;
            const uint64_t displayedItself = all[i]->m_Displayed && areas[i].HasArea() ? 1 : 0;
            m_Facts[all[i]] = {HasZeroOpacity(all[i]->m_OwnStyles), overlapping[i] - itself,
                               overlapping[i] + overlappingWithContent[i] > displayedItself};
        }
    }

    // Two regions shown always that overlap are a finding, the first of the
    // two in identifier order its element. Each region is compared with
    // those after it until its overlaps with them are all found, the
    // earlier ones having been found before; once the findings are no longer
    // listed, the pairs left are counted by their sum.
    void CheckPairs(PairFindings& pairs) const
    {
        uint64_t twice = 0;
        std::vector<uint64_t> overlaps(m_Shown.size());
        for (size_t a = 0; a < m_Shown.size(); ++a) {
            overlaps[a] = OthersOverlapping(m_Shown[a].second);
            twice += overlaps[a];
        }
        std::vector<uint64_t> foundBefore(m_Shown.size(), 0);
        uint64_t handed = 0;
        bool listing = true;
        for (size_t a = 0; a < m_Shown.size() && listing; ++a) {
            const RegionElement* first = m_Shown[a].second;
            uint64_t left = overlaps[a] - foundBefore[a];
            for (size_t b = a + 1; b < m_Shown.size() && left > 0 && listing; ++b) {
                const RegionElement* second = m_Shown[b].second;
                ++PairsComparedCount();
                if (!first->Overlaps(second))
                    continue;
                --left;
                ++foundBefore[b];
                ++handed;
                if (!pairs.Wanted(28, SEVERITY_ERROR)) {
                    listing = false;
                    break;
                }
                char text[1024];
                std::snprintf(text, sizeof text,
                              "region '%s' origin: %d, %d extent: %d, %d\nregion '%s' origin: %d, %d extent: %d, %d",
                              first->m_Id.c_str(), int(first->m_OriginX), int(first->m_OriginY),
                              int(first->m_ExtentWidth), int(first->m_ExtentHeight), second->m_Id.c_str(),
                              int(second->m_OriginX), int(second->m_OriginY), int(second->m_ExtentWidth),
                              int(second->m_ExtentHeight));
                pairs.Keep(ElementFinding(*first, 28, SEVERITY_ERROR, text));
            }
        }
        pairs.Count(28, SEVERITY_ERROR, twice / 2 - handed);
    }

    const std::vector<std::pair<const std::string*, const RegionElement*>>& List() const { return m_Shown; }

    bool ZeroOpacity(const RegionElement* region) const { return Facts(region).m_ZeroOpacity; }
    // The regions shown always, the region itself aside, that it overlaps.
    uint64_t OthersOverlapping(const RegionElement* region) const { return Facts(region).m_OthersOverlapping; }
    // Whether it may overlap another displayed region: false only where it
    // is known to overlap none.
    bool OverlapsDisplayed(const RegionElement* region) const { return Facts(region).m_OverlapsDisplayed; }

private:
    struct RegionFacts {
        bool m_ZeroOpacity;
        uint64_t m_OthersOverlapping;
        bool m_OverlapsDisplayed;
    };

    RegionFacts Facts(const RegionElement* region) const
    {
        const auto found = m_Facts.find(region);
        if (found != m_Facts.end())
            return found->second;
        // Content takes its regions from the document's, which are all
        // above; any other is compared here.
        RegionFacts facts{HasZeroOpacity(region->m_OwnStyles), 0, true};
        for (const auto& entry : m_Shown)
            facts.m_OthersOverlapping += entry.second != region && entry.second->Overlaps(region);
        return facts;
    }

    std::vector<std::pair<const std::string*, const RegionElement*>> m_Shown;
    std::unordered_map<const RegionElement*, RegionFacts> m_Facts;
};

// The pairwise checks of the content active in one interval, each element
// once, in the order of the event list. Two pieces of content in one region
// showing different images are a finding; two in different regions that
// overlap, both displayed and not of one paragraph, are another; and so is
// each piece of content with each region shown always that overlaps its
// own. Each piece of content is compared with those after it until its
// pairs with them are all found (those with the ones before it were found
// before), and with the regions shown always until their overlaps are;
// once neither finding is listed any longer, what is left is counted by
// the sums of the content in each region and paragraph, not compared.
class ContentPairs {
public:
    ContentPairs(const std::vector<const Event*>& distinct, const ShownRegions& shown, const std::string& begin,
                 const std::string& end)
        : m_Shown(shown), m_Begin(begin), m_End(end)
    {
        m_Rows.reserve(distinct.size());
        for (const Event* event : distinct) {
            Row row;
            row.m_Event = event;
            row.m_Region = event->m_Region;
            row.m_Paragraph = event->m_Element->m_Paragraph;
            row.m_Image = event->m_Element->m_ImageIndex;
            row.m_ZeroOpacity = shown.ZeroOpacity(row.m_Region);
            m_Rows.push_back(row);
        }
        CountImagePairs();
        CountOverlapPairs();
    }

    void Check(PairFindings& pairs)
    {
        uint64_t imagesHanded = 0;
        uint64_t overlapsHanded = 0;
        for (size_t a = 0; a < m_Rows.size(); ++a) {
            const bool images = pairs.Open(98, SEVERITY_ERROR);
            const bool overlaps = pairs.Open(28, SEVERITY_ERROR);
            if (!images && !overlaps)
                break;
            const Row& first = m_Rows[a];
            if (first.m_ZeroOpacity)
                continue;
            const RegionElement* region = first.m_Region;
            uint64_t imagesLeft = images ? first.m_ImagePairs - first.m_ImagesBefore : 0;
            uint64_t overlapsLeft = overlaps ? first.m_OverlapPairs - first.m_OverlapsBefore : 0;
            for (size_t b = a + 1; b < m_Rows.size() && (imagesLeft > 0 || overlapsLeft > 0); ++b) {
                Row& second = m_Rows[b];
                ++PairsComparedCount();
                if (imagesLeft > 0 && ShowDifferentImages(first, second)) {
                    --imagesLeft;
                    ++second.m_ImagesBefore;
                    ++imagesHanded;
                    if (pairs.Wanted(98, SEVERITY_ERROR)) {
                        char text[1024];
                        std::snprintf(text, sizeof text,
                                      "time interval %s - %s :\n  region name %s \n  region location %s\n  found "
                                      "references to images at indices  %d, %d",
                                      m_Begin.c_str(), m_End.c_str(), region->m_Id.c_str(), RegionText(region).c_str(),
                                      int(first.m_Image), int(second.m_Image));
                        pairs.Keep(ElementFinding(*first.m_Event->m_Element, 98, SEVERITY_ERROR, text));
                    }
                }
                if (overlapsLeft > 0 && Overlap(first, second)) {
                    --overlapsLeft;
                    ++second.m_OverlapsBefore;
                    ++overlapsHanded;
                    if (pairs.Wanted(28, SEVERITY_ERROR)) {
                        char text[1024];
                        std::snprintf(text, sizeof text, "time interval %s - %s :\n  regions %s\n  and %s overlap",
                                      m_Begin.c_str(), m_End.c_str(), RegionText(region).c_str(),
                                      RegionText(second.m_Region).c_str());
                        pairs.Keep(ElementFinding(*first.m_Event->m_Element, 28, SEVERITY_ERROR, text));
                    }
                }
            }
            if (!overlaps || !region->m_Displayed)
                continue;
            uint64_t shownLeft = m_Shown.OthersOverlapping(region);
            for (auto other = m_Shown.List().begin(); other != m_Shown.List().end() && shownLeft > 0; ++other) {
                ++PairsComparedCount();
                if (other->second == region || !other->second->Overlaps(region))
                    continue;
                --shownLeft;
                ++overlapsHanded;
                if (!pairs.Wanted(28, SEVERITY_ERROR))
                    continue;
                char text[1024];
                std::snprintf(text, sizeof text, "time interval %s - %s :\n  regions '%s' %s\n  and '%s' %s overlap",
                              m_Begin.c_str(), m_End.c_str(), region->m_Id.c_str(), RegionText(region).c_str(),
                              other->first->c_str(), RegionText(other->second).c_str());
                pairs.Keep(ElementFinding(*first.m_Event->m_Element, 28, SEVERITY_ERROR, text));
            }
        }
        pairs.Count(98, SEVERITY_ERROR, m_ImagePairs - imagesHanded);
        pairs.Count(28, SEVERITY_ERROR, m_OverlapPairs - overlapsHanded);
    }

private:
    struct Row {
        const Event* m_Event = nullptr;
        const RegionElement* m_Region = nullptr;
        const TimedElement* m_Paragraph = nullptr;  // null: independent of all
        uint32_t m_Image = 0;
        bool m_ZeroOpacity = false;
        // The other content it makes each finding with, and how many of
        // those come before it.
        uint64_t m_ImagePairs = 0;
        uint64_t m_OverlapPairs = 0;
        uint64_t m_ImagesBefore = 0;
        uint64_t m_OverlapsBefore = 0;
    };

    static bool ShowDifferentImages(const Row& first, const Row& second)
    {
        return first.m_Region == second.m_Region && first.m_Image != 0 && second.m_Image != 0 &&
               first.m_Image != second.m_Image;
    }

    static bool Overlap(const Row& first, const Row& second)
    {
        return first.m_Event->IsIndependentOf(second.m_Event) && first.m_Region != second.m_Region &&
               first.m_Region->m_Displayed && second.m_Region->m_Displayed &&
               first.m_Region->Overlaps(second.m_Region);
    }

    // Content of one region with an image makes a pair with each other piece
    // there with an image of another index; a region of opacity 0 is not
    // looked at.
    void CountImagePairs()
    {
        std::unordered_map<const RegionElement*, uint64_t> withImages;
        std::map<std::pair<const RegionElement*, uint32_t>, uint64_t> sameImage;
        for (const Row& row : m_Rows) {
            if (row.m_Image != 0 && !row.m_ZeroOpacity) {
                ++withImages[row.m_Region];
                ++sameImage[{row.m_Region, row.m_Image}];
            }
        }
        uint64_t twice = 0;
        for (Row& row : m_Rows) {
            if (row.m_Image != 0 && !row.m_ZeroOpacity)
                row.m_ImagePairs = withImages[row.m_Region] - sameImage[{row.m_Region, row.m_Image}];
            twice += row.m_ImagePairs;
        }
        m_ImagePairs = twice / 2;
    }

    // Content in a displayed region makes a pair with each piece in another
    // displayed region that overlaps its own, except those of its own
    // paragraph: the content of each region overlapping, less that of its
    // own region, less that of its paragraph in the other regions
    // overlapping. Each piece also makes one with each region shown always
    // that overlaps its own.
    void CountOverlapPairs()
    {
        std::vector<size_t> displayed;
        std::unordered_map<const TimedElement*, std::vector<size_t>> paragraphs;
        for (size_t i = 0; i < m_Rows.size(); ++i) {
            if (!m_Rows[i].m_Region->m_Displayed)
                continue;
            displayed.push_back(i);
            if (m_Rows[i].m_Paragraph)
                paragraphs[m_Rows[i].m_Paragraph].push_back(i);
        }
        AddOverlapping(displayed, 1);
        for (const auto& entry : paragraphs) {
            const std::vector<size_t>& rows = entry.second;
            // A paragraph of one region has no content of its own in another.
            const bool oneRegion = std::all_of(rows.begin(), rows.end(), [&](size_t row) {
                return m_Rows[row].m_Region == m_Rows[rows.front()].m_Region;
            });
            if (!oneRegion)
                AddOverlapping(rows, -1);
        }
        uint64_t twice = 0;
        uint64_t shown = 0;
        for (size_t row : displayed) {
            twice += m_Rows[row].m_OverlapPairs;
            shown += m_Shown.OthersOverlapping(m_Rows[row].m_Region);
        }
        m_OverlapPairs = twice / 2 + shown;
    }

    // Adds to (or, with a `sign` of -1, takes from) the overlap pairs of each
    // of `rows`, all in displayed regions, the pieces among them in regions
    // other than its own that overlap its own.
    void AddOverlapping(const std::vector<size_t>& rows, int sign)
    {
        std::unordered_map<const RegionElement*, size_t> slots;
        std::vector<uint64_t> counts;
        std::vector<RectangleOverlaps::Rectangle> areas;
        std::vector<size_t> slotOf;
        slotOf.reserve(rows.size());
        for (size_t row : rows) {
            const auto slot = slots.emplace(m_Rows[row].m_Region, counts.size());
            if (slot.second) {
                counts.push_back(0);
                areas.push_back(AreaOf(m_Rows[row].m_Region));
            }
            ++counts[slot.first->second];
            slotOf.push_back(slot.first->second);
        }
        RectangleOverlaps set;
        for (size_t i = 0; i < areas.size(); ++i)
            set.Add(areas[i], counts[i]);
        const std::vector<uint64_t> sums = set.Weights(areas);
        for (size_t i = 0; i < rows.size(); ++i) {
            const size_t slot = slotOf[i];
            // Its own region overlaps itself where it has an area.
            const uint64_t others = sums[slot] - (areas[slot].HasArea() ? counts[slot] : 0);
            uint64_t& pairs = m_Rows[rows[i]].m_OverlapPairs;
            pairs = sign > 0 ? pairs + others : pairs - others;
        }
    }

    const ShownRegions& m_Shown;
    const std::string& m_Begin;
    const std::string& m_End;
    std::vector<Row> m_Rows;
    uint64_t m_ImagePairs = 0;
    uint64_t m_OverlapPairs = 0;
};

// The content of an interval as it changes from one interval to the next,
// and how many pairs of it the pairwise checks of each interval find: the
// sums that ContentPairs counts from all of an interval's content, kept as
// each element begins and ends to be shown. An interval whose pairs are all
// counted, as those of an interval without any are, needs no more; one
// whose findings are listed takes its content in order.
class ShownContent {
public:
    explicit ShownContent(const ShownRegions& shown) : m_Shown(shown) {}

    void Begin(uint64_t place, const Event* event)
    {
        m_Events.emplace(place, event);
        Row& row = m_Rows[event->m_Element];
        if (row.m_Events++ != 0)
            return;
        row.m_Region = event->m_Region;
        row.m_Paragraph = event->m_Element->m_Paragraph;
        row.m_Image = event->m_Element->m_ImageIndex;
        row.m_ZeroOpacity = m_Shown.ZeroOpacity(row.m_Region);
        Count(row, true);
    }

    void End(uint64_t place, const Event* event)
    {
        m_Events.erase(place);
        const auto row = m_Rows.find(event->m_Element);
        if (row == m_Rows.end() || --row->second.m_Events != 0)
            return;
        Count(row->second, false);
        m_Rows.erase(row);
    }

    uint64_t ImagePairs() const { return m_ImagePairs; }
    uint64_t OverlapPairs() const { return m_OverlapPairs; }

    // The first event of each element shown, in the order of the event list.
    std::vector<const Event*> Distinct() const
    {
        std::vector<const Event*> distinct;
        std::unordered_set<const TimedElement*> seen;
        for (const auto& [place, event] : m_Events) {
            ++EventsLookedAtCount();
            if (seen.insert(event->m_Element).second)
                distinct.push_back(event);
        }
        return distinct;
    }

private:
    struct Row {
        uint64_t m_Events = 0;
        const RegionElement* m_Region = nullptr;
        const TimedElement* m_Paragraph = nullptr;
        uint32_t m_Image = 0;
        bool m_ZeroOpacity = false;
    };
    using RegionCounts = std::unordered_map<const RegionElement*, uint64_t>;

    // The pairs that an element's content makes with the rest, added as it
    // begins to be shown and taken away as it ends.
    void Count(const Row& row, bool begins)
    {
        const RegionElement* region = row.m_Region;
        if (row.m_Image != 0 && !row.m_ZeroOpacity) {
            // Another image of the region, of another index.
            uint64_t& withImages = m_WithImages[region];
            uint64_t& sameImage = m_SameImage[{region, row.m_Image}];
            if (!begins) {
                --withImages;
                --sameImage;
            }
            const uint64_t pairs = withImages - sameImage;
            m_ImagePairs = begins ? m_ImagePairs + pairs : m_ImagePairs - pairs;
            if (begins) {
                ++withImages;
                ++sameImage;
            }
        }
        if (!region->m_Displayed)
            return;
        // Each region shown always that overlaps its own, and the content
        // of another displayed region that overlaps its own but that of its
        // own paragraph. The content of a region that overlaps no other is
        // in no pair: it is not kept.
        uint64_t pairs = m_Shown.OthersOverlapping(region);
        if (m_Shown.OverlapsDisplayed(region)) {
            RegionCounts* paragraph = row.m_Paragraph ? &m_Paragraphs[row.m_Paragraph] : nullptr;
            if (!begins) {
                Take(m_Displayed, region);
                if (paragraph)
                    Take(*paragraph, region);
            }
            pairs += Overlapping(m_Displayed, region);
            if (paragraph)
                pairs -= Overlapping(*paragraph, region);
            if (begins) {
                ++m_Displayed[region];
                if (paragraph)
                    ++(*paragraph)[region];
            }
            if (paragraph && paragraph->empty())
                m_Paragraphs.erase(row.m_Paragraph);
        }
        m_OverlapPairs = begins ? m_OverlapPairs + pairs : m_OverlapPairs - pairs;
    }

    static void Take(RegionCounts& counts, const RegionElement* region)
    {
        const auto count = counts.find(region);
        if (count != counts.end() && --count->second == 0)
            counts.erase(count);
    }

    // The content of the regions other than this one that overlap it.
    static uint64_t Overlapping(const RegionCounts& counts, const RegionElement* region)
    {
        uint64_t sum = 0;
        for (const auto& [other, count] : counts) {
            if (other != region && other->Overlaps(region))
                sum += count;
        }
        return sum;
    }

    const ShownRegions& m_Shown;
    std::map<uint64_t, const Event*> m_Events;
    std::unordered_map<const TimedElement*, Row> m_Rows;
    RegionCounts m_WithImages;
    std::map<std::pair<const RegionElement*, uint32_t>, uint64_t> m_SameImage;
    RegionCounts m_Displayed;
    std::unordered_map<const TimedElement*, RegionCounts> m_Paragraphs;
    uint64_t m_ImagePairs = 0;
    uint64_t m_OverlapPairs = 0;
};

}  // namespace

uint64_t SubtitleHandler::EventsLookedAt()
{
    return EventsLookedAtCount();
}

uint64_t SubtitleHandler::PairsCompared()
{
    return PairsComparedCount();
}

void SubtitleHandler::Validate()
{
    const uint32_t rootWidth = RootWidthPx();
    const uint32_t rootHeight = RootHeightPx();
    m_TimingModel.InitFragment(m_FrameRateNum, m_FrameRateDen, rootWidth, rootHeight, m_DocumentName);

    if (m_ClockTimeCount > 0 && m_OffsetTimeCount > 0)
        m_Errors.push_back(Error(SUBT, 13, SEVERITY_WARNING, 0, "File: %s", m_DocumentName.c_str()));

    // Regions on their own.
    for (const auto& entry : m_Regions) {
        RegionElement* region = entry.second;
        region->ResolveStyle(m_Styles, m_Errors, rootWidth, rootHeight);
        if (uint64_t(region->m_ExtentWidth) + region->m_OriginX > rootWidth ||
            uint64_t(region->m_ExtentHeight) + region->m_OriginY > rootHeight) {
            char text[1024];
            std::snprintf(text, sizeof text, "region '%s' origin: %d, %d extent: %d, %d", region->m_Id.c_str(),
                          int(region->m_OriginX), int(region->m_OriginY), int(region->m_ExtentWidth),
                          int(region->m_ExtentHeight));
            m_Errors.push_back(ElementFinding(*region, 41, SEVERITY_ERROR, text));
        }
        const StyleValue* display = region->m_OwnStyles.Find("display");
        if (HasZeroOpacity(region->m_OwnStyles) || (display && *display == "none"))
            region->m_Displayed = false;
    }
    // The regions that show their background whatever is active, in
    // identifier order: those that the overlap checks hold against each
    // other, and against the region of each piece of active content.
    const ShownRegions shown(m_Regions);
    PairFindings pairs(m_Errors);
    shown.CheckPairs(pairs);

    TimedElement* root = Root();
    if (!m_RootRegion || !root)
        return;

    m_RootRegion->ParseExtentPx(m_Errors, rootWidth, rootHeight);
    root->ResolveRegions(m_Regions, m_Errors);
    root->ComputeStyles(rootWidth, rootHeight, m_Errors);
    std::vector<Event*> events;
    root->Percolate(events, m_Errors);
    // The events go with the call, whatever happens in it.
    std::vector<std::unique_ptr<Event>> owned;
    owned.reserve(events.size());
    for (Event* event : events)
        owned.emplace_back(event);
    m_ImageSubtitleCount = 0;
    m_TextSubtitleCount = 0;
    if (m_ProgressivelyDecodable)
        root->CheckResolvedBeginOrder(m_Errors);

    // Set elements repeat their parent's content once per set interval, so
    // an element with sets, or below them, has an event in each of its
    // intervals, all in its one region. What is said of the element and its
    // region is said once, at its first event.
    Timeline timeline;
    std::unordered_set<const TimedElement*> checked;
    std::unordered_set<const TimedElement*> counted;
    for (const Event* event : events) {
        timeline.AddInterval(event->m_Interval);
        const TimedElement* element = event->m_Element;
        const RegionElement* region = event->m_Region;
        if (!checked.insert(element).second)
            continue;
        // An image whose size could not be read has its own finding.
        if (region && element->m_Name == "div" && element->m_Image && element->m_Image->m_SizeRead &&
            (element->m_Image->m_Width != region->m_ExtentWidth ||
             element->m_Image->m_Height != region->m_ExtentHeight)) {
            char text[256];
            std::snprintf(text, sizeof text, "region is %dx%d, image is %dx%d", int(region->m_ExtentWidth),
                          int(region->m_ExtentHeight), int(element->m_Image->m_Width),
                          int(element->m_Image->m_Height));
            m_Errors.push_back(ElementFinding(*element, 35, SEVERITY_ERROR, text));
        }
        if (!region) {
            m_Errors.push_back(ElementFinding(
                *element, 102, SEVERITY_WARNING,
                element->m_Name + " tag has no region specified, validation of display will not be performed."));
        }
        if (m_IsText && region)
            ValidateFontFamily(event);
        CountImageAndTextSubtitles(element, counted);
    }

    if (events.empty() || timeline.m_Points.empty()) {
        m_Errors.push_back(Error(SUBT, 62, SEVERITY_WARNING, NO_OFFSET, "file: %s", m_DocumentName.c_str()));
        m_TimingModel.AddEmptyFragment();
    } else {
        const SubTime previousEnd = m_TimingModel.m_DecodeWindow.m_Upper;
        m_TimingModel.CheckFragment(m_Images, timeline, m_Errors);
        timeline.AddPoint(previousEnd);

        // The displayed regions that show their background always, counted
        // in every interval, and those that show only with active content.
        const StyleElement* normal = m_Styles.Find("normal");
        const StyleValue* normalBackground = normal ? normal->Find("showBackground") : nullptr;
        const bool normalHides = normalBackground && *normalBackground != "always";
        int alwaysShown = 0;
        std::unordered_set<const RegionElement*> shownWhenActive;
        for (const auto& entry : m_Regions) {
            const RegionElement* region = entry.second;
            if (!region->m_Displayed)
                continue;
            const StyleValue* own = region->m_OwnStyles.Find("showBackground");
            if ((own && *own == "always") || (!own && !normalHides))
                ++alwaysShown;
            else
                shownWhenActive.insert(region);
        }
        // Each region shown only with active content, with the events shown
        // in it, and how many of them are shown.
        std::unordered_map<const RegionElement*, uint64_t> shownWithContent;
        int activeShown = 0;

        // The images shown whose index is not below the one expected next:
        // an index below it is never expected again.
        uint32_t expectedIndex = 1;
        std::map<uint64_t, const Event*> images;
        std::unordered_set<const TimedElement*> reportedIndex;

        ActiveEvents sweep(events);
        ShownContent content(shown);
        std::vector<TimingModel::PlacedEvent> begun;
        std::vector<TimingModel::PlacedEvent> ended;
        for (Timeline::const_iterator it = timeline.begin(); it != timeline.end(); it++) {
            const Interval interval = *it;
            const std::string begin = SubTime::ToString(interval.m_Lower);
            const std::string end = SubTime::ToString(interval.m_Upper);
            sweep.Advance(interval, begun, ended);
            for (const auto& [place, event] : begun) {
                content.Begin(place, event);
                if (event->m_Element->m_ImageIndex >= expectedIndex && event->m_Element->m_ImageIndex != 0)
                    images.emplace(place, event);
                if (shownWhenActive.count(event->m_Region) && shownWithContent[event->m_Region]++ == 0)
                    ++activeShown;
            }
            for (const auto& [place, event] : ended) {
                content.End(place, event);
                images.erase(place);
                if (shownWhenActive.count(event->m_Region) && --shownWithContent[event->m_Region] == 0)
                    --activeShown;
            }

            reportedIndex.clear();
            for (auto image = images.begin(); image != images.end();) {
                const TimedElement* element = image->second->m_Element;
                const uint32_t index = element->m_ImageIndex;
                if (index <= expectedIndex) {
                    if (index == expectedIndex)
                        ++expectedIndex;
                    image = images.erase(image);
                    continue;
                }
                if (reportedIndex.insert(element).second) {
                    char text[128];
                    std::snprintf(text, sizeof text, "Found image index: %u, expected: %u", index, expectedIndex);
                    m_Errors.push_back(ElementFinding(*element, 52, SEVERITY_ERROR, text));
                }
                ++image;
            }

            // The repeated events of one element show the same thing: each
            // element is reported once in an interval, and the pairs are
            // those of different elements, not of the repetitions. Where
            // none of the pairs is to be listed they are only counted.
            if ((content.ImagePairs() != 0 && pairs.Open(98, SEVERITY_ERROR)) ||
                (content.OverlapPairs() != 0 && pairs.Open(28, SEVERITY_ERROR))) {
                ContentPairs(content.Distinct(), shown, begin, end).Check(pairs);
            } else {
                pairs.Count(98, SEVERITY_ERROR, content.ImagePairs());
                pairs.Count(28, SEVERITY_ERROR, content.OverlapPairs());
            }

            // Regions that show at once: those that always show their
            // background and those of the active content.
            const int activeRegions = alwaysShown + activeShown;
            if (activeRegions > MAX_ACTIVE_REGIONS) {
                m_Errors.push_back(Error(SUBT, 40, SEVERITY_ERROR, 0,
                                         "file: %s\n  %d regions are active during the interval: %s - %s",
                                         m_DocumentName.c_str(), activeRegions, begin.c_str(), end.c_str()));
            }
            m_TimingModel.CheckInterval(interval, begun, ended, m_Errors, &pairs);
        }
    }
    owned.clear();

    // The document as a whole.
    FileProperties& registry = FileProperties::GlobalFileProperties();
    const auto format = registry.m_MetadataSubtitleFormats.find(m_TrackId);
    if (format != registry.m_MetadataSubtitleFormats.end() && !m_Images.empty() && format->second != "Image") {
        m_Errors.push_back(Error(SUBT, 79, SEVERITY_ERROR, NO_OFFSET, "file: %s\n  expecting 'Image', found '%s'",
                                 m_DocumentName.c_str(), format->second.c_str()));
    }
    if (m_ImageSubtitleCount > 0 && m_TextSubtitleCount > 0)
        m_Errors.push_back(Error(SUBT, 36, SEVERITY_ERROR, 0, "file: %s", m_DocumentName.c_str()));
    if (m_ImageSubtitleCount == 0 && !m_Images.empty()) {
        m_Errors.push_back(Error(SUBT, 59, SEVERITY_ERROR, NO_OFFSET, "file: %s\n  has %d images in the fragment",
                                 m_DocumentName.c_str(), int(m_Images.size())));
    }
    if (m_DataCount > 1) {
        m_Errors.push_back(Error(SUBT, 63, SEVERITY_ERROR, NO_OFFSET, "file: %s\n  contains %d smpte:data elements",
                                 m_DocumentName.c_str(), m_DataCount));
    }
    if (m_InformationCount > 1) {
        m_Errors.push_back(Error(SUBT, 69, SEVERITY_ERROR, NO_OFFSET,
                                 "file: %s\n  contains %d smpte:information elements", m_DocumentName.c_str(),
                                 m_InformationCount));
    }

    ValidateSchemaLocation();
    ValidateXmlnsAttribute();
    ValidateUseProfile();
}

void SubtitleHandler::CountImageAndTextSubtitles(const TimedElement* element,
                                                 std::unordered_set<const TimedElement*>& counted)
{
    // Its own stack: the depth of a document's nesting never reaches the
    // call stack. Only whether a count is 0 matters, so a subtree counted
    // for an earlier event (the element's ancestor's or its own) is not
    // walked again: the walks of all events together visit each element once.
    std::vector<const TimedElement*> pending(1, element);
    while (!pending.empty()) {
        const TimedElement* current = pending.back();
        pending.pop_back();
        if (!counted.insert(current).second)
            continue;
        if (current->m_Image)
            ++m_ImageSubtitleCount;
        if (current->m_TextCount != 0)
            ++m_TextSubtitleCount;
        // Only whether a count is 0 matters: once both are, nothing changes.
        if (m_ImageSubtitleCount > 0 && m_TextSubtitleCount > 0)
            return;
        pending.insert(pending.end(), current->m_Children.rbegin(), current->m_Children.rend());
    }
}

void SubtitleHandler::ValidateFontFamily(const Event* event)
{
    const std::string& family = event->m_Region->m_ComputedStyle.m_FontFamily.Text();
    if (family == "monospaceSerif" || family == "proportionalSansSerif" || family == "default")
        return;
    m_Errors.push_back(Error(SUBT, 95, SEVERITY_WARNING, NO_OFFSET,
                             "file: %s\n, fontFamily:%s for event at begin=%s, end=%s", m_DocumentName.c_str(),
                             family.c_str(), SubTime::ToString(event->m_Interval.m_Lower).c_str(),
                             SubTime::ToString(event->m_Interval.m_Upper).c_str()));
}

void SubtitleHandler::ValidateXmlnsAttribute()
{
    if (!m_Namespaces.count(URI::TT()))
        m_Errors.push_back(Error(SUBT, 92, SEVERITY_ERROR, NO_OFFSET, "file: %s", m_DocumentName.c_str()));
}

void SubtitleHandler::ValidateUseProfile()
{
    if (!m_HasProfileUse) {
        m_Errors.push_back(Error(SUBT, 90, SEVERITY_ERROR, NO_OFFSET, "file: %s\n,", m_DocumentName.c_str()));
        return;
    }
    const char* expected = m_IsText ? PROFILE_TEXT_URI : PROFILE_IMAGE_URI;
    if (m_ProfileUse != expected) {
        m_Errors.push_back(Error(SUBT, 91, SEVERITY_ERROR, NO_OFFSET, "file: %s\n, found %s, expecting \"%s\"",
                                 m_DocumentName.c_str(), m_ProfileUse.c_str(), expected));
    }
}

void SubtitleHandler::ValidateSchemaLocation()
{
    const char* document = m_DocumentName.c_str();
    if (!m_HasSchemaLocation) {
        m_Errors.push_back(Error(SUBT, 87, SEVERITY_WARNING, NO_OFFSET, "file: %s\n", document));
        return;
    }
    // The undeclaring empty name is no namespace a location could be given for.
    std::set<std::string> pending;
    for (const std::string& name : m_Namespaces) {
        if (!name.empty() && !IsBuiltinNamespace(name) && !IsTtmlSubNamespace(name))
            pending.insert(name);
    }
    std::vector<std::string> tokens;
    split(m_SchemaLocation, ' ', tokens);
    std::set<std::pair<std::string, std::string>> found;
    for (size_t i = 0; i < tokens.size(); i += 2) {
        if (i + 1 >= tokens.size()) {
            found.insert({std::string(), tokens[i]});
            break;
        }
        const std::string& name = tokens[i];
        std::string file = tokens[i + 1];
        std::vector<std::string> colon;
        split(file, ':', colon);
        if (colon.size() >= 2 && colon[0] == "file") {
            std::vector<std::string> slash;
            split(colon.back(), '/', slash);
            file = slash.empty() ? std::string() : slash.back();
        }
        if (IsTtmlSubNamespace(name)) {
            m_Errors.push_back(Error(SUBT, 94, SEVERITY_WARNING, NO_OFFSET,
                                     "file: %s:\n namespace \"%s\" found in xsi:schemaLocation", document,
                                     name.c_str()));
        } else if (!name.empty() && IsBuiltinNamespace(name)) {
            m_Errors.push_back(Error(SUBT, 88, SEVERITY_WARNING, NO_OFFSET,
                                     "file: %s:\n 'built-in' namespace \"%s\" found in xsi:schemaLocation", document,
                                     name.c_str()));
        } else {
            pending.erase(name);
            found.insert({name, file});
        }
    }
    for (const std::string& name : pending) {
        m_Errors.push_back(Error(SUBT, 88, SEVERITY_WARNING, NO_OFFSET,
                                 "file: %s:\n found namespace \"%s\" in document but namespace not found in "
                                 "xsi:schemaLocation",
                                 document, name.c_str()));
    }
    const std::string version = std::string(XmlAnalyzer::SCHEMA_VERSION) + ".xsd";
    std::vector<std::pair<std::string, std::string>> expected;
    if (m_IsText) {
        expected.push_back({URI::TT(), TEXT_SCHEMA_STEM + version});
    } else {
        expected.push_back({URI::TT(), IMAGE_SCHEMA_STEM + version});
        expected.push_back({URI::SMPTE(), SMPTE_SCHEMA_STEM + version});
    }
    if (m_HasForcedDisplayMode || m_HasProgressivelyDecodable)
        expected.push_back({URI::CFF(), META_SCHEMA_STEM + version});
    for (const auto& pair : expected) {
        if (!found.count(pair)) {
            m_Errors.push_back(Error(SUBT, 88, SEVERITY_WARNING, NO_OFFSET,
                                     "file: %s:\n expected \"%s %s\" to be included in xsi:location", document,
                                     pair.first.c_str(), pair.second.c_str()));
        }
    }
}
