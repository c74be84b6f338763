#include "core/Parsable.h"

#include <algorithm>
#include <optional>

#include "core/BitReader.h"
#include "core/BufferedText.h"
#include "core/ConfigOptions.h"
#include "core/Console.h"
#include "core/FileProperties.h"
#include "core/HeldBytes.h"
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
    // is not kept. Where findings can wait outside memory, none is left
    // out for the number held: the item that receives one once that many
    // are held moves those it holds to the spool.
    FileProperties& registry = FileProperties::GlobalFileProperties();
    const std::shared_ptr<FindingSpool>& spool = FindingSpool::Current();
    if (registry.CountFinding(error, spool ? 0 : s_FindingsHeld)) {
        m_Errors.push_back(error);
        ++m_FindingsHeld;
        ++s_FindingsHeld;
        if (spool && s_FindingsHeld >= std::min(FindingSpool::HELD, registry.m_ListedFindings.InMemory()))
            SpoolFindings(spool);
    }
}

bool Parsable::CountedUnlisted(const Error& kind)
{
    // Bytes read again raise nothing: their findings are kept from before.
    if (ParseReplay::Active())
        return true;
    FileProperties& registry = FileProperties::GlobalFileProperties();
    const uint64_t held = FindingSpool::Current() ? 0 : s_FindingsHeld;
    if (!registry.m_ListedFindings.ListsNoMore(kind, held))
        return false;
    m_HasErrors = m_HasErrors || kind.GetSeverity() == SEVERITY_ERROR;
    m_HasWarnings = m_HasWarnings || kind.GetSeverity() == SEVERITY_WARNING;
    registry.CountUnlisted(kind, 1);
    return true;
}

void Parsable::SpoolFindings(const std::shared_ptr<FindingSpool>& spool)
{
    if (m_Errors.empty())
        return;
    if (!m_Spooled) {
        m_Spooled = std::make_unique<SpooledFindings>();
        m_Spooled->m_Spool = spool;
    }
    const FindingSpool::Range range = m_Spooled->m_Spool->Put(m_Errors);
    std::vector<FindingSpool::Range>& ranges = m_Spooled->m_Ranges;
    // An item's findings that follow one another in the spool read as one.
    if (!ranges.empty() && ranges.back().m_End == range.m_Begin)
        ranges.back().m_End = range.m_End;
    else
        ranges.push_back(range);
    m_Spooled->m_Count += m_Errors.size();
    std::vector<Error>().swap(m_Errors);
    s_FindingsHeld -= m_FindingsHeld;
    m_FindingsHeld = 0;
}

void Parsable::VisitFindings(const std::function<void(const Error&)>& visit) const
{
    if (m_Spooled) {
        for (const FindingSpool::Range& range : m_Spooled->m_Ranges)
            m_Spooled->m_Spool->Visit(range, visit);
    }
    for (const Error& error : m_Errors)
        visit(error);
}

uint64_t Parsable::FindingCount() const
{
    return (m_Spooled ? m_Spooled->m_Count : 0) + m_Errors.size();
}

void Parsable::WriteFindings(std::string& out, Error::SpooledDetails* details) const
{
    SpoolText::AppendNumber(out, FindingCount());
    VisitFindings([&](const Error& error) { error.Write(out, details); });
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
        AddError(Error(fourCC('F', 'I', 'L', 'E'), 72, SEVERITY_WARNING, firstLeftOut,
                       "%s: the box map lists the first %llu entries of a table of %llu; the rest are read and "
                       "checked",
                       MapLabel().c_str(), static_cast<unsigned long long>(bound),
                       static_cast<unsigned long long>(count)));
    }
    return bound;
}

uint64_t Parsable::HeldBytes() const
{
    uint64_t bytes = ITEM_OBJECT_BYTES + held::Text(m_Name) + held::Elements(m_Properties) +
                     held::Elements(m_Errors) + held::Elements(m_Children);
    for (const Property& p : m_Properties)
        bytes += p.HeldBytes();
    for (const Error& e : m_Errors)
        bytes += held::Text(e.AdditionalInfo());
    return bytes;
}

