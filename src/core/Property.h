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

    // Properties alive now, each about 100 bytes and more with its text. A
    // table whose every entry becomes properties makes a small file take
    // gigabytes: past a bound on the properties in memory, the tables of
    // the box map are recorded no further (their entries still read and
    // checked).
    static uint64_t Live() { return s_Live; }
    static constexpr uint64_t IN_MEMORY = 250000;
    // The bound in force: IN_MEMORY, lower in a test.
    static uint64_t& InMemoryBound();

    uint32_t Type() const { return m_Type; }
    const std::string& Name() const { return m_Name; }
    const std::string& StringValue() const { return m_StringValue; }
    uint64_t IntValue() const { return m_IntValue; }
    const std::vector<Property>& ListValue() const { return m_ListValue; }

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
