#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "xml/DistinctNames.h"

// The XML parser's pool of the elements that no schema declares, as the
// bounds on a document follow it (see MarkupBounds). The parser pools each
// element by its local name (after the prefix) and its namespace, for the
// rest of the document and for the documents its reader reads after, in one
// of CHAINS chains that never widen: the one the parser's hash of the local
// name's characters (XMLString::hash) gives, at the chain's head. A look-up
// walks the chain from its head to the element, comparing the characters of
// the names of its own namespace, the others by their namespaces' numbers.
class ElementPool {
public:
    static constexpr size_t CHAINS = 29;

    // The parser's hash of a local name after one more of its UTF-16 units:
    // 0 before the first, the chain the hash modulo CHAINS.
    static uint64_t Hash(uint64_t hash, uint32_t unit) { return hash * 38 + (hash >> 24) + unit; }

    // An element of the local name `local` in the namespace `space` (0 for
    // none), whose local name falls in `chain`: true where it was not pooled
    // yet (it is now).
    bool Add(const DistinctNames::Name& local, uint64_t space, size_t chain)
    {
        if (!m_Elements.End(local, space))
            return false;
        m_MostElements = std::max(m_MostElements, ++m_ElementsOf[chain]);
        if (m_LocalNames.End(local, 0))
            m_MostLocalNames = std::max(m_MostLocalNames, ++m_LocalNamesOf[chain]);
        return true;
    }

    size_t Elements() const { return m_Elements.Count(); }
    size_t ElementsOf(size_t chain) const { return m_ElementsOf[chain]; }
    // The most elements, and the most distinct local names, of one chain.
    size_t MostElements() const { return m_MostElements; }
    size_t MostLocalNames() const { return m_MostLocalNames; }

private:
    DistinctNames m_Elements;
    DistinctNames m_LocalNames;
    size_t m_ElementsOf[CHAINS] = {};
    size_t m_LocalNamesOf[CHAINS] = {};
    size_t m_MostElements = 0;
    size_t m_MostLocalNames = 0;
};