void Parsable::ListedEntries(const char* name, Property::TableForm form, uint64_t count, uint64_t& listed,
                             const std::function<uint64_t(uint64_t)>& offsetOf)
{
    const uint64_t bound = ListedEntriesBound();
    listed = EntriesListed(count, count > bound ? offsetOf(bound) : 0);
    const Property table = Property::Table(name, form);
    const uint64_t entriesOffset = offsetOf(0);
    const uint64_t admitted = AdmitEntries(
        listed,
        [&](MapListing& listing, int depth, const std::string& path, bool& stopped) {
            return listing.Admit(
                listed,
                [&](const std::function<bool(uint64_t)>& take) {
                    // The entries as the map will list them, but not one
                    // past where the room ran out.
                    bool open = true;
                    ListTable(table, [&](const Property& entry) {
                        open = open && take(TableEntryText(form, entry, depth));
                    });
                },
                path, entriesOffset, ParseReplay::Active(), stopped);
        },
        offsetOf);
    listed = admitted;
}

uint64_t Parsable::EntriesWithRoom(uint64_t count, const EntryText& text,
                                   const std::function<uint64_t(uint64_t)>& offsetOf)
{
    const uint64_t entriesOffset = offsetOf(0);
    return AdmitEntries(
        count,
        [&](MapListing& listing, int depth, const std::string& path, bool& stopped) {
            return listing.Admit(
                count,
                [&](const std::function<bool(uint64_t)>& take) {
                    for (uint64_t i = 0; i < count && take(text(depth, i)); ++i) {
                    }
                },
                path, entriesOffset, ParseReplay::Active(), stopped);
        },
        offsetOf);
}

uint64_t Parsable::AdmitEntries(uint64_t count, const AdmitFunction& admit,
                                const std::function<uint64_t(uint64_t)>& offsetOf)
{
    // The depth of the item's element in box_map.xml, the top-level boxes
    // at 1: its boxes and the items between them, but not the analysis
    // above them, which a box that left memory and is read again for the
    // maps does not have.
    int depth = 1;
    for (const Parsable* p = m_Parent; p && (p->AsBox() || p->m_Parent); p = p->m_Parent)
        ++depth;
    static const std::string NO_PATH;
    MapListing& listing = FileProperties::GlobalFileProperties().m_MapListing;
    bool stopped = false;
    const uint64_t listed = admit(listing, depth, m_BitReader ? m_BitReader->Path() : NO_PATH, stopped);
    if (stopped && listing.LinesStopped()) {
        AddError(Error(fourCC('F', 'I', 'L', 'E'), 72, SEVERITY_WARNING, offsetOf(listed),
                       "%s: %s: the first %llu entries of this table of %llu, and nothing after it; all are read and "
                       "checked",
                       MapLabel().c_str(), listing.LinesRoomWords().c_str(), static_cast<unsigned long long>(listed),
                       static_cast<unsigned long long>(count)));
    } else if (stopped) {
        AddError(Error(fourCC('F', 'I', 'L', 'E'), 72, SEVERITY_WARNING, offsetOf(listed),
                       "%s: the box maps list the entries of tables up to %llu bytes of text in all, each counted as "
                       "it is written: the first %llu entries of this table of %llu, and none of a table after it; "
                       "all are read and checked",
                       MapLabel().c_str(), static_cast<unsigned long long>(listing.Bound()),
                       static_cast<unsigned long long>(listed), static_cast<unsigned long long>(count)));
    }
    return listed;
}

namespace {

// What a value takes in an attribute: as it is written, its text escaped.
uint64_t ValueText(const Property& p)
{
    return p.Type() == Property::INTEGER ? p.StringValue().size() : XmlAttributeLength(p.StringValue());
}

// A list as WriteListElement writes it at `depth`, with its items and the
// lists among them.
uint64_t ListText(const Property& list, int depth)
{
    uint64_t text = MapListing::ListText(depth, XmlAttributeLength(list.Name()));
    for (const Property& item : list.ListValue()) {
        if (item.Type() == Property::LIST)
            text += ListText(item, depth + 1);
        else
            text += MapListing::ItemText(depth + 1, XmlAttributeLength(item.Name()), ValueText(item));
    }
    return text;
}

}  // namespace

