/*
 * Turns a region's attributes and styles into an end time, one merged style set and a pixel
 * rectangle. The constructor only stores what the start tag says; ResolveStyle does the rest once
 * the document's styles are known, since references can't be looked up earlier. Overlaps reads the
 * resulting rectangle, so it means something only after ResolveStyle.
 */
#include "subtitles/RegionElement.h"

#include <algorithm>
#include <cmath>

#include "core/Utilities.h"
#include "subtitles/SubtitleError.h"
#include "subtitles/TextScanner.h"
#include "subtitles/TimedTextXml.h"
#include "subtitles/URI.h"

RegionElement::RegionElement(const xercesc::Locator* locator, const xercesc::Attributes& attributes)
    : Element(locator, attributes), m_ComputedStyle(this)
{
    m_OwnStyles.Populate(attributes);
    TimedTextXml::Find(attributes, URI::NONE(), "style", m_StyleRefs);
    // Bad time expressions are reported by the attribute rules of the start tag.
    std::string time;
    if (TimedTextXml::Find(attributes, URI::NONE(), "begin", time))
        m_Begin.Parse(time);
    if (TimedTextXml::Find(attributes, URI::NONE(), "end", time))
        m_End.Parse(time);
    if (TimedTextXml::Find(attributes, URI::NONE(), "dur", time))
        m_Dur.Parse(time);
}

RegionElement::~RegionElement() = default;

void RegionElement::AddElement(StyleElement* style)
{
    // Nested styles are merged later in the order they are added here.
    if (style)
        m_NestedStyles.emplace_back(style);
}

void RegionElement::ResolveStyle(const ElementMap<StyleElement>& styles, std::vector<Error>& errors,
                                 uint32_t rootWidth, uint32_t rootHeight)
{
    // The earlier of the two ends wins: begin 2 s, dur 5 s and end 10 s give an end of 7 s.
    // Without a begin, the duration counts from zero.
    if (m_Dur.m_Valid) {
        const SubTime end = m_Begin.m_Valid ? m_Begin + m_Dur : m_Dur;
        if (!m_End.m_Valid || m_End > end)
            m_End = end;
    }

    std::vector<std::string> ids;
    split(m_StyleRefs, ' ', ids);
    for (const std::string& id : ids) {
        // The referenced style is merged as it stands and is const here, so its own references
        // must have been flattened before this call.
        if (const StyleElement* style = styles.Find(id))
            Merge(*style);
        else
            errors.push_back(SubtitleError(*this, "id='%s'", TextScanner::Excerpt(id).c_str())
                                 .ToError(22, SEVERITY_ERROR, m_Line));
    }
    for (const auto& nested : m_NestedStyles) {
        // Flattening comes first: it fills the nested style's set from its references and own
        // attributes, which Merge then takes over.
        nested->Flatten(styles, errors);
        Merge(*nested);
    }
    Merge(m_OwnStyles);

    // Has to follow the merges, whose result it reads, and precede the pixel parsing, which needs
    // the computed font size for em lengths.
    m_ComputedStyle.Compute(m_ComputedStyle, *this, rootWidth, rootHeight, errors);
    ParseExtentPx(errors, rootWidth, rootHeight);
    ParseOriginPx(errors, rootWidth, rootHeight);
}

void RegionElement::ParseExtentPx(std::vector<Error>& errors, uint32_t rootWidth, uint32_t rootHeight)
{
    ParsePixels("extent", m_ExtentWidth, m_ExtentHeight, errors, rootWidth, rootHeight);
}

void RegionElement::ParseOriginPx(std::vector<Error>& errors, uint32_t rootWidth, uint32_t rootHeight)
{
    ParsePixels("origin", m_OriginX, m_OriginY, errors, rootWidth, rootHeight);
}

