#pragma once

#include <functional>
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
    // Records a table of `listed` entries, which ListTable makes while the
    // maps are written. A table whose entries stand beside the item's own
    // properties records nothing when it has none, as no entry would have.
    void SetTable(const char* name, Property::TableForm form, uint64_t listed, uint32_t table = 0)
    {
        if (listed > 0 || form == Property::ONE_LIST)
            m_Properties.push_back(Property::Table(name, form, table));
    }
    // Assigns over the first entry of that name; nothing when there is none.
    void ChangeProp(const Property& property);
    // Removes the first entry of that name.
    void Clear(const char* name);
    void Clear(const std::string& name) { Clear(name.c_str()); }
    // The first entry of that name, or the bad property.
    const Property& Find(const char* name) const;
    const Property& Find(const std::string& name) const { return Find(name.c_str()); }

    // Appends one dump line per property, each prefixed by the dotted path of
    // container names from the outermost down to this one; a table's entries
    // as if they were properties.
    void FormatProperties(std::string& out, int depth) const;

    // Calls `entry` with each entry of the table that `table`, a property of
    // this item, stands for, in order, each made as it is called from what
    // the item read (the input's bytes or its own records): what the item
    // would have recorded as properties, had they been kept. Nothing here.
    using EntrySink = std::function<void(const Property&)>;
    virtual void ListTable(const Property& table, const EntrySink& entry) const;

    const std::vector<Property>& Properties() const { return m_Properties; }

protected:
    std::string m_Name;
    PropertyContainer* m_ParentContainer;
    std::vector<Property> m_Properties;
};
