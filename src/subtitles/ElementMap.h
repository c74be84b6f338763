#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "subtitles/ElementContainer.h"

// A document's elements of one kind by xml:id (exact, case-sensitive). A later
// element with an id already present is the one found under it; the earlier
// one stays owned until the map goes, since other parts of the model may
// still point at it.
template <class T>
class ElementMap : public ElementContainer<T> {
public:
    using Map = std::map<std::string, T*>;

    ElementMap() = default;
    ElementMap(const ElementMap&) = delete;
    ElementMap& operator=(const ElementMap&) = delete;

    void AddElement(T* element) override
    {
        if (!element)
            return;
        m_Owned.emplace_back(element);
        m_Elements[element->m_Id] = element;
    }

    // The element under the id, or null.
    T* Find(const std::string& id) const
    {
        const auto it = m_Elements.find(id);
        return it == m_Elements.end() ? nullptr : it->second;
    }

    // In identifier order.
    typename Map::const_iterator begin() const { return m_Elements.begin(); }
    typename Map::const_iterator end() const { return m_Elements.end(); }
    size_t size() const { return m_Elements.size(); }

private:
    Map m_Elements;
    std::vector<std::unique_ptr<T>> m_Owned;
};