void RegionElement::ParsePixels(const char* key, uint32_t& horizontal, uint32_t& vertical,
                                std::vector<Error>& errors, uint32_t rootWidth, uint32_t rootHeight)
{
    // The key's first letter tells the two callers apart: "extent" or "origin".
    const bool extent = key[0] == 'e';
    const StyleValue* entry = Find(key);
    if (!entry) {
        // Without an entry the region covers the whole root container: full size, at 0,0.
        horizontal = extent ? rootWidth : 0;
        vertical = extent ? rootHeight : 0;
        return;
    }
    const std::string& value = entry->Text();
    // Every finding names the entry and its value, except the em extent's.
    const std::string entryText = std::string(key) + "='" + TextScanner::Excerpt(value) + "'";
    const auto raise = [&](unsigned id, const std::string& message) {
        errors.push_back(SubtitleError(*this, "%s", message.c_str()).ToError(id, SEVERITY_ERROR, m_Line));
    };

    // "%lf%9s %lf%9s": numbers not read count as 0, units not read as empty.
    double numbers[2] = {0, 0};
    std::string units[2];
    int read = 0;
    if (TextScanner::Readable(value)) {
        TextScanner scanner(value);
        // Each successful read adds one, and the first failure stops the chain. "100px" alone
        // stops at 2, with the second number 0 and its unit empty.
        if (scanner.ReadDouble(numbers[0]) && ++read && scanner.ReadWord(units[0], 9) && ++read &&
            scanner.ReadDouble(numbers[1]) && ++read && scanner.ReadWord(units[1], 9))
            ++read;
    }
    // Parsing goes on after this finding, so an axis that was read is still stored; "100px" sets
    // the first and raises 26 for the second.
    if (read < 4)
        raise(5, "failure parsing style " + entryText);

    uint32_t* coordinates[2] = {&horizontal, &vertical};
    const uint32_t rootSizes[2] = {rootWidth, rootHeight};
    for (int axis = 0; axis < 2; ++axis) {
        const std::string& unit = units[axis];
        const double number = numbers[axis];
        double pixels = 0;
        if (unit == "px") {
            // The added half makes the later truncation round to nearest: 10.6px becomes 11.1,
            // stored as 11.
            pixels = number + 0.5;
        } else if (unit == "%") {
            pixels = rootSizes[axis] * (number / 100) + 0.5;
        } else if (unit == "m") {
            // An em is the font size, a fraction of the root height, in both
            // directions.
            pixels = m_ComputedStyle.m_FontSize * number * rootHeight + 0.5;
            // An em length is reported but still converted and stored if it is in range.
            if (extent)
                raise(80, "units of em found in extent attribute");
            else
                raise(82, entryText);
        } else if (unit == "c") {
            // No cell grid is modelled: the coordinate keeps its value.
            continue;
        } else {
            raise(26, entryText);
            continue;
        }
        // Tested first because NaN fails both comparisons below and would reach the integer
        // conversion.
        if (!std::isfinite(pixels)) {
            raise(5, "failure parsing style " + entryText);
        } else if (number < 0) {
            // The number is tested, not the rounded pixels: -0.3px gives 0.2, which would
            // otherwise pass as 0.
            raise(81, entryText);
        } else if (pixels >= double(MAX_PIXELS) + 1) {
            raise(41, entryText);
        } else {
            *coordinates[axis] = uint32_t(pixels);
        }
    }
}

bool RegionElement::Overlaps(const RegionElement* other) const
{
    if (!other)
        return false;
    // Widened to 64 bits before adding, so that origin plus size can't wrap. The intersection runs
    // from the larger start to the smaller end: 0 to 100 against 100 to 200 gives 100 < 100, no
    // overlap. Only the rectangles are compared, not the regions' times.
    const int64_t left = std::max<int64_t>(m_OriginX, other->m_OriginX);
    const int64_t right = std::min<int64_t>(int64_t(m_OriginX) + m_ExtentWidth, int64_t(other->m_OriginX) + other->m_ExtentWidth);
    const int64_t top = std::max<int64_t>(m_OriginY, other->m_OriginY);
    const int64_t bottom =
        std::min<int64_t>(int64_t(m_OriginY) + m_ExtentHeight, int64_t(other->m_OriginY) + other->m_ExtentHeight);
    return left < right && top < bottom;
}
