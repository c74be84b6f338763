#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Error.h"
#include "subtitles/ComputedStyleSet.h"
#include "subtitles/Element.h"
#include "subtitles/ElementContainer.h"
#include "subtitles/ElementMap.h"
#include "subtitles/StyleElement.h"
#include "subtitles/StyleSet.h"
#include "subtitles/SubTime.h"

// One region of a document's layout: the rectangle in pixels of the root
// container in which content is shown, with the region's own timing and
// styles. Its StyleSet base is the region's effective specified style set,
// filled by ResolveStyle.
class RegionElement : public Element, public ElementContainer<StyleElement>, public StyleSet {
public:
    RegionElement(const xercesc::Locator* locator, const xercesc::Attributes& attributes);
    ~RegionElement() override;

    // A style element written inside the region; the region owns it.
    void AddElement(StyleElement* style) override;

    // Once, after the parse: the end from the duration, the referenced,
    // nested and own styles merged in that order, the computed style (from
    // the defaults: a region inherits nothing) and the pixel rectangle.
    void ResolveStyle(const ElementMap<StyleElement>& styles, std::vector<Error>& errors, uint32_t rootWidth,
                      uint32_t rootHeight);

    // The extent and origin entries of the effective set in pixels. A length
    // that gives no pixel count in [0, 2^31 - 1] (a negative one, NaN or an
    // infinity, one past any root container) is a finding and leaves its
    // coordinate as it was, so that no sum of an origin and an extent can
    // wrap 32 bits.
    void ParseExtentPx(std::vector<Error>& errors, uint32_t rootWidth, uint32_t rootHeight);
    void ParseOriginPx(std::vector<Error>& errors, uint32_t rootWidth, uint32_t rootHeight);

    // The two rectangles share an inner point; touching edges do not count.
    bool Overlaps(const RegionElement* other) const;

    std::vector<std::unique_ptr<StyleElement>> m_NestedStyles;
    StyleSet m_OwnStyles;
    std::string m_StyleRefs;
    uint32_t m_ExtentWidth = 0;
    uint32_t m_ExtentHeight = 0;
    uint32_t m_OriginX = 0;
    uint32_t m_OriginY = 0;
    SubTime m_Begin;
    SubTime m_End;
    SubTime m_Dur;
    bool m_Displayed = true;
    ComputedStyleSet m_ComputedStyle;

    // The largest coordinate or size a region takes.
    static constexpr uint32_t MAX_PIXELS = 0x7FFFFFFF;

private:
    void ParsePixels(const char* key, uint32_t& horizontal, uint32_t& vertical, std::vector<Error>& errors,
                     uint32_t rootWidth, uint32_t rootHeight);
};
