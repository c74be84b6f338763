/*
 * Turns an element's specified styles into typed values by starting from the parent's computed
 * style and overwriting the properties that are present. Compute drives the work and fixes the
 * order: font size comes before line height and outline, and colour before outline, because the
 * later steps read m_FontSize and m_Color. Lengths and colours go through ComputeLength and
 * ComputeColor, which report unusable text through Raise and return a fallback, so a bad value
 * does not stop the computation.
 */
#include "subtitles/ComputedStyleSet.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "core/Utilities.h"
#include "subtitles/Colors.h"
#include "subtitles/Element.h"
#include "subtitles/StyleSet.h"
#include "subtitles/SubtitleError.h"
#include "subtitles/TextScanner.h"

namespace {

// The texts of the defaults, shared by every computed style.
const StyleValue& NormalText()
{
    static const StyleValue text("normal");
    return text;
}

const StyleValue& NoneText()
{
    static const StyleValue text("none");
    return text;
}

const StyleValue& DefaultFamilyText()
{
    static const StyleValue text("default");
    return text;
}

StyleValue PieceOf(const StyleValue& value, const std::string& piece)
{
    // A new StyleValue is made only when the piece differs from the whole text.
    return value == piece ? value : StyleValue(piece);
}

}  // namespace

ComputedStyleSet::ComputedStyleSet(const Element* element)
    : m_LineHeightText(NormalText()),
      m_FontFamily(DefaultFamilyText()),
      m_FontStyle(NormalText()),
      m_FontWeight(NormalText()),
      m_TextDecoration(NoneText()),
      m_Element(element)
{
}

