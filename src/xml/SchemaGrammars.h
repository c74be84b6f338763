#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <xercesc/util/XercesDefs.hpp>

#include "core/Error.h"

XERCES_CPP_NAMESPACE_BEGIN
class XMLGrammarPool;
XERCES_CPP_NAMESPACE_END

// The grammars of the schema sets that a run validates many documents
// against, each set loaded and checked once and then shared by the readers
// of every document: a subtitle document of a few hundred bytes took far
// longer to have its eighteen schemas read, parsed and fully checked than to
// be verified itself. A set's outcome is kept with it (whether it loaded,
// the findings its loading raised and the digests it recorded), so that a
// document validated against the shared set has the findings it would have
// had with the set loaded for it alone. Once loaded, a set's pool is locked:
// what a document's parse meets stays that parse's own.
//
// The object must outlive every reader that shares its grammars, and the XML
// library must be running until it is gone.
class SchemaGrammars {
public:
    struct Set {
        xercesc::XMLGrammarPool* m_Pool = nullptr;
        bool m_Loaded = false;
        bool m_FatalError = false;
        std::vector<Error> m_Findings;
        // The schema names and the digests their loading recorded.
        std::vector<std::pair<std::string, std::string>> m_Digests;
    };

    SchemaGrammars();
    ~SchemaGrammars();
    SchemaGrammars(const SchemaGrammars&) = delete;
    SchemaGrammars& operator=(const SchemaGrammars&) = delete;

    // The set loaded under `key`, or null when it has not been.
    const Set* Find(const std::string& key) const;
    // A new set under `key`, its pool empty and open to be loaded into.
    Set& Add(const std::string& key);
    // Ends the loading of the set: its pool takes no more grammars.
    static void Lock(Set& set);

private:
    std::map<std::string, Set> m_Sets;
};
