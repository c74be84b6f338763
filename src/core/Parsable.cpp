#include "core/Parsable.h"

#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "core/Utilities.h"
#include "core/XmlText.h"

Parsable::Parsable(BitReader* reader, const char* name, Parsable* parent)
    : PropertyContainer(name, parent), m_BitReader(reader), m_Parent(parent)
{
}

Parsable::~Parsable()
{
    for (Parsable* child : m_Children)
        delete child;
}

bool Parsable::ParsePass2()
{
    for (Parsable* child : m_Children) {
        if (child && !child->ParsePass2())
            return false;
    }
    return true;
}

void Parsable::AddError(const Error& error)
{
    static const uint32_t DEBUG_SOURCE = fourCC('D', 'B', 'G', '!');
    if (error.Source() == DEBUG_SOURCE && !ConfigOptions::GlobalConfigOptions().m_Debug)
        return;
    m_Errors.push_back(error);
    FileProperties& registry = FileProperties::GlobalFileProperties();
    if (error.GetSeverity() == SEVERITY_ERROR) {
        m_HasErrors = true;
        ++registry.m_ErrorCount;
    } else if (error.GetSeverity() == SEVERITY_WARNING) {
        m_HasWarnings = true;
        ++registry.m_WarningCount;
    }
}

void Parsable::PrintDepthSpacing(FILE* file, int depth)
{
    for (int i = 0; i < depth; ++i)
        std::fputs("  ", file);
}

void Parsable::XmlNode(FILE* file, int depth)
{
    PrintDepthSpacing(file, depth);
    std::fprintf(file, "<%s ", XmlNodeName());
    const std::string separator = "\n" + std::string(size_t(2 * (depth + 5 > 0 ? depth + 5 : 0)), ' ');
    bool first = true;
    bool hasLists = false;
    for (const Property& p : m_Properties) {
        if (p.Type() == Property::LIST) {
            hasLists = true;
            continue;
        }
        if (!first)
            std::fputs(separator.c_str(), file);
        first = false;
        // Values may come from the file: they must not break the map's XML.
        std::fprintf(file, "%s=\"%s\"", p.Name().c_str(), XmlAttributeValue(p.StringValue()).c_str());
    }
    if (!hasLists && m_Children.empty()) {
        std::fputs("/>\n", file);
        return;
    }
    std::fputs(">\n", file);
    for (Parsable* child : m_Children) {
        if (child)
            child->XmlNode(file, depth + 1);
    }
    for (const Property& p : m_Properties) {
        if (p.Type() == Property::LIST)
            FormatXmlPropertyListNode(p, file, depth + 1);
    }
    PrintDepthSpacing(file, depth);
    std::fprintf(file, "</%s>\n", XmlNodeName());
}

void Parsable::FormatXmlPropertyListNode(const Property& list, FILE* file, int depth)
{
    if (list.Type() != Property::LIST) {
        std::string text;
        list.Format(text, "", 1);
        std::fprintf(stderr, "Internal warning: Non-list property \"%s\" sent to FormatXmlPropertyListNode!\n%s:%d",
                     text.c_str(), "Parsable.cpp", __LINE__);
        return;
    }
    PrintDepthSpacing(file, depth);
    std::fprintf(file, "<list name=\"%s\">\n", XmlAttributeValue(list.Name()).c_str());
    for (const Property& item : list.ListValue()) {
        if (item.Type() == Property::LIST) {
            FormatXmlPropertyListNode(item, file, depth + 1);
            continue;
        }
        PrintDepthSpacing(file, depth + 1);
        std::fprintf(file, "<item name=\"%s\" value=\"%s\"/>\n", XmlAttributeValue(item.Name()).c_str(),
                     XmlAttributeValue(item.StringValue()).c_str());
    }
    PrintDepthSpacing(file, depth);
    std::fputs("</list>\n", file);
}

void Parsable::AbsorbErrors(Parsable* other)
{
    if (!other || other == this)
        return;
    m_Errors.insert(m_Errors.end(), std::make_move_iterator(other->m_Errors.begin()),
                    std::make_move_iterator(other->m_Errors.end()));
    other->m_Errors.clear();
    for (Parsable* child : other->m_Children)
        AbsorbErrors(child);
}
