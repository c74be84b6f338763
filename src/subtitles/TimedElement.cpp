#include "subtitles/TimedElement.h"

#include <limits>
#include <set>
#include <tuple>
#include <unordered_set>

#include "core/Utilities.h"
#include "subtitles/Event.h"
#include "subtitles/RegionElement.h"
#include "subtitles/SubtitleError.h"
#include "subtitles/TextScanner.h"
#include "subtitles/TimedTextXml.h"
#include "subtitles/URI.h"

namespace {

const char* const IMAGE_REFERENCE_PREFIX = "urn:dece:container:subtitleimageindex:";

uint64_t& VisitsMade()
{
    static uint64_t visits = 0;
    return visits;
}

}  // namespace

TimedElement::TimedElement(const std::string& name, const xercesc::Locator* locator,
                           const xercesc::Attributes& attributes, const std::vector<ImageInfo*>& images,
                           const ElementMap<StyleElement>& styles, std::vector<Error>& errors)
    : Element(locator, attributes), m_Name(name), m_ComputedStyle(this)
{
    TimedTextXml::Find(attributes, URI::NONE(), "region", m_RegionId);

    std::string imageReference;
    if (!TimedTextXml::Find(attributes, URI::SMPTE(), "backgroundImage", imageReference)) {
        if (IsParagraph()) {
            m_OwnStyledChars = std::make_unique<StyledChars>();
            m_StyledChars = m_OwnStyledChars.get();
        }
    } else if (m_Name == "div") {
        ReadImageReference(imageReference, images, errors);
    } else {
        Raise(60, SEVERITY_WARNING, errors, "found on element '" + m_Name + "'");
    }

    std::string references;
    if (TimedTextXml::Find(attributes, URI::NONE(), "style", references)) {
        std::vector<std::string> ids;
        split(references, ' ', ids);
        for (const std::string& id : ids) {
            if (const StyleElement* style = styles.Find(id))
                m_Styles.Merge(*style);
            else
                Raise(22, SEVERITY_ERROR, errors, "id='" + TextScanner::Excerpt(id) + "'");
        }
    }
    // Own attributes over the referenced styles.
    StyleSet own;
    own.Populate(attributes);
    m_Styles.Merge(own);
}

TimedElement::TimedElement(const std::string& name, const xercesc::Locator* locator)
    : Element(locator), m_Name(name), m_ComputedStyle(this)
{
}

TimedElement::~TimedElement()
{
    // Children are taken apart with a list of our own instead of recursive
    // destructors, so that a tree of any depth is deleted.
    std::vector<TimedElement*> pending;
    pending.swap(m_Children);
    while (!pending.empty()) {
        TimedElement* element = pending.back();
        pending.pop_back();
        pending.insert(pending.end(), element->m_Children.begin(), element->m_Children.end());
        element->m_Children.clear();
        delete element;
    }
}

void TimedElement::Raise(unsigned id, Severity severity, std::vector<Error>& errors, const std::string& message) const
{
    errors.push_back(SubtitleError(*this, "%s", message.c_str()).ToError(id, severity, m_Line));
}

void TimedElement::ReadImageReference(const std::string& value, const std::vector<ImageInfo*>& images,
                                      std::vector<Error>& errors)
{
    // "urn:dece:container:subtitleimageindex:%d%9s"
    TextScanner scanner(value);
    int32_t index = 0;
    std::string suffix;
    bool read = scanner.Literal(IMAGE_REFERENCE_PREFIX) && scanner.ReadInt(index) == TextScanner::READ;
    if (read)
        m_ImageIndex = uint32_t(index);
    read = read && scanner.ReadWord(suffix, 9);
    if (!read) {
        Raise(5, SEVERITY_ERROR, errors, "malformed image reference: '" + TextScanner::Excerpt(value) + "'");
        return;
    }
    if (suffix != ".png")
        Raise(33, SEVERITY_ERROR, errors, "expected suffix '.png', found '" + suffix + "'");
    // The index counts from 1; 0 wraps past every image.
    if (m_ImageIndex - 1 < images.size()) {
        m_Image = images[m_ImageIndex - 1];
    } else {
        Raise(34, SEVERITY_ERROR, errors,
              "image index (" + std::to_string(m_ImageIndex) + ") > number of images (" +
                  std::to_string(uint32_t(images.size())) + ")");
    }
}

