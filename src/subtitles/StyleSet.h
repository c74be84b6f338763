#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <map>
#include <memory>
#include <string>

#include "subtitles/StyleValue.h"

XERCES_CPP_NAMESPACE_BEGIN
class Attributes;
XERCES_CPP_NAMESPACE_END

// The raw text of tts: style attributes by local name, in byte order of the
// names. Sets are merged along style references, with the rule that a
// relative font size scales the size it is merged over.
//
// Copies share their entries until one of them changes, and only the styling
// attributes of TTML are kept (no check reads another name): an element that
// refers to a style holds that style's entries without a copy of its own, and
// no start tag with thousands of unknown attributes is copied into every
// element that refers to it.
class StyleSet {
public:
    using Entries = std::map<std::string, StyleValue>;

    // Every TTML styling attribute (namespace URI::TTS) of the start tag.
    void Populate(const xercesc::Attributes& attributes);
    // The other set's entries, in key order, over this one's.
    void Merge(const StyleSet& other);

    // The value under the key, or null.
    const StyleValue* Find(const std::string& key) const;
    bool Has(const std::string& key) const { return Find(key) != nullptr; }
    // Sets one entry (a name that is not a TTML styling attribute is ignored).
    void Set(const std::string& key, const StyleValue& value);

    bool Empty() const { return !m_Entries || m_Entries->empty(); }
    const Entries& All() const;

    // TTML's styling attribute names.
    static bool IsStyleName(const std::string& name);

private:
    Entries& Writable();

    std::shared_ptr<const Entries> m_Entries;  // null: no entries
};