void ComputedStyleSet::Raise(unsigned id, std::vector<Error>& errors, const char* format, ...) const
{
    char message[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (m_Element)
        errors.push_back(SubtitleError(*m_Element, "%s", message).ToError(id, SEVERITY_ERROR, m_Element->m_Line));
    else
        errors.push_back(SubtitleError(nullptr, "%s", message).ToError(id, SEVERITY_ERROR, 0));
}

void ComputedStyleSet::Compute(const ComputedStyleSet& parent, const StyleSet& styles, uint32_t rootWidth,
                               uint32_t rootHeight, std::vector<Error>& errors)
{
    // The assignment also copies m_Element, so the own element is put back; otherwise findings
    // would name the parent's line. When the parent is this object, its current values already
    // serve as the inherited ones.
    if (&parent != this) {
        const Element* element = m_Element;
        *this = parent;
        m_Element = element;
    }
    m_RootWidth = rootWidth;
    m_RootHeight = rootHeight;

    // The font size first: em and percentage lengths of the line height and
    // the outline refer to the element's own new size.
    if (const StyleValue* value = styles.Find("fontSize"))
        ComputeFontSize("fontSize", *value, errors);
    // Without a lineHeight of its own the element keeps the parent's ratio, not an absolute
    // height, so the line height follows a changed font size.
    if (const StyleValue* value = styles.Find("lineHeight"))
        ComputeLineHeight("lineHeight", *value, errors);
    if (const StyleValue* value = styles.Find("color"))
        m_Color = ComputeColor(value->Text(), errors);
    if (const StyleValue* value = styles.Find("fontFamily"))
        m_FontFamily = *value;
    if (const StyleValue* value = styles.Find("fontStyle"))
        m_FontStyle = *value;
    if (const StyleValue* value = styles.Find("fontWeight"))
        m_FontWeight = *value;
    if (const StyleValue* value = styles.Find("textDecoration"))
        m_TextDecoration = *value;
    if (const StyleValue* value = styles.Find("textOutline"))
        ComputeTextOutline(value->Text(), errors);
    // Any value other than "noWrap" turns wrapping on, even when the parent had it off.
    if (const StyleValue* value = styles.Find("wrapOption"))
        m_NoWrap = *value == "noWrap";
}

// With a root height of 1080 as divisor, "54px" gives 54 / 1080 = 0.05; with a base of 0.05,
// "150%" gives 150 / 100 * 0.05 = 0.075.
double ComputedStyleSet::ComputeLength(const std::string& text, double base, double pixelDivisor,
                                       std::vector<Error>& errors) const
{
    double number = 0;
    std::string unit;
    bool read = TextScanner::Readable(text);
    if (read) {
        TextScanner scanner(text);
        // For an em length to match below, ReadDouble has to take the "e" along with the number,
        // leaving "m" as the word.
        read = scanner.ReadDouble(number) && scanner.ReadWord(unit, 9) && std::isfinite(number);
    }
    double length = 0;
    if (read && unit == "px")
        // Without a root size a pixel length has nothing to be a fraction of;
        // the missing extent is reported where px lengths are checked.
        length = pixelDivisor != 0 ? number / pixelDivisor : 0;
    else if (read && unit == "m")
        length = base * number;
    else if (read && unit == "%")
        length = number / 100 * base;
    else
        read = false;
    // The result is tested again because a finite number can still overflow when multiplied by the
    // base.
    if (!read || !std::isfinite(length)) {
        Raise(5, errors, "failure parsing length '%s'", TextScanner::Excerpt(text).c_str());
        return 0;
    }
    return length;
}

uint32_t ComputedStyleSet::ComputeColor(const std::string& text, std::vector<Error>& errors) const
{
    uint32_t rgba = 0;
    if (!text.empty() && TextScanner::Readable(text)) {
        if (COLORS.Find(text, rgba))
            return rgba;
        if (text[0] == '#') {
            // The index starts after the '#' and stops at 9 at the latest, so at most eight digits
            // enter the 32-bit value; a ninth is only detected. "#FF0000" has seven characters and
            // gets an opaque alpha: 0xFF0000 * 256 + 255 = 0xFF0000FF. "#FF000080" brings its own
            // alpha and is returned as read.
            size_t digits = 1;
            while (digits < text.size() && HexDigitValue(text[digits]) >= 0 && digits <= 8)
                rgba = rgba * 16 + uint32_t(HexDigitValue(text[digits++]));
            const bool more = digits < text.size() && HexDigitValue(text[digits]) >= 0;
            // No digit at all, or more than 32 bits of them, is no colour.
            if (digits > 1 && !more)
                return text.size() == 7 ? rgba * 256 + 255 : rgba;
        } else if (text.compare(0, 4, "rgba") == 0 || text.compare(0, 3, "rgb") == 0) {
            const bool alpha = text.compare(0, 4, "rgba") == 0;
            TextScanner scanner(text);
            // The fourth channel starts at 255, so the three-number form is opaque: "rgb(255,0,0)"
            // becomes 0xFF0000FF.
            int32_t channels[4] = {0, 0, 0, 255};
            const int wanted = alpha ? 4 : 3;
            int read = 0;
            // The count of numbers read decides; a missing ")" is accepted.
            if (scanner.Literal(alpha ? "rgba(" : "rgb(")) {
                while (read < wanted && (read == 0 || scanner.Literal(',')) &&
                       scanner.ReadInt(channels[read]) == TextScanner::READ)
                    ++read;
            }
            if (read == wanted)
                return (uint32_t(channels[0]) << 24) | (uint32_t(channels[1]) << 16) | (uint32_t(channels[2]) << 8) |
                       uint32_t(channels[3]);
        }
    }
    // The fallback is the colour in force: the inherited one while "color" is computed, the
    // element's own text colour for an outline.
    Raise(5, errors, "failure parsing color: '%s'", TextScanner::Excerpt(text).c_str());
    return m_Color;
}

// m_FontSize still holds the inherited size here, and em and percentages refer to it. From the
// defaults, "150%" gives a size of 1/15 * 1.5 = 0.1 and a width of 1/32 * 1.5 = 0.046875.
void ComputedStyleSet::ComputeFontSize(const std::string& key, const StyleValue& value, std::vector<Error>& errors)
{
    double size = 0;
    // Unreadable text is not split; ComputeLength reports it and returns 0, which becomes the
    // size.
    if (!TextScanner::Readable(value.Text())) {
        size = ComputeLength(value.Text(), m_FontSize, m_RootHeight, errors);
    } else {
        std::vector<std::string> pieces;
        split(value.Text(), ' ', pieces);
        if (pieces.empty()) {
            Raise(5, errors, "failure parsing style %s='%s'", key.c_str(), value.c_str());
            return;
        }
        // Of a two-value size, the second is the vertical one.
        size = ComputeLength(pieces.size() >= 2 ? pieces[1] : pieces[0], m_FontSize, m_RootHeight, errors);
    }
    // The horizontal size keeps its proportion to the vertical one: scaled
    // by the ratio of the new size to the inherited size.
    const double inherited = m_FontSize;
    // An inherited size of 0 has no ratio to scale by, and a tiny one can overflow it. Both cases
    // use the default proportion, 15/32 of the new size.
    double width = inherited != 0 ? m_FontWidth * (size / inherited) : 0;
    if (inherited == 0 || !std::isfinite(width))
        width = size * (DEFAULT_FONT_WIDTH / DEFAULT_FONT_SIZE);
    m_FontSize = size;
    m_FontWidth = width;
}

// The result is a multiple of the font size. With a font size of 0.05 and a root height of 1080,
// the divisor is 54, so "67.5px" gives 1.25, the same as "125%". With a font size of 0 the
// inherited ratio stays.
void ComputedStyleSet::ComputeLineHeight(const std::string& key, const StyleValue& value, std::vector<Error>& errors)
{
    std::vector<std::string> pieces;
    if (TextScanner::Readable(value.Text()))
        split(value.Text(), ' ', pieces);
    // Unreadable text leaves the list empty and ends here too; the inherited line height and its
    // text are kept.
    if (pieces.size() != 1) {
        Raise(5, errors, "failure parsing style %s='%s'", key.c_str(), TextScanner::Excerpt(value.Text()).c_str());
        return;
    }
    // The text is stored before the length is parsed, so it is kept even when parsing then fails
    // and the ratio becomes 0.
    m_LineHeightText = PieceOf(value, pieces[0]);
    if (pieces[0] == "normal") {
        m_LineHeight = DEFAULT_LINE_HEIGHT;
        return;
    }
    // Pixels over the font size in pixels; em is the number itself and a
    // percentage the number over 100.
    if (m_FontSize != 0)
        m_LineHeight = ComputeLength(pieces[0], 1, m_FontSize * m_RootHeight, errors);
}

void ComputedStyleSet::ComputeTextOutline(const std::string& text, std::vector<Error>& errors)
{
    if (text.empty() || !TextScanner::Readable(text)) {
        Raise(5, errors, "failure parsing textOutline='%s'", TextScanner::Excerpt(text).c_str());
        // Cleared explicitly, since an outline may have been inherited.
        m_HasTextOutline = false;
        return;
    }
    if (text == "none") {
        m_HasTextOutline = false;
        return;
    }
    m_HasTextOutline = true;
    std::vector<std::string> pieces;
    split(text, ' ', pieces);
    std::string thickness;
    // A leading digit means that the colour was left out and the first piece is the thickness:
    // "2px" takes the text colour, while "red 2px" names its own.
    if (!pieces.empty() && !pieces[0].empty() && pieces[0][0] >= '0' && pieces[0][0] <= '9') {
        m_OutlineColor = m_Color;
        thickness = pieces[0];
    } else {
        m_OutlineColor = ComputeColor(pieces.empty() ? std::string() : pieces[0], errors);
        if (pieces.size() < 2) {
            // The outline stays switched on with its new colour, and the thickness remains the
            // inherited one.
            Raise(5, errors, "failure parsing textOutline='%s', missing thickness", text.c_str());
            return;
        }
        thickness = pieces[1];
    }
    // With a font size of 0.05 and a root height of 1080, "6px" is about 0.0056, or 0.11 of the
    // font size, and is reported below; "5px" is about 0.093 and passes. A reported thickness is
    // still kept.
    m_OutlineThickness = ComputeLength(thickness, m_FontSize, m_RootHeight, errors);
    // Thicker than a tenth of the font size; exactly a tenth passes. With no
    // font size any thickness is too thick.
    const bool tooThick =
        m_FontSize != 0 ? m_OutlineThickness / m_FontSize > 0.1 : m_OutlineThickness > 0;
    if (tooThick)
        Raise(23, errors, "textOutline thickness is '%s'", thickness.c_str());
}

bool ComputedStyleSet::SameOutline(const ComputedStyleSet& other) const
{
    // Switching an outline off leaves its old colour and thickness in place, so they are compared
    // only while both styles have one.
    return m_HasTextOutline == other.m_HasTextOutline &&
           (!m_HasTextOutline ||
            (m_OutlineColor == other.m_OutlineColor && m_OutlineThickness == other.m_OutlineThickness));
}

// Goes through the same fields as operator==, the first difference deciding. A field added to one
// belongs in the other, or a sorted container would treat unequal styles as the same.
bool ComputedStyleSet::operator<(const ComputedStyleSet& other) const
{
    if (m_FontSize != other.m_FontSize)
        return m_FontSize < other.m_FontSize;
    if (m_Color != other.m_Color)
        return m_Color < other.m_Color;
    // The flags differ here, so the style without an outline sorts first.
    if (m_HasTextOutline != other.m_HasTextOutline)
        return !m_HasTextOutline;
    if (m_HasTextOutline) {
        if (m_OutlineColor != other.m_OutlineColor)
            return m_OutlineColor < other.m_OutlineColor;
        if (m_OutlineThickness != other.m_OutlineThickness)
            return m_OutlineThickness < other.m_OutlineThickness;
    }
    if (m_FontFamily != other.m_FontFamily)
        return m_FontFamily < other.m_FontFamily;
    if (m_FontStyle != other.m_FontStyle)
        return m_FontStyle < other.m_FontStyle;
    if (m_FontWeight != other.m_FontWeight)
        return m_FontWeight < other.m_FontWeight;
    if (m_TextDecoration != other.m_TextDecoration)
        return m_TextDecoration < other.m_TextDecoration;
    // Wrapping sorts before noWrap, and equal styles give false, as a strict order requires.
    return !m_NoWrap && other.m_NoWrap;
}

bool ComputedStyleSet::operator==(const ComputedStyleSet& other) const
{
    // Sizes are compared exactly, with no tolerance, so results of different arithmetic can count
    // as different styles.
    return m_FontSize == other.m_FontSize && m_Color == other.m_Color && SameOutline(other) &&
           m_FontFamily == other.m_FontFamily && m_FontStyle == other.m_FontStyle &&
           m_FontWeight == other.m_FontWeight && m_TextDecoration == other.m_TextDecoration &&
           m_NoWrap == other.m_NoWrap;
}