void TimedElement::AddChild(TimedElement* child)
{
    if (!child)
        return;
    m_Children.push_back(child);
    if (!child->m_StyledChars)
        child->m_StyledChars = m_StyledChars;
}

void TimedElement::AddChars(const XMLCh* text)
{
    if (!text)
        return;
    size_t length = 0;
    while (text[length])
        ++length;
    AddChars(text, length);
}

void TimedElement::AddChars(const XMLCh* text, size_t length)
{
    if (!text || length == 0)
        return;
    m_Text.append(text, length);
    if (m_StyledChars) {
        for (size_t i = 0; i < length; ++i)
            m_StyledChars->emplace_back(uint16_t(text[i]), &m_ComputedStyle);
    }
}

void TimedElement::AddText(uint32_t count)
{
    const uint64_t total = uint64_t(m_TextCount) + count;
    m_TextCount = total > UINT32_MAX ? UINT32_MAX : uint32_t(total);
}

RegionElement* TimedElement::ResolveRegions(const ElementMap<RegionElement>& regions, std::vector<Error>& errors)
{
    // Downwards, in document order: each element's own reference or the
    // region handed down from its parent.
    struct Visit {
        TimedElement* m_Element;
        RegionElement* m_Inherited;
    };
    std::vector<TimedElement*> order;
    std::vector<Visit> stack{{this, nullptr}};
    while (!stack.empty()) {
        const Visit visit = stack.back();
        stack.pop_back();
        TimedElement* element = visit.m_Element;
        order.push_back(element);
        RegionElement* handed = visit.m_Inherited;
        if (element->m_RegionId.empty()) {
            if (visit.m_Inherited)
                element->m_Region = visit.m_Inherited;
        } else if (RegionElement* region = regions.Find(element->m_RegionId)) {
            element->m_Region = region;
            handed = region;
        } else {
            element->m_Region = nullptr;
            element->Raise(27, SEVERITY_ERROR, errors, "id='" + TextScanner::Excerpt(element->m_RegionId) + "'");
            handed = nullptr;
        }
        for (auto child = element->m_Children.rbegin(); child != element->m_Children.rend(); ++child)
            stack.push_back({*child, handed});
    }
    // Upwards: an element without a region takes that of its first child
    // that has one; children come after their parent in `order`.
    for (auto element = order.rbegin(); element != order.rend(); ++element) {
        if ((*element)->m_Region)
            continue;
        for (const TimedElement* child : (*element)->m_Children) {
            if (child->m_Region) {
                (*element)->m_Region = child->m_Region;
                break;
            }
        }
    }
    return m_Region;
}

void TimedElement::ComputeStyles(uint32_t rootWidth, uint32_t rootHeight, std::vector<Error>& errors)
{
    struct Visit {
        TimedElement* m_Element;
        const RegionElement* m_ParentRegion;
        const ComputedStyleSet* m_ParentStyle;
    };
    std::vector<Visit> stack{{this, nullptr, &m_ComputedStyle}};
    while (!stack.empty()) {
        const Visit visit = stack.back();
        stack.pop_back();
        TimedElement* element = visit.m_Element;
        // Content that flows into a region other than its parent's inherits
        // from that region's computed style.
        const ComputedStyleSet* inherited = visit.m_ParentStyle;
        if (element->m_Region && element->m_Region != visit.m_ParentRegion)
            inherited = &element->m_Region->m_ComputedStyle;
        element->m_ComputedStyle.Compute(*inherited, element->m_Styles, rootWidth, rootHeight, errors);
        for (auto child = element->m_Children.rbegin(); child != element->m_Children.rend(); ++child)
            stack.push_back({*child, element->m_Region, &element->m_ComputedStyle});
    }
}

