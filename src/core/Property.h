#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SpoolText;

// One named value that a parsed item records: an integer (with its text made
// when recorded), a string, or a list of properties.
class Property {
public:
    enum Kind : uint32_t {
        INTEGER = 0,
        STRING = 1,
        LIST = 2,
        BAD = 3,
        // Stands for the entries of a table that the item lists from the
        // input when the maps are written (PropertyContainer::ListTable).
        TABLE = 4,
    };
    // Where the entries of a table stand in the maps.
    enum TableForm : uint32_t {
        // Each entry is a value of the item, beside its own.
        ENTRY_VALUES = 0,
        // Each entry is a list of the item, beside its own.
        ENTRY_LISTS = 1,
        // The entries are the items of one list of the item, named as the table.
        ONE_LIST = 2,
    };

    // Integer: the text is `value` formatted with the printf-style `format`
    // ("%llu" for decimal, "0x%x" for a flags word).
    Property(const char* name, uint64_t value, const char* format);
    Property(const char* name, const std::string& value);
    Property(const char* name, const char* value);
    Property(const char* name, const std::vector<Property>& items);
    Property(const char* name, std::vector<Property>&& items);
    Property(const Property& other);
    Property(Property&& other) noexcept;
    Property& operator=(const Property& other) = default;
    Property& operator=(Property&& other) noexcept = default;
    ~Property();

    // A table of the item: its entries are not properties, which would take
    // some hundred bytes each for as long as the item lives, but are made
    // one at a time while the maps are written. `table` tells the item's
    // tables apart.
    static Property Table(const char* name, TableForm form, uint32_t table = 0);

    // Properties alive now, each about 100 bytes and more with its text.
    static uint64_t Live() { return s_Live; }
    // What the property holds beside its own object: its texts when they
    // are too long to be kept inside it, and its items.
    uint64_t HeldBytes() const;

    uint32_t Type() const { return m_Type; }
    const std::string& Name() const { return m_Name; }
    const std::string& StringValue() const { return m_StringValue; }
    uint64_t IntValue() const { return m_IntValue; }
    const std::vector<Property>& ListValue() const { return m_ListValue; }
    // Of a table.
    TableForm Form() const { return TableForm(m_IntValue >> 32); }
    uint32_t TableIndex() const { return uint32_t(m_IntValue); }

    // Replaces `out` with the dump line text: prefix, '.', name, and for values
    // " ==> " with the text; a list shows its items only while depth >= 2.
    void Format(std::string& out, const char* prefix, int depth) const;

    // The property as the property spool keeps it, and back: the same
    // type, name, text, value and items.
    void Write(std::string& out) const;
    static bool Read(SpoolText& in, Property& out);

    // What a failed look-up returns: name and text "invalid property", 0, type 3.
    static const Property& BadProperty();

protected:
    Property(uint32_t type, const char* name, const char* text);

private:
    // Of this thread: properties are made by the analysis, on one thread,
    // and a plain count costs nothing beside the allocations they make.
    static thread_local uint64_t s_Live;

    uint32_t m_Type;
    std::string m_Name;
    std::string m_StringValue;
    uint64_t m_IntValue = 0;
    std::vector<Property> m_ListValue;
};

class BadProperty : public Property {
public:
    BadProperty();
};
