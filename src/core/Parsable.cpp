#include "core/Parsable.h"

#include <optional>

#include "core/BufferedText.h"
#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "core/ParseReplay.h"
#include "core/SpoolText.h"
#include "core/Utilities.h"
#include "core/XmlText.h"

Parsable::Parsable(BitReader* reader, const char* name, Parsable* parent)
    : PropertyContainer(name, parent), m_BitReader(reader), m_Parent(parent)
{
}

uint64_t Parsable::s_FindingsHeld = 0;

Parsable::~Parsable()
{
    s_FindingsHeld -= m_FindingsHeld;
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
    // Bytes read again raise what they raised the first time, which is kept.
    if (ParseReplay::Active())
        return;
    m_HasErrors = m_HasErrors || error.GetSeverity() == SEVERITY_ERROR;
    m_HasWarnings = m_HasWarnings || error.GetSeverity() == SEVERITY_WARNING;
    // Every finding is counted; one past the bound on the findings listed
    // is not kept.
    if (FileProperties::GlobalFileProperties().CountFinding(error, s_FindingsHeld)) {
        m_Errors.push_back(error);
        ++m_FindingsHeld;
        ++s_FindingsHeld;
    }
}

uint64_t& Parsable::ListedEntriesBound()
{
    static uint64_t bound = MAX_LISTED_ENTRIES;
    return bound;
}

uint64_t Parsable::EntriesListed(uint64_t count, uint64_t firstLeftOut)
{
    const uint64_t bound = ListedEntriesBound();
    if (count <= bound)
        return count;
    if (!m_MapCut) {
        m_MapCut = true;
        AddError(Error(fourCC('F', 'I', 'L', 'E'), 72, SEVERITY_INFO, firstLeftOut,
                       "%s: the box map lists the first %llu entries of a table of %llu; the rest are read and "
                       "checked",
                       MapLabel().c_str(), static_cast<unsigned long long>(bound),
                       static_cast<unsigned long long>(count)));
    }
    return bound;
}

void Parsable::PrintDepthSpacing(FILE* file, int depth)
{
    BufferedText(file).AppendIndent(depth);
}

void Parsable::XmlNode(FILE* file, int depth)
{
    const char* name = XmlNodeName();
    bool hasLists = false;
    {
        // The element's own text goes out before the children write theirs.
        BufferedText out(file);
        out.AppendIndent(depth).Append('<').Append(name).Append(' ');
        const size_t separatorIndent = size_t(2 * (depth + 5 > 0 ? depth + 5 : 0));
        bool first = true;
        const auto attribute = [&](const Property& p) {
            if (!first)
                out.Append('\n').AppendSpaces(separatorIndent);
            first = false;
            out.Append(p.Name()).Append("=\"");
            // Values may come from the file: they must not break the map's XML.
            AppendXmlSafeText(out.Text(), p.StringValue(), std::string(), true);
            out.Append('"');
            out.FlushIfLarge();
        };
        for (const Property& p : m_Properties) {
            if (p.Type() == Property::LIST || (p.Type() == Property::TABLE && p.Form() != Property::ENTRY_VALUES))
                hasLists = true;
            else if (p.Type() == Property::TABLE)
                ListTable(p, attribute);
            else
                attribute(p);
        }
        if (!hasLists && m_Children.empty()) {
            out.Append("/>\n");
            return;
        }
        out.Append(">\n");
    }
    for (Parsable* child : m_Children) {
        if (child)
            child->XmlNode(file, depth + 1);
    }
    for (const Property& p : m_Properties) {
        if (p.Type() == Property::LIST) {
            FormatXmlPropertyListNode(p, file, depth + 1);
        } else if (p.Type() == Property::TABLE && p.Form() == Property::ENTRY_LISTS) {
            ListTable(p, [&](const Property& entry) { FormatXmlPropertyListNode(entry, file, depth + 1); });
        } else if (p.Type() == Property::TABLE && p.Form() == Property::ONE_LIST) {
            WriteListElement(p.Name(), file, depth + 1,
                             [&](const EntrySink& item) { ListTable(p, item); });
        }
    }
    BufferedText(file).AppendIndent(depth).Append("</").Append(name).Append(">\n");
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
    WriteListElement(list.Name(), file, depth, [&list](const EntrySink& item) {
        for (const Property& each : list.ListValue())
            item(each);
    });
}

