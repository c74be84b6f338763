#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Error.h"
#include "subtitles/StyleValue.h"

class Element;
class StyleSet;

// The typed, inherited style of one element or region: what the render model
// and the text measurement read. Sizes are fractions of the root container;
// every property is inherited from the parent's computed style.
class ComputedStyleSet {
public:
    static constexpr double DEFAULT_FONT_SIZE = 1.0 / 15;
    static constexpr double DEFAULT_FONT_WIDTH = 1.0 / 32;
    static constexpr double DEFAULT_LINE_HEIGHT = 1.25;

    // The defaults, bound to the element whose location findings carry.
    explicit ComputedStyleSet(const Element* element);

    // Makes this the computed style of an element whose parent's computed
    // style and own specified styles are given; the parent may be this
    // object itself.
    void Compute(const ComputedStyleSet& parent, const StyleSet& styles, uint32_t rootWidth, uint32_t rootHeight,
                 std::vector<Error>& errors);

    // A length in px (divided by the pixel divisor), em (times the base) or %
    // (of the base). Anything else, and any value that is not a finite
    // number, is a finding and 0.
    double ComputeLength(const std::string& text, double base, double pixelDivisor, std::vector<Error>& errors) const;
    uint32_t ComputeColor(const std::string& text, std::vector<Error>& errors) const;
    void ComputeFontSize(const std::string& key, const StyleValue& value, std::vector<Error>& errors);
    void ComputeLineHeight(const std::string& key, const StyleValue& value, std::vector<Error>& errors);
    void ComputeTextOutline(const std::string& text, std::vector<Error>& errors);

    // Over the fields that change what is rendered; font width, line height,
    // root sizes and the element take no part.
    bool operator<(const ComputedStyleSet& other) const;
    bool operator==(const ComputedStyleSet& other) const;
    bool operator!=(const ComputedStyleSet& other) const { return !(*this == other); }

    double m_FontSize = DEFAULT_FONT_SIZE;    // of the root container height
    double m_FontWidth = DEFAULT_FONT_WIDTH;  // of the root container width
    double m_LineHeight = DEFAULT_LINE_HEIGHT;  // times the font size
    StyleValue m_LineHeightText;
    uint32_t m_RootHeight = 0;
    uint32_t m_RootWidth = 0;
    StyleValue m_FontFamily;
    StyleValue m_FontStyle;
    StyleValue m_FontWeight;
    StyleValue m_TextDecoration;
    uint32_t m_Color = 0xFFFFFFFF;
    bool m_HasTextOutline = false;
    bool m_NoWrap = false;
    uint32_t m_OutlineColor = 0;
    double m_OutlineThickness = 0;  // of the root container height
    const Element* m_Element;

private:
    void Raise(unsigned id, std::vector<Error>& errors, const char* format, ...) const
        __attribute__((format(printf, 4, 5)));
    bool SameOutline(const ComputedStyleSet& other) const;
};
