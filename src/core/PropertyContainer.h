#pragma once

#include <string>
#include <vector>

#include "core/Property.h"

// A named, ordered list of recorded properties inside an enclosing container.
class PropertyContainer {
public:
    PropertyContainer(const char* name, PropertyContainer* parent);
    virtual ~PropertyContainer();

    virtual const std::string& Name() const { return m_Name; }

    // Appends; recording a name twice keeps both entries.
    void SetProp(const Property& property) { m_Properties.push_back(property); }
    void SetProp(Property&& property) { m_Properties.push_back(std::move(property)); }
    // Assigns over the first entry of that name; nothing when there is none.
    void ChangeProp(const Property& property);
    // Removes the first entry of that name.
    void Clear(const char* name);
    void Clear(const std::string& name) { Clear(name.c_str()); }
    // The first entry of that name, or the bad property.
    const Property& Find(const char* name) const;
    const Property& Find(const std::string& name) const { return Find(name.c_str()); }

    // Appends one dump line per property, each prefixed by the dotted path of
    // container names from the outermost down to this one.
    void FormatProperties(std::string& out, int depth) const;

    const std::vector<Property>& Properties() const { return m_Properties; }

protected:
    std::string m_Name;
    PropertyContainer* m_ParentContainer;
    std::vector<Property> m_Properties;
};