void Parsable::WriteListElement(const std::string& name, FILE* file, int depth,
                                const std::function<void(const EntrySink&)>& items)
{
    // The writer is let go of around a nested list, which may be written by
    // an override straight to the file.
    std::optional<BufferedText> out(std::in_place, file);
    out->AppendIndent(depth).Append("<list name=\"");
    AppendXmlSafeText(out->Text(), name, std::string(), true);
    out->Append("\">\n");
    items([&](const Property& item) {
        if (item.Type() == Property::LIST) {
            out.reset();
            FormatXmlPropertyListNode(item, file, depth + 1);
            out.emplace(file);
            return;
        }
        out->AppendIndent(depth + 1).Append("<item name=\"");
        AppendXmlSafeText(out->Text(), item.Name(), std::string(), true);
        out->Append("\" value=\"");
        AppendXmlSafeText(out->Text(), item.StringValue(), std::string(), true);
        out->Append("\"/>\n");
        out->FlushIfLarge();
    });
    out->AppendIndent(depth).Append("</list>\n");
}

void Parsable::AbsorbErrors(Parsable* other)
{
    if (!other || other == this)
        return;
    m_Errors.insert(m_Errors.end(), std::make_move_iterator(other->m_Errors.begin()),
                    std::make_move_iterator(other->m_Errors.end()));
    other->m_Errors.clear();
    m_FindingsHeld += other->m_FindingsHeld;
    other->m_FindingsHeld = 0;
    for (Parsable* child : other->m_Children)
        AbsorbErrors(child);
}

void Parsable::WriteRetainedState(std::string& out) const
{
    SpoolText::AppendNumber(out, (m_HasErrors ? 1u : 0u) | (m_HasWarnings ? 2u : 0u));
    Error::WriteAll(out, m_Errors);
}

bool Parsable::ReadRetainedState(SpoolText& in)
{
    uint64_t marks = 0;
    std::vector<Error> kept;
    if (!in.ReadNumber(marks) || !Error::ReadAll(in, kept))
        return false;
    kept.insert(kept.end(), std::make_move_iterator(m_Errors.begin()), std::make_move_iterator(m_Errors.end()));
    m_Errors.swap(kept);
    m_HasErrors = m_HasErrors || (marks & 1) != 0;
    m_HasWarnings = m_HasWarnings || (marks & 2) != 0;
    return true;
}

void Parsable::VisitPreOrder(const std::function<void(Parsable&)>& visit)
{
    visit(*this);
    for (Parsable* child : m_Children) {
        if (child)
            child->VisitPreOrder(visit);
    }
}

void Parsable::AppendSubtree(std::vector<Parsable*>& out)
{
    out.push_back(this);
    for (Parsable* child : m_Children) {
        if (child)
            child->AppendSubtree(out);
    }
}

void Parsable::WriteMapFields(std::string& out) const
{
    SpoolText::AppendNumber(out, m_Properties.size());
    for (const Property& p : m_Properties)
        p.Write(out);
}

void Parsable::DropMapFields()
{
    std::vector<Property>().swap(m_Properties);
}

bool Parsable::ReadMapFields(SpoolText& in)
{
    uint64_t count = 0;
    // Each property takes at least 40 bytes.
    if (!in.ReadNumber(count) || count > in.Left() / 40)
        return false;
    m_Properties.reserve(m_Properties.size() + size_t(count));
    for (uint64_t i = 0; i < count; ++i) {
        Property p("", "");
        if (!Property::Read(in, p))
            return false;
        m_Properties.push_back(std::move(p));
    }
    return true;
}
