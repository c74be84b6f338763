/*
 * Keeps properties in the order they were recorded and looks them up by a linear search in which
 * the first match wins, so a later duplicate is reached only by walking the list. Dumping expands
 * table markers through the virtual ListTable, whose version here yields no entries.
 */
#include "core/PropertyContainer.h"

#include <cstring>

PropertyContainer::PropertyContainer(const char* name, PropertyContainer* parent)
    : m_Name(name ? name : ""), m_ParentContainer(parent)
{
}

PropertyContainer::~PropertyContainer() = default;

void PropertyContainer::ChangeProp(const Property& property)
{
    for (Property& p : m_Properties) {
        if (p.Name() == property.Name()) {
            // The entry keeps its place in the order; its type, text and items are all replaced.
            p = property;
            return;
        }
    }
}

void PropertyContainer::Clear(const char* name)
{
    for (auto it = m_Properties.begin(); it != m_Properties.end(); ++it) {
        if (it->Name() == name) {
            // Erasing invalidates the iterator, so the loop must end here.
            m_Properties.erase(it);
            return;
        }
    }
}

const Property& PropertyContainer::Find(const char* name) const
{
    for (const Property& p : m_Properties) {
        if (p.Name() == name)
            return p;
    }
    return Property::BadProperty();
}

void PropertyContainer::FormatProperties(std::string& out, int depth) const
{
    // Built from the inside out: for c inside b inside a, the prefix grows from "c" to "b.c" to
    // "a.b.c".
    std::string prefix = Name();
    for (const PropertyContainer* c = m_ParentContainer; c; c = c->m_ParentContainer)
        prefix = c->Name() + "." + prefix;
    std::string line;
    const auto format = [&](const Property& p) {
        p.Format(line, prefix.c_str(), depth);
        out += "  ";
        out += line;
        out += '\n';
    };
    for (const Property& p : m_Properties) {
        if (p.Type() != Property::TABLE) {
            format(p);
        } else if (p.Form() != Property::ONE_LIST) {
            // These entries are printed one by one as they are made, with nothing collected.
            ListTable(p, format);
        } else {
            // A dump is a diagnostic of small items: the list may be whole in memory.
            std::vector<Property> items;
            ListTable(p, [&items](const Property& item) { items.push_back(item); });
            format(Property(p.Name().c_str(), std::move(items)));
        }
    }
}

void PropertyContainer::ListTable(const Property& /*table*/, const EntrySink& /*entry*/) const
{
}