uint64_t Parsable::TableEntryText(Property::TableForm form, const Property& entry, int depth)
{
    switch (form) {
    case Property::ENTRY_VALUES:
        // A value of the element, after its first.
        return MapListing::ValueText(depth, entry.Name().size(), ValueText(entry));
    case Property::ENTRY_LISTS:
        // A list of the element.
        return ListText(entry, depth + 1);
    case Property::ONE_LIST:
    default:
        // An item of the table's list, or a list of its own in it.
        if (entry.Type() == Property::LIST)
            return ListText(entry, depth + 2);
        return MapListing::ItemText(depth + 2, XmlAttributeLength(entry.Name()), ValueText(entry));
    }
}

uint64_t Parsable::MapElementText(int depth) const
{
    // As XmlNode writes it: "<name " and the values, each after the first
    // on a line of its own; then "/>" where there are no lists and no
    // children, else the lists and the end tag.
    const uint64_t name = std::char_traits<char>::length(XmlNodeName());
    uint64_t text = MapListing::Indent(depth) + 1 + name + 1;
    bool first = true;
    bool lists = false;
    for (const Property& p : m_Properties) {
        if (p.Type() == Property::LIST) {
            lists = true;
            text += ListText(p, depth + 1);
        } else if (p.Type() == Property::TABLE) {
            // The entries are counted as they are read; a table of one list
            // is in a list element of its own.
            if (p.Form() == Property::ONE_LIST)
                text += MapListing::ListText(depth + 1, XmlAttributeLength(p.Name()));
            lists = lists || p.Form() != Property::ENTRY_VALUES;
        } else if (first) {
            text += p.Name().size() + 2 + ValueText(p) + 1;
            first = false;
        } else {
            text += MapListing::ValueText(depth, p.Name().size(), ValueText(p));
        }
    }
    if (!lists && m_Children.empty())
        return text + 3;
    return text + 2 + MapListing::Indent(depth) + 2 + name + 2;
}

void Parsable::PrintDepthSpacing(FILE* file, int depth)
{
    BufferedText(file).AppendIndent(depth);
}

void Parsable::XmlNode(FILE* file, int depth)
{
    if (!InMaps())
        return;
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
        Console::PrintError("Internal warning: Non-list property \"%s\" sent to FormatXmlPropertyListNode!\n%s:%d",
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
    if (other->m_Spooled) {
        // Those that wait in a spool come after this item's own, before
        // those the other holds: this item's go there first. Another
        // analysis's spool (never in practice) gives its findings back.
        const std::shared_ptr<FindingSpool>& spool = other->m_Spooled->m_Spool;
        if (!m_Spooled || m_Spooled->m_Spool == spool) {
            SpoolFindings(spool);
            if (!m_Spooled) {
                m_Spooled = std::make_unique<SpooledFindings>();
                m_Spooled->m_Spool = spool;
            }
            m_Spooled->m_Ranges.insert(m_Spooled->m_Ranges.end(), other->m_Spooled->m_Ranges.begin(),
                                       other->m_Spooled->m_Ranges.end());
            m_Spooled->m_Count += other->m_Spooled->m_Count;
        } else {
            std::vector<Error> back;
            for (const FindingSpool::Range& range : other->m_Spooled->m_Ranges)
                spool->Visit(range, [&](const Error& error) { back.push_back(error); });
            SpoolFindings(m_Spooled->m_Spool);
            m_Errors.swap(back);
            SpoolFindings(m_Spooled->m_Spool);
        }
        other->m_Spooled.reset();
    }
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
    WriteFindings(out);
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
    // Each property takes at least five bytes.
    if (!in.ReadNumber(count) || count > in.Left() / 5)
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
