/*
 * Keeps an element's styling attributes as text and merges sets along style references. Reads use
 * the shared map directly, while Populate, Set and a Merge into a filled set go through Writable,
 * which first copies a map that another set still holds. In a merge the other set's value wins,
 * except that a relative fontSize is worked out against the size already there.
 */
#include "subtitles/StyleSet.h"

#include <xercesc/sax2/Attributes.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "subtitles/TextScanner.h"
#include "subtitles/TimedTextXml.h"
#include "subtitles/URI.h"

namespace {

// The styling attributes of TTML 1.0, in byte order.
constexpr const char* STYLE_NAMES[] = {
    "backgroundColor",
    "color",
    "direction",
    "display",
    "displayAlign",
    "extent",
    "fontFamily",
    "fontSize",
    "fontStyle",
    "fontWeight",
    "lineHeight",
    "opacity",
    "origin",
    "overflow",
    "padding",
    "showBackground",
    "textAlign",
    "textDecoration",
    "textOutline",
    "unicodeBidi",
    "visibility",
    "wrapOption",
    "writingMode",
    "zIndex",
};

// "%lf%9s": a number and its unit word.
bool ReadLength(const std::string& text, double& number, std::string& unit)
{
    if (!TextScanner::Readable(text))
        return false;
    TextScanner scanner(text);
    // Both parts must be present: when the unit cannot be read, Merge replaces the old size
    // instead of scaling it.
    return scanner.ReadDouble(number) && scanner.ReadWord(unit, 9);
}

}  // namespace

bool StyleSet::IsStyleName(const std::string& name)
{
    for (const char* known : STYLE_NAMES) {
        if (name == known)
            return true;
    }
    return false;
}

const StyleSet::Entries& StyleSet::All() const
{
    static const Entries none;
    return m_Entries ? *m_Entries : none;
}

// Call this only when a change follows, since it allocates or copies the map. Do not keep the
// reference across a copy of the set, or writes through it would reach the copy too.
StyleSet::Entries& StyleSet::Writable()
{
    if (!m_Entries)
        m_Entries = std::make_shared<Entries>();
    else if (m_Entries.use_count() > 1)
        m_Entries = std::make_shared<Entries>(*m_Entries);
    // Owned by this set alone from here on.
    return const_cast<Entries&>(*m_Entries);
}

const StyleValue* StyleSet::Find(const std::string& key) const
{
    if (!m_Entries)
        return nullptr;
    const auto it = m_Entries->find(key);
    return it == m_Entries->end() ? nullptr : &it->second;
}

void StyleSet::Set(const std::string& key, const StyleValue& value)
{
    if (IsStyleName(key))
        Writable()[key] = value;
}

void StyleSet::Populate(const xercesc::Attributes& attributes)
{
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
        if (!TimedTextXml::Equals(attributes.getURI(i), URI::TTS()))
            continue;
        const std::string name = TimedTextXml::Utf8(attributes.getLocalName(i));
        // Writable is reached only for a kept name, so an element without styling attributes
        // allocates no map.
        if (IsStyleName(name))
            Writable()[name] = StyleValue(TimedTextXml::Utf8(attributes.getValue(i)));
    }
}

void StyleSet::Merge(const StyleSet& other)
{
    if (other.Empty() || &other == this)
        return;
    if (Empty()) {
        // Sharing the pointer is enough here, as there is no existing size to scale.
        m_Entries = other.m_Entries;
        return;
    }
    // If both sets share one map, this copies it first, so the loop below reads one map and
    // changes another.
    Entries& entries = Writable();
    for (const auto& [key, value] : *other.m_Entries) {
        const auto existing = entries.find(key);
        if (existing == entries.end()) {
            entries.emplace(key, value);
            continue;
        }
        if (key == "fontSize") {
            // A relative size merged over an existing one scales it; the
            // scalings compound along chains of merges.
            double x = 0;
            std::string relativeUnit;
            if (ReadLength(value.Text(), x, relativeUnit) && (relativeUnit == "m" || relativeUnit == "%")) {
                const double factor = relativeUnit == "m" ? x : x / 100;
                double y = 0;
                std::string unit;
                if (ReadLength(existing->second.Text(), y, unit)) {
                    // Adding 0.5 before the cut to int rounds a positive size to the nearest whole
                    // number: 80% over 24px gives 19.2 + 0.5 = 19.7, stored as 19px with the old
                    // size's unit.
                    const double scaled = y * factor + 0.5;
                    // A size that no integer holds cannot be written back;
                    // the relative value then stands for itself.
                    if (scaled > double(INT32_MIN) - 1 && scaled < double(INT32_MAX) + 1) {
                        char text[32];
                        std::snprintf(text, sizeof text, "%d", int(scaled));
                        existing->second = StyleValue(text + unit);
                        continue;
                    }
                }
            }
        }
        existing->second = value;
    }
}
