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

inline std::vector<std::string> PropertyTexts(const PropertyContainer& item)
{
    std::vector<std::string> texts;
    for (const Property& p : item.Properties())
        texts.push_back(PropertyText(p));
    return texts;
}

}  // namespace test
