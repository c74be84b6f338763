#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Error.h"
#include "subtitles/ComputedStyleSet.h"
#include "subtitles/Element.h"
#include "subtitles/ElementMap.h"
#include "subtitles/StyleElement.h"
#include "subtitles/StyleSet.h"
#include "subtitles/SubTime.h"

class Event;
class RegionElement;
// The header of an image file of the document. The model only holds and
// hands on pointers to it; the image header readers define it.
class ImageInfo;

// One body, div, p, span or set element of a timed-text document, or the
// artificial root above them. The handler builds the tree during the parse;
// after it the document's regions are resolved, styles computed and the tree
// percolated into events. Every walk over the tree keeps its own stack, so
// the depth of a document's nesting never reaches the call stack.
class TimedElement : public Element {
public:
    // One character of a paragraph and the computed style of the element that
    // received it.
    using StyledChar = std::pair<uint16_t, ComputedStyleSet*>;
    using StyledChars = std::vector<StyledChar>;

    // An element from its start tag; findings of the tag go to `errors`.
    TimedElement(const std::string& name, const xercesc::Locator* locator, const xercesc::Attributes& attributes,
                 const std::vector<ImageInfo*>& images, const ElementMap<StyleElement>& styles,
                 std::vector<Error>& errors);
    // The root: a name and a position only.
    TimedElement(const std::string& name, const xercesc::Locator* locator);
    ~TimedElement() override;

    TimedElement(const TimedElement&) = delete;
    TimedElement& operator=(const TimedElement&) = delete;

    // Building the tree, in document order.
    void AddChild(TimedElement* child);
    void SetNextElement(TimedElement* next) { m_NextElement = next; }
    void SetBegin(const SubTime& time) { m_Begin = time; }
    void SetEnd(const SubTime& time) { m_End = time; }
    void SetDur(const SubTime& time) { m_Dur = time; }
    void SetSequential() { m_Sequential = true; }
    // Text of the element; NUL-terminated, or a counted chunk as the parser
    // hands it over.
    void AddChars(const XMLCh* text);
    void AddChars(const XMLCh* text, size_t length);
    void AddText(uint32_t count);

    // After the parse, on the root, in this order.
    RegionElement* ResolveRegions(const ElementMap<RegionElement>& regions, std::vector<Error>& errors);
    void ComputeStyles(uint32_t rootWidth, uint32_t rootHeight, std::vector<Error>& errors);
    // Appends the document's events (owned by the caller) in document order
    // and returns the root's end.
    SubTime Percolate(std::vector<Event*>& events, std::vector<Error>& errors);
    void CheckResolvedBeginOrder(std::vector<Error>& errors);

    bool HasContent() const { return m_TextCount > 0 || m_Image != nullptr; }
    bool IsSet() const { return m_Name == "set"; }
    bool IsParagraph() const { return m_Name == "p"; }

    // Work that set elements make percolation repeat (elements visited again,
    // in another interval or the same, and the set passes of such visits) is
    // bounded by this, far above what a document's animations repeat once
    // each element is visited once per distinct interval; the first visit of
    // every element is never cut, and reaching the bound is a warning.
    static constexpr uint64_t MAX_REPEATED_WORK = 65536;

    // Visits that the walks into events have made in this process: elements
    // entered and passes begun over the children of an element with sets.
    // They grow with a document's elements and the distinct intervals its
    // sets give them, never with how often nested sets repeat them.
    static uint64_t PercolationVisits();

    std::string m_Name;
    std::string m_RegionId;
    std::vector<TimedElement*> m_Children;  // owned
    bool m_Sequential = false;
    SubTime m_Begin;
    SubTime m_End;
    SubTime m_Dur;
    SubTime m_ResolvedBegin;
    bool m_HasResolvedBegin = false;
    TimedElement* m_NextElement = nullptr;
    uint32_t m_TextCount = 0;
    std::u16string m_Text;
    ImageInfo* m_Image = nullptr;
    uint32_t m_ImageIndex = 0;
    TimedElement* m_Paragraph = nullptr;
    RegionElement* m_Region = nullptr;
    StyleSet m_Styles;
    ComputedStyleSet m_ComputedStyle;
    StyledChars* m_StyledChars = nullptr;  // owned by the paragraph that made it

private:
    class Percolation;

    void Raise(unsigned id, Severity severity, std::vector<Error>& errors, const std::string& message) const;
    void ReadImageReference(const std::string& value, const std::vector<ImageInfo*>& images,
                            std::vector<Error>& errors);

    std::unique_ptr<StyledChars> m_OwnStyledChars;
};