// The walk that turns the tree into events. Each element is visited with the
// begin and end its parent hands it; it works out its own interval, adds its
// event and visits its children, in sequence or in parallel. An element with
// set children adds one event per set and visits its children once per set.
//
// What a visit adds depends only on the element and the interval it works out
// for itself, so set elements that bring an element back in an interval it
// has had already would only repeat the events it added then. Each element is
// therefore visited once per distinct interval, and the events of its sets
// are added once: content that nested sets repeat in a few distinct intervals
// is verified in full, however deep the nesting, and the render model sees
// each piece of content once in each interval it shows in. In a parallel
// container the children's times are their own, the same in every set's
// pass, so they are visited in the first pass only.
//
// The visits live on a stack of frames instead of the call stack. Work beyond
// the first visit of each element (an element entered again, and the set
// passes of a visit that is not its element's first) counts towards
// MAX_REPEATED_WORK; past it, the later repetitions are left out with a
// warning. The first visit of every element is never cut, and findings are
// raised by an element's first visit only.
class TimedElement::Percolation {
public:
    Percolation(std::vector<Event*>& events, std::vector<Error>& errors) : m_Events(events), m_Errors(errors) {}

    SubTime Run(TimedElement* root)
    {
        SubTime begin;
        SubTime end;
        begin.Zero();
        end.Indefinite();
        Enter(root, begin, end, nullptr, 0, false);
        SubTime result;
        while (!m_Stack.empty()) {
            Frame& frame = m_Stack.back();
            if (frame.m_Done) {
                result = Leave();
                continue;
            }
            if (!NextChild(frame))
                AdvancePass(frame);
        }
        return result;
    }

private:
    struct Frame {
        TimedElement* m_Element = nullptr;
        TimedElement* m_Paragraph = nullptr;
        uint32_t m_Background = 0;  // handed to the children
        SubTime m_Begin;
        SubTime m_End;
        bool m_Done = false;
        bool m_FirstVisit = false;  // the element's first visit
        // The pass over the children under way.
        size_t m_Child = 0;
        SubTime m_Chain;  // the parent begin of the next child in a sequence
        bool m_SetMode = false;
        bool m_AddsSetEvents = false;  // the events of the element's sets are this visit's to add
        size_t m_Set = 0;              // the next set child to look at
        size_t m_Passes = 0;           // passes begun
    };

    // An element in an interval: one it worked out for itself, or a set's.
    using Visit = std::tuple<const TimedElement*, uint64_t, uint64_t, uint64_t, uint64_t>;

    // One unit of repeated work; false once the bound is reached.
    bool Spend(const TimedElement* element)
    {
        if (m_Truncated)
            return false;
        if (++m_RepeatedWork <= MAX_REPEATED_WORK)
            return true;
        m_Truncated = true;
        // The element whose sets repeat the content, where there is one.
        const TimedElement* cause = element;
        for (auto frame = m_Stack.rbegin(); frame != m_Stack.rend(); ++frame) {
            if (frame->m_SetMode) {
                cause = frame->m_Element;
                break;
            }
        }
        cause->Raise(72, SEVERITY_WARNING, m_Errors,
                     "element '" + cause->m_Name + "': the content repeated for its set elements exceeds " +
                         std::to_string(MAX_REPEATED_WORK) +
                         " repeated visits; later repetitions are left out and not verified");
        return false;
    }

    void AddEvent(const Interval& interval, TimedElement* element, uint32_t background)
    {
        m_Events.push_back(new Event(interval, element->m_Region, background, element));
    }

