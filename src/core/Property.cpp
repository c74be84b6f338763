/*
 * Turns a recorded value into its text once, at construction, so that a dump only joins stored
 * strings. A table marker holds no entries, just its form and index packed into the integer field.
 * Write and Read recurse through list items and must agree field by field. Each constructor adds
 * one to the thread's live count and the destructor takes one away; the defaulted assignments
 * leave it alone, as no object begins or ends there.
 */
#include "core/Property.h"

#include <cstdio>
#include <cstring>

#include "core/HeldBytes.h"
#include "core/SpoolText.h"

namespace {

// The conversion of a printf format decides how the value is passed, so that
// "0x%x" and "%llu" both get an argument of the type they expect.
bool FormatTakesLongLong(const char* format)
{
    // The first real conversion decides; a literal "%%" is stepped over, so "%%%llu" is judged by
    // its "%llu".
    for (const char* p = std::strchr(format, '%'); p; p = std::strchr(p + 1, '%')) {
        if (p[1] == '%') {
            ++p;
            continue;
        }
        const char* q = p + 1;
        while (*q && std::strchr("-+ #0123456789.", *q))
            ++q;
        // Flags, width and precision are behind us here: for "0x%08llx" the loop skips "08" and
        // stops at 'l', so 64 bits are passed; for "0x%x" it stops at 'x' and the value is
        // narrowed to unsigned.
        return *q == 'l' || *q == 'j' || *q == 'z';
    }
    return false;
}

std::string FormatInteger(uint64_t value, const char* format)
{
    // Without a format the text is empty, but the property still keeps the number.
    if (!format)
        return std::string();
    if (std::strcmp(format, "%llu") == 0)
        return std::to_string(value);
    char text[128];
    if (FormatTakesLongLong(format))
        std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(value));
    else
        std::snprintf(text, sizeof text, format, static_cast<unsigned>(value));
    return text;
}

}  // namespace

thread_local uint64_t Property::s_Live = 0;

Property Property::Table(const char* name, TableForm form, uint32_t table)
{
    Property marker(TABLE, name, "");
    // The form goes in the upper 32 bits and the index in the lower: form 2 with table 3 is stored
    // as 0x200000003, which Form and TableIndex take apart again.
    marker.m_IntValue = (uint64_t(form) << 32) | table;
    return marker;
}

uint64_t Property::HeldBytes() const
{
    uint64_t bytes = held::Text(m_Name) + held::Text(m_StringValue) + held::Elements(m_ListValue);
    for (const Property& item : m_ListValue)
        bytes += item.HeldBytes();
    return bytes;
}

Property::Property(const char* name, uint64_t value, const char* format)
    : m_Type(INTEGER), m_Name(name), m_StringValue(FormatInteger(value, format)), m_IntValue(value)
{
    ++s_Live;
}

Property::Property(const char* name, const std::string& value) : m_Type(STRING), m_Name(name), m_StringValue(value)
{
    ++s_Live;
}

Property::Property(const char* name, const char* value) : m_Type(STRING), m_Name(name), m_StringValue(value ? value : "")
{
    ++s_Live;
}

Property::Property(const char* name, const std::vector<Property>& items)
    : m_Type(LIST), m_Name(name), m_ListValue(items)
{
    ++s_Live;
}

Property::Property(const Property& other)
    : m_Type(other.m_Type), m_Name(other.m_Name), m_StringValue(other.m_StringValue), m_IntValue(other.m_IntValue),
      m_ListValue(other.m_ListValue)
{
    ++s_Live;
}

Property::Property(Property&& other) noexcept
    : m_Type(other.m_Type), m_Name(std::move(other.m_Name)), m_StringValue(std::move(other.m_StringValue)),
      m_IntValue(other.m_IntValue), m_ListValue(std::move(other.m_ListValue))
{
    // The object moved from is still destroyed later and lowers the count then, so the new one
    // must be counted too.
    ++s_Live;
}

Property::~Property()
{
    --s_Live;
}

Property::Property(const char* name, std::vector<Property>&& items)
    : m_Type(LIST), m_Name(name), m_ListValue(std::move(items))
{
    ++s_Live;
}

Property::Property(uint32_t type, const char* name, const char* text)
    : m_Type(type), m_Name(name), m_StringValue(text)
{
    ++s_Live;
}

void Property::Format(std::string& out, const char* prefix, int depth) const
{
    out = prefix ? prefix : "";
    out += '.';
    out += m_Name;
    switch (m_Type) {
    case INTEGER:
    case STRING:
    case BAD:
        out += " ==> ";
        out += m_StringValue;
        return;
    case LIST: {
        // At depth 2 a list shows its items, which are formatted at depth 1; a list among them
        // then stops here, leaving only its path and name.
        if (depth < 2)
            return;
        out += " ==> {\n";
        const std::string itemPrefix = std::string(prefix ? prefix : "") + "." + m_Name;
        std::string item;
        for (const Property& p : m_ListValue) {
            p.Format(item, itemPrefix.c_str(), depth - 1);
            out += "  ";
            out += item;
            out += '\n';
        }
        out += '}';
        return;
    }
    default:
        out += " ==> ";
        return;
    }
}

BadProperty::BadProperty() : Property(BAD, "invalid property", "invalid property")
{
}

const Property& Property::BadProperty()
{
    // Made on the first failed look-up and kept until the program ends, so the returned reference
    // stays valid. The leading colons are needed because inside Property the name means this
    // function.
    static const ::BadProperty bad;
    return bad;
}

void Property::Write(std::string& out) const
{
    SpoolText::AppendNumber(out, m_Type);
    SpoolText::AppendString(out, m_Name);
    SpoolText::AppendString(out, m_StringValue);
    SpoolText::AppendNumber(out, m_IntValue);
    SpoolText::AppendNumber(out, m_ListValue.size());
    for (const Property& item : m_ListValue)
        item.Write(out);
}

bool Property::Read(SpoolText& in, Property& out)
{
    uint64_t type = 0, count = 0;
    // The order is that of Write. On failure `out` may already be partly overwritten, so callers
    // should use it only after true.
    if (!in.ReadNumber(type) || !in.ReadString(out.m_Name) || !in.ReadString(out.m_StringValue) ||
        !in.ReadNumber(out.m_IntValue) || !in.ReadNumber(count))
        return false;
    out.m_Type = uint32_t(type);
    out.m_ListValue.clear();
    // Each item takes at least five bytes.
    if (count > in.Left() / 5)
        return false;
    // The check above bounds this allocation by the input: with 20 bytes left, a count of 5 has
    // already been refused, however large a damaged count may be.
    out.m_ListValue.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i) {
        out.m_ListValue.push_back(Property(BAD, "", ""));
        if (!Read(in, out.m_ListValue.back()))
            return false;
    }
    return true;
}
