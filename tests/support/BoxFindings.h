#pragma once

// Views of one parsed item for box tests: its own findings (not those of its
// children) and its recorded properties, as short texts that compare whole.
//
//   EXPECT_EQ(test::OwnFindings(*mvhd), (std::vector<std::string>{"E mvhd.6@28: Duration is 5"}));
//   EXPECT_EQ(test::PropertyTexts(*mvhd)[0], "offset=8");

#include <string>
#include <vector>

#include "core/Parsable.h"

namespace test {

// "E src.id@offset: detail" ("W" for warnings, "I" for infos); the source as
// its four characters, trailing blanks kept ("E BOX .4@0: ...").
inline std::vector<std::string> MarkedFindings(const Parsable& item)
{
    std::vector<std::string> texts;
    for (const Error& e : item.Errors()) {
        const char* mark = e.GetSeverity() == SEVERITY_ERROR ? "E " : e.GetSeverity() == SEVERITY_WARNING ? "W " : "I ";
        texts.push_back(mark + e.SourceToStr() + "." + std::to_string(e.Id()) + "@" +
                        std::to_string(e.FileOffset()) + ": " + e.AdditionalInfo());
    }
    return texts;
}

// The findings raised against one item itself (not its children), each as
// "source.id@offset:detail"; an offset of none reads "@-".
inline std::vector<std::string> OwnFindings(const Parsable* item)
{
    if (!item)
        return {"(no such item)"};
    std::vector<std::string> codes;
    for (const Error& e : item->Errors()) {
        const std::string offset = e.FileOffset() == NO_OFFSET ? "-" : std::to_string(e.FileOffset());
        codes.push_back(e.SourceToStr() + "." + std::to_string(e.Id()) + "@" + offset + ":" + e.AdditionalInfo());
    }
    return codes;
}

// "name=value" per property in recording order; a list as "name=[a=x,b=y]".
inline std::string PropertyText(const Property& p)
{
    if (p.Type() != Property::LIST)
        return p.Name() + "=" + p.StringValue();
    std::string text = p.Name() + "=[";
    for (size_t i = 0; i < p.ListValue().size(); ++i)
        text += (i ? "," : "") + PropertyText(p.ListValue()[i]);
    return text + "]";
}

// The properties of `item` as the maps show them: the entries of each of its
// tables made from what it read, a table of one list as that list.
inline std::vector<Property> MapProperties(const PropertyContainer& item)
{
    std::vector<Property> shown;
    for (const Property& p : item.Properties()) {
        if (p.Type() != Property::TABLE) {
            shown.push_back(p);
            continue;
        }
        std::vector<Property> entries;
        item.ListTable(p, [&entries](const Property& entry) { entries.push_back(entry); });
        if (p.Form() == Property::ONE_LIST)
            shown.emplace_back(p.Name().c_str(), std::move(entries));
        else
            shown.insert(shown.end(), entries.begin(), entries.end());
    }
    return shown;
}

// The first property of that name as the maps show it, or the bad property.
inline Property MapProperty(const PropertyContainer& item, const std::string& name)
{
    for (const Property& p : MapProperties(item)) {
        if (p.Name() == name)
            return p;
    }
    return Property::BadProperty();
}

inline std::vector<std::string> PropertyTexts(const PropertyContainer& item)
{
    std::vector<std::string> texts;
    for (const Property& p : MapProperties(item))
        texts.push_back(PropertyText(p));
    return texts;
}

}  // namespace test