    // Steps 1 to 8 of a visit; the frame is done at once when the element's
    // interval is empty, was visited already, or it has nothing left to visit.
    void Enter(TimedElement* x, const SubTime& parentBegin, const SubTime& parentEnd, TimedElement* paragraph,
               uint32_t background, bool hasResolvedBegin)
    {
        ++VisitsMade();
        m_Stack.emplace_back();
        Frame& frame = m_Stack.back();
        frame.m_Element = x;
        frame.m_FirstVisit = m_Entered.insert(x).second;
        frame.m_Paragraph = paragraph;
        frame.m_Background = background;
        if (x->IsParagraph())
            frame.m_Paragraph = x;
        x->m_Paragraph = frame.m_Paragraph;
        const bool findings = frame.m_FirstVisit;

        // Begin values are absolute; only an element without one follows its
        // parent. A set's own times make its event, not its interval here.
        const bool isSet = x->IsSet();
        SubTime begin = x->m_Begin.m_Valid && !isSet ? x->m_Begin : parentBegin;
        SubTime end;
        if (x->m_Dur.m_Valid) {
            end = begin + x->m_Dur;
            if (x->m_End.m_Valid && end > parentBegin + x->m_End)
                end = parentBegin + x->m_End;
        } else {
            end = x->m_End.m_Valid && !isSet ? x->m_End : parentEnd;
        }
        if (end > parentEnd)
            end = parentEnd;
        x->m_HasResolvedBegin = hasResolvedBegin || x->m_Begin.m_Valid;

        if (x->HasContent() && x->m_Region) {
            const SubTime& regionBegin = x->m_Region->m_Begin;
            const SubTime& regionEnd = x->m_Region->m_End;
            if (regionBegin.m_Valid) {
                if (begin < regionBegin)
                    begin = regionBegin;
                x->m_HasResolvedBegin = true;
                if (findings && regionBegin >= end)
                    x->Raise(56, SEVERITY_ERROR, m_Errors,
                             "element '" + x->m_Name + "' ends at " + SubTime::ToString(end) + ", region '" +
                                 x->m_RegionId + "' begins at " + SubTime::ToString(regionBegin));
            }
            if (regionEnd.m_Valid) {
                if (regionEnd < end)
                    end = regionEnd;
                if (findings && regionEnd <= begin)
                    x->Raise(56, SEVERITY_ERROR, m_Errors,
                             "element '" + x->m_Name + "' begins at " + SubTime::ToString(begin) + ", region '" +
                                 x->m_RegionId + "' ends at " + SubTime::ToString(regionEnd));
            }
        }
        frame.m_Begin = begin;
        frame.m_End = end;
        if (x->m_Styles.Has("backgroundColor") && frame.m_Background < UINT32_MAX)
            ++frame.m_Background;

        if (!(end > begin)) {
            if (findings)
                x->Raise(21, SEVERITY_WARNING, m_Errors, "element '" + x->m_Name + "'");
            frame.m_Done = true;
            return;
        }
        // Both ends are valid here: an invalid one compares false.
        if (!m_Visited.emplace(x, begin.m_Frames, begin.m_Ticks, end.m_Frames, end.m_Ticks).second) {
            frame.m_Done = true;
            return;
        }
        for (const TimedElement* child : x->m_Children)
            frame.m_SetMode = frame.m_SetMode || child->IsSet();
        if (frame.m_SetMode) {
            frame.m_AddsSetEvents = m_SetEventsAdded.insert(x).second;
            AdvancePass(frame);
            return;
        }
        if (x->HasContent()) {
            AddEvent(Interval(begin, end), x, frame.m_Background);
            frame.m_Background = 0;
        }
        frame.m_Chain = begin;
        frame.m_Passes = 1;
        frame.m_Done = x->m_Children.empty();
    }

    // Visits the next child of the pass under way; false when the pass is over.
    bool NextChild(Frame& frame)
    {
        TimedElement* x = frame.m_Element;
        if (frame.m_Child >= x->m_Children.size())
            return false;
        TimedElement* child = x->m_Children[frame.m_Child++];
        if (m_Entered.count(child) && !Spend(x)) {
            frame.m_Child = x->m_Children.size();
            return false;
        }
        SubTime parentBegin = frame.m_Chain;
        SubTime parentEnd = frame.m_End;
        if (!x->m_Sequential && frame.m_SetMode) {
            parentBegin = child->m_Begin;
            parentEnd = child->m_End;
        } else if (!x->m_Sequential) {
            parentBegin = frame.m_Begin;
        }
        // Below an element with set children the background count starts again.
        const uint32_t background = frame.m_SetMode ? 0 : frame.m_Background;
        Enter(child, parentBegin, parentEnd, frame.m_Paragraph, background, x->m_HasResolvedBegin);
        return true;
    }

