#pragma once

#include <string>
#include <vector>

#include "core/Error.h"
#include "subtitles/Element.h"
#include "subtitles/ElementMap.h"
#include "subtitles/StyleSet.h"

// One style element of a document. Its StyleSet base is the flattened style:
// the styles it refers to, merged in order, then its own attributes.
class StyleElement : public Element, public StyleSet {
public:
    // The root size that the handler passes plays no part in the flattening.
    StyleElement(const xercesc::Locator* locator, const xercesc::Attributes& attributes, uint32_t rootWidth = 0,
                 uint32_t rootHeight = 0);

    // Flattens this style along its references, each referenced style first,
    // once per style. A reference back to a style whose flattening is under
    // way (a style that refers to itself, directly or through others) is a
    // finding and adds nothing; the walk keeps its own stack, so a chain of
    // any length is flattened without deep recursion.
    void Flatten(const ElementMap<StyleElement>& styles, std::vector<Error>& errors);

    StyleSet m_OwnStyles;
    std::string m_StyleRefs;
    bool m_Flattened = false;

private:
    bool m_Flattening = false;
};