    // Ends the pass under way, if any, and begins the next one: in set mode
    // one per set child, else the element is done.
    void AdvancePass(Frame& frame)
    {
        TimedElement* x = frame.m_Element;
        // After the first pass a parallel container only adds its sets'
        // events; a visit that has none to add is done.
        if (!frame.m_SetMode || (!x->m_Sequential && frame.m_Passes > 0 && !frame.m_AddsSetEvents)) {
            frame.m_Done = true;
            return;
        }
        // The next set child, whose own interval makes an event of this element.
        while (frame.m_Set < x->m_Children.size() && !x->m_Children[frame.m_Set]->IsSet())
            ++frame.m_Set;
        if (frame.m_Set >= x->m_Children.size() || (!frame.m_FirstVisit && !Spend(x))) {
            frame.m_Done = true;
            return;
        }
        const TimedElement* set = x->m_Children[frame.m_Set++];
        const SubTime setBegin = set->m_Begin;
        const SubTime setEnd = set->m_Dur.m_Valid ? set->m_Begin + set->m_Dur : set->m_End;
        // Two sets of one interval show the element once in it.
        if (frame.m_AddsSetEvents && !(setBegin.m_Valid && setEnd.m_Valid && setBegin <= setEnd))
            set->Raise(21, SEVERITY_WARNING, m_Errors,
                       "element 'set' has no interval: begin " + Shown(setBegin) + ", end " + Shown(setEnd));
        else if (frame.m_AddsSetEvents &&
                 m_SetEvents.emplace(x, setBegin.m_Frames, setBegin.m_Ticks, setEnd.m_Frames, setEnd.m_Ticks).second)
            AddEvent(Interval(setBegin, setEnd), x, frame.m_Background);
        // The same children with the same times: nothing new after the first pass.
        frame.m_Child = !x->m_Sequential && frame.m_Passes > 0 ? x->m_Children.size() : 0;
        frame.m_Chain = setBegin;
        ++frame.m_Passes;
        ++VisitsMade();
    }

    // Step 11: records the begin and hands the end to the parent's sequence.
    SubTime Leave()
    {
        Frame& frame = m_Stack.back();
        frame.m_Element->m_ResolvedBegin = frame.m_Begin;
        const SubTime end = frame.m_End;
        m_Stack.pop_back();
        if (!m_Stack.empty())
            m_Stack.back().m_Chain = end;
        return end;
    }

    static std::string Shown(const SubTime& time) { return time.m_Valid ? SubTime::ToString(time) : "none"; }

    std::vector<Event*>& m_Events;
    std::vector<Error>& m_Errors;
    std::vector<Frame> m_Stack;
    std::unordered_set<const TimedElement*> m_Entered;
    std::unordered_set<const TimedElement*> m_SetEventsAdded;
    std::set<Visit> m_Visited;
    std::set<Visit> m_SetEvents;  // the elements' set events made
    uint64_t m_RepeatedWork = 0;
    bool m_Truncated = false;
};

uint64_t TimedElement::PercolationVisits()
{
    return VisitsMade();
}

SubTime TimedElement::Percolate(std::vector<Event*>& events, std::vector<Error>& errors)
{
    return Percolation(events, errors).Run(this);
}

void TimedElement::CheckResolvedBeginOrder(std::vector<Error>& errors)
{
    const TimedElement* last = this;
    SubTime lastBegin = m_ResolvedBegin;
    for (const TimedElement* element = m_NextElement; element; element = element->m_NextElement) {
        if (lastBegin > element->m_ResolvedBegin && last->m_HasResolvedBegin && element->m_HasResolvedBegin)
            Raise(97, SEVERITY_ERROR, errors,
                  "id='" + element->m_Name + "', resolved begin time=" + SubTime::ToString(element->m_ResolvedBegin) +
                      "; previously encountered id='" + last->m_Name +
                      "', resolved begin time=" + SubTime::ToString(lastBegin));
        if (element->m_HasResolvedBegin) {
            last = element;
            lastBegin = element->m_ResolvedBegin;
        }
    }
}
