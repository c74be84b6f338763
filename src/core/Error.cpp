#include "core/Error.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <utility>

#include "core/Console.h"
#include "core/SpoolText.h"
#include "core/Utilities.h"
#include "core/XmlText.h"

const ErrorDef unknownError = {fourCC('U', 'N', 'K', '!'), 0, NO_SPEC, nullptr, "Unknown error"};

bool outOfMemoryForErrors = false;

namespace {

// The catalogue in force for every construction and look-up.
const ErrorDef* __ErrorTable = GlobalErrorTable_enUS;

// Sorted (source, id) keys of the active catalogue, so that raising a finding
// costs a binary search instead of a walk over every row. Built on first use
// and again after the catalogue changes; each key maps to the first row that
// carries it, which is what a walk from the top would find.
struct CatalogueIndex {
    const ErrorDef* m_Table = nullptr;
    std::vector<std::pair<uint64_t, const ErrorDef*>> m_Rows;
};

CatalogueIndex& Index()
{
    static CatalogueIndex index;
    return index;
}

uint64_t IndexKey(uint32_t source, uint32_t id)
{
    return (uint64_t(source) << 32) | id;
}

const CatalogueIndex& CurrentIndex()
{
    CatalogueIndex& index = Index();
    if (index.m_Table != __ErrorTable) {
        index.m_Rows.clear();
        for (const ErrorDef* row = __ErrorTable; row->m_Source != 0; ++row)
            index.m_Rows.emplace_back(IndexKey(row->m_Source, row->m_Id), row);
        // Stable, so that among equal keys the earliest row comes first.
        std::stable_sort(index.m_Rows.begin(), index.m_Rows.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        index.m_Table = __ErrorTable;
    }
    return index;
}

const char* TextOrEmpty(const char* text)
{
    return text ? text : "";
}

// A CDATA section ends at the first "]]>", so each one inside the content
// (from `pos` on) is split across two sections: the text reads back unchanged.
void SplitCdataEndMarkers(std::string& content, std::string::size_type pos)
{
    static const std::string marker = "]]>";
    static const std::string split = "]]]]><![CDATA[>";
    while ((pos = content.find(marker, pos)) != std::string::npos) {
        content.replace(pos, marker.size(), split);
        pos += split.size();
    }
}

}  // namespace

void SetGlobalErrorTable(const ErrorDef* table)
{
    __ErrorTable = table;
    // The new table may sit where an earlier one stood: always rebuild.
    Index().m_Table = nullptr;
}

void NoteOutOfMemoryForErrors()
{
    Console::Print("Not enough memory to create errors\n");
    Console::Flush();
    outOfMemoryForErrors = true;
}

Error::Error(unsigned source, unsigned id, Severity severity, uint64_t offset, const char* format, ...)
    : m_ErrorDef(LookupErrorDef(source, id)), m_Severity(severity), m_FileOffset(offset)
{
    if (!m_ErrorDef) {
        m_ErrorDef = &unknownError;
        Console::PrintError("Either the src: %u or, the id: %u is unknown\n", source, id);
    }
    if (format) {
        char buffer[MAX_DETAIL_BYTES + 1];
        va_list args;
        va_start(args, format);
        const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        // vsnprintf reports the untruncated length; the buffer holds at most 2047.
        if (length > 0)
            m_AdditionalInfo.assign(buffer, std::min<size_t>(size_t(length), sizeof buffer - 1));
    }
}

Error::Error(const ErrorDef* def, Severity severity, uint64_t offset, std::string detail)
    : m_ErrorDef(def), m_Severity(severity), m_FileOffset(offset), m_AdditionalInfo(std::move(detail))
{
}

Error::Error(const Error& other) = default;
Error& Error::operator=(const Error& other) = default;
Error::~Error() = default;

const ErrorDef* Error::LookupErrorDef(unsigned source, unsigned id)
{
    // Source 0 only ever marks the end of a table.
    if (source == 0)
        return nullptr;
    const auto& rows = CurrentIndex().m_Rows;
    const uint64_t key = IndexKey(source, id);
    const auto it = std::lower_bound(rows.begin(), rows.end(), key,
                                     [](const auto& row, uint64_t k) { return row.first < k; });
    return it != rows.end() && it->first == key ? it->second : nullptr;
}

const char* Error::SpecToString(Specification spec)
{
    static const char* const texts[] = {
        "No Specification",
        "ISO/IEC 14496-12 2012",
        "ISO/IEC 14496-1",
        "ISO/IEC 14496-3",
        "ISO/IEC 14496-14",
        "ISO/IEC 14496-15 2014",
        "CFF Media Format v2.0 August2014",
        "CFF Content Publishing v1.0.7",
        "ISO/IEC DIS 23001-7:2013(E)",
        "CFF System Specification v1.0.7",
        "Content Metadata Specification v1.0.7",
        "DTS Coherent Acoustics; Core and Extensions with Additional Profiles, v1.3.1",
        "Digital Audio Compression (AC-3, Enhanced AC-3) Standard, v1.2.1",
        "MLP (Dolby TrueHD) streams within the ISO Base Media File Format, v1.0",
        "Timed Text Markup Language (TTML) 1.0",
        "SMPTE ST 2052-1:2010",
        "SMPTE ST 2053:2011",
        "Meridian Lossless Packing Technical Reference for FBA and FBB streams v1.0",
        "ISO/IEC 14496-10 2010",
        "ISO/IEC 23008-2 2013",
        "Common Media Package Specification Version 2.0",
        "Common Streaming Protocol Specification Version 2.1",
    };
    const uint32_t value = spec;
    if (value < sizeof texts / sizeof texts[0])
        return texts[value];
    return "Undefined Specification";
}

const char* Error::SeverityToString(Severity severity)
{
    switch (severity) {
    case SEVERITY_ERROR: return "Error";
    case SEVERITY_WARNING: return "Warning";
    case SEVERITY_INFO: return "Info";
    default: return "???";
    }
}

void Error::Write(std::string& out, SpooledDetails* details) const
{
    // A finding of no catalogue row keeps the row that says so.
    SpoolText::AppendNumber(out, m_ErrorDef == &unknownError);
    SpoolText::AppendNumber(out, m_ErrorDef->m_Source);
    SpoolText::AppendNumber(out, m_ErrorDef->m_Id);
    SpoolText::AppendNumber(out, uint64_t(int64_t(m_Severity)));
    SpoolText::AppendNumber(out, m_FileOffset);
    // The detail: 0 for that of the last finding of the row, else its
    // length and one, then its bytes.
    if (details) {
        std::string& last = details->m_Last[m_ErrorDef];
        if (last == m_AdditionalInfo) {
            SpoolText::AppendNumber(out, 0);
            return;
        }
        last = m_AdditionalInfo;
    }
    SpoolText::AppendNumber(out, uint64_t(m_AdditionalInfo.size()) + 1);
    out += m_AdditionalInfo;
}

bool Error::Read(SpoolText& in, std::vector<Error>& out, SpooledDetails* details)
{
    uint64_t unknown = 0, source = 0, id = 0, severity = 0, offset = 0, length = 0;
    if (!in.ReadNumber(unknown) || !in.ReadNumber(source) || !in.ReadNumber(id) || !in.ReadNumber(severity) ||
        !in.ReadNumber(offset) || !in.ReadNumber(length))
        return false;
    const ErrorDef* def = unknown ? &unknownError : LookupErrorDef(unsigned(source), unsigned(id));
    if (!def)
        def = &unknownError;
    std::string detail;
    if (length == 0) {
        if (!details)
            return false;
        detail = details->m_Last[def];
    } else {
        if (!in.ReadBytes(length - 1, detail))
            return false;
        if (details)
            details->m_Last[def] = detail;
    }
    out.push_back(Error(def, Severity(int(int64_t(severity))), offset, std::move(detail)));
    return true;
}

void Error::WriteAll(std::string& out, const std::vector<Error>& errors, SpooledDetails* details)
{
    SpoolText::AppendNumber(out, errors.size());
    for (const Error& error : errors)
        error.Write(out, details);
}

bool Error::ReadAll(SpoolText& in, std::vector<Error>& out, SpooledDetails* details)
{
    uint64_t count = 0;
    // Each finding takes at least six bytes: a count past what is left is
    // not one this spool wrote, and is not allocated for.
    if (!in.ReadNumber(count) || count > in.Left() / 6)
        return false;
    out.reserve(out.size() + size_t(count));
    for (uint64_t i = 0; i < count; ++i) {
        if (!Read(in, out, details))
            return false;
    }
    return true;
}

std::string Error::SourceToStr() const
{
    return fourCC(m_ErrorDef->m_Source);
}

std::string Error::FormatText() const
{
    std::string text;
    text.reserve(160 + m_AdditionalInfo.size());
    text += SeverityToString(m_Severity);
    text += ": ";
    text += TextOrEmpty(m_ErrorDef->m_Text);
    text += "\n  file offset: ";
    if (m_FileOffset == NO_OFFSET) {
        text += "<none> (<none>)";
    } else {
        char number[64];
        std::snprintf(number, sizeof number, "%" PRIu64 " (0x%" PRIx64 ")", m_FileOffset, m_FileOffset);
        text += number;
    }
    text += "\n  Error: [";
    text += SourceToStr();
    text += "].";
    text += std::to_string(m_ErrorDef->m_Id);
    text += "\n  spec: ";
    text += SpecToString(m_ErrorDef->m_Specification);
    text += "\n  section: ";
    text += m_ErrorDef->m_Section ? m_ErrorDef->m_Section : "<none>";
    text += '\n';
    if (!m_AdditionalInfo.empty()) {
        text += "  additional info: ";
        // The detail holds names and text from the files: shown on a console,
        // nothing in it may drive the terminal. Its line breaks stay.
        for (size_t start = 0;;) {
            const size_t end = m_AdditionalInfo.find('\n', start);
            text += PrintableName(m_AdditionalInfo.substr(start, end == std::string::npos ? end : end - start));
            if (end == std::string::npos)
                break;
            text += '\n';
            start = end + 1;
        }
        text += '\n';
    }
    return text;
}

void Error::FormatXml(std::ostream& out, int depth) const
{
    std::string xml;
    xml.reserve(400 + m_AdditionalInfo.size());
    AppendXml(xml, depth);
    out << xml;
}

namespace {

void AppendDecimal(std::string& out, uint64_t value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, size_t(end - digits));
}

// "0x" and the value in lower-case hexadecimal without leading zeros.
void AppendHex(std::string& out, uint64_t value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
    out += "0x";
    out.append(digits, size_t(end - digits));
}

// One text of a finding's CDATA block (the row's message or the detail) as
// a reader reads it: after a line feed, each of its lines indented by four
// blanks more than the element, and a line feed after it.
void AppendCdataText(std::string& out, const std::string& text, size_t indent)
{
    const std::string textIndent(indent + 4, ' ');
    out += '\n';
    out += textIndent;
    AppendXmlSafeText(out, text, textIndent, false);
    out += '\n';
}

// The canonical form of an attribute value written by XmlAttributeValue(raw),
// as a reader gives it: the entities written become their characters again,
// and a line end, line feed or tab becomes one blank (a carriage return and
// line feed are one line end); then &, < and " are written as entities.
void AppendCanonicalAttribute(std::string& out, const std::string& raw)
{
    std::string value;
    AppendXmlSafeText(value, raw, std::string(), false);
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '"': out += "&quot;"; break;
        case '\r':
            if (i + 1 < value.size() && value[i + 1] == '\n')
                break;
            out += ' ';
            break;
        case '\n':
        case '\t': out += ' '; break;
        default: out += c;
        }
    }
}

// The canonical form of character data as a reader gives it: a carriage
// return, alone or before a line feed, is a line feed; &, < and > are
// written as entities.
void AppendCanonicalText(std::string& out, const std::string& text)
{
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '&' && c != '<' && c != '>' && c != '\r')
            continue;
        out.append(text, plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default:
            if (i + 1 == text.size() || text[i + 1] != '\n')
                out += '\n';
        }
    }
    out.append(text, plain, std::string::npos);
}

}  // namespace

const Error::XmlRows::Row& Error::RowXml(XmlRows& rows, size_t indent, bool canonical) const
{
    if (rows.m_Indent != indent || rows.m_Canonical != canonical) {
        rows.m_Rows.clear();
        rows.m_Indent = indent;
        rows.m_Canonical = canonical;
    }
    const auto [at, made] = rows.m_Rows.try_emplace(m_ErrorDef);
    XmlRows::Row& row = at->second;
    if (!made)
        return row;
    const char* section = m_ErrorDef->m_Section ? m_ErrorDef->m_Section : "none";
    std::string message;
    AppendCdataText(message, TextOrEmpty(m_ErrorDef->m_Text), indent);
    if (!canonical) {
        row.m_Head = "\" error_code=\"";
        AppendXmlSafeText(row.m_Head, SourceToStr(), std::string(), true);
        row.m_Head += '.';
        AppendDecimal(row.m_Head, m_ErrorDef->m_Id);
        row.m_Head += "\" specification=\"";
        AppendXmlSafeText(row.m_Head, SpecToString(m_ErrorDef->m_Specification), std::string(), true);
        row.m_Head += "\" section=\"";
        AppendXmlSafeText(row.m_Head, section, std::string(), true);
        row.m_Head += "\">\n";
        row.m_Head.append(indent + 2, ' ');
        row.m_Head += "<![CDATA[";
        const size_t content = row.m_Head.size();
        row.m_Head += message;
        SplitCdataEndMarkers(row.m_Head, content);
        return row;
    }
    // The attributes by name: none is in a namespace.
    row.m_Code = " error_code=\"";
    AppendCanonicalAttribute(row.m_Code, SourceToStr());
    row.m_Code += '.';
    AppendDecimal(row.m_Code, m_ErrorDef->m_Id);
    row.m_Code += "\" file_offset=\"";
    row.m_Head = "\" section=\"";
    AppendCanonicalAttribute(row.m_Head, section);
    row.m_Head += "\" specification=\"";
    AppendCanonicalAttribute(row.m_Head, SpecToString(m_ErrorDef->m_Specification));
    row.m_Head += "\">\n";
    row.m_Head.append(indent + 2, ' ');
    // The CDATA block is character data, read whole across the sections
    // that split its end markers.
    AppendCanonicalText(row.m_Head, message);
    return row;
}

void Error::AppendOffsetValues(std::string& out) const
{
    if (m_FileOffset != NO_OFFSET)
        AppendDecimal(out, m_FileOffset);
    else
        out += "none";
    out += "\" file_offset_hex=\"";
    if (m_FileOffset != NO_OFFSET)
        AppendHex(out, m_FileOffset);
    else
        out += "none";
}

void Error::AppendEndTag(std::string& out, size_t indent) const
{
    out.append(indent, ' ');
    out += "</";
    out += m_Severity == SEVERITY_ERROR ? "error" : "warning";
    out += ">\n";
}

void Error::AppendXml(std::string& out, int depth) const
{
    XmlRows rows;
    AppendXml(out, depth, rows);
}

void Error::AppendXml(std::string& out, int depth, XmlRows& rows) const
{
    const size_t indent = size_t(std::max(depth, 0)) * 2;
    const char* element = m_Severity == SEVERITY_ERROR ? "error" : "warning";
    const XmlRows::Row& row = RowXml(rows, indent, false);

    out.append(indent, ' ');
    out += '<';
    out += element;
    out += " file_offset=\"";
    AppendOffsetValues(out);
    out += row.m_Head;
    // An end marker cannot span the message and the detail: a line feed
    // ends the one and begins the other.
    if (!m_AdditionalInfo.empty()) {
        const size_t detail = out.size();
        AppendCdataText(out, m_AdditionalInfo, indent);
        SplitCdataEndMarkers(out, detail);
    }
    out.append(indent + 2, ' ');
    out += "]]>\n";
    AppendEndTag(out, indent);
}

size_t Error::XmlLength(int depth, XmlRows& rows) const
{
    // The writer does not use the scratch buffer, which only the canonical
    // form fills.
    rows.m_Scratch.clear();
    AppendXml(rows.m_Scratch, depth, rows);
    return rows.m_Scratch.size();
}

size_t Error::XmlLeastLength(int depth, XmlRows& rows) const
{
    // The offsets' values are shortest at 0 ("0", "0x0"); a detail adds a
    // line of its own, each of its bytes written once at least.
    return Error(m_ErrorDef, m_Severity, 0, std::string()).XmlLength(depth, rows);
}

void Error::AppendCanonicalXml(std::string& out, int depth) const
{
    XmlRows rows;
    AppendCanonicalXml(out, depth, rows);
}

void Error::AppendCanonicalXml(std::string& out, int depth, XmlRows& rows) const
{
    const size_t indent = size_t(std::max(depth, 0)) * 2;
    const char* element = m_Severity == SEVERITY_ERROR ? "error" : "warning";
    const XmlRows::Row& row = RowXml(rows, indent, true);

    out.append(indent, ' ');
    out += '<';
    out += element;
    out += row.m_Code;
    AppendOffsetValues(out);
    out += row.m_Head;
    // A carriage return can only pair with the line feed that follows it
    // in the same text: each text is normalized on its own.
    if (!m_AdditionalInfo.empty()) {
        rows.m_Scratch.clear();
        AppendCdataText(rows.m_Scratch, m_AdditionalInfo, indent);
        AppendCanonicalText(out, rows.m_Scratch);
    }
    out.append(indent + 2, ' ');
    out += '\n';
    AppendEndTag(out, indent);
}

namespace {

// Bytes that `text` can take in an element's text with lines indented by
// `indent`: a line feed is followed by the indent, a byte outside printable
// ASCII may be written as \xNN, and each "]]>" grows by the twelve bytes
// that split it (six for each of its two brackets).
size_t TextLengthBound(const char* text, size_t length, size_t indent)
{
    size_t bound = 0;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n')
            bound += 1 + indent;
        else if (byte == ']')
            bound += 7;
        else if (byte < 0x20 || byte >= 0x7F)
            bound += 4;
        else
            ++bound;
    }
    return bound;
}

// Bytes that `text` can take as an attribute value: an entity for each
// character that needs one, \xNN for a byte outside printable ASCII.
size_t AttributeLengthBound(const char* text)
{
    size_t bound = 0;
    for (const char* c = text; *c; ++c) {
        const unsigned char byte = static_cast<unsigned char>(*c);
        bound += byte == '"' ? 6 : byte == '&' ? 5 : (byte == '<' || byte == '>' || byte < 0x20 || byte >= 0x7F) ? 4 : 1;
    }
    return bound;
}

}  // namespace

size_t Error::XmlLengthBound(const ErrorDef& row, int depth)
{
    const size_t indent = size_t(std::max(depth, 0)) * 2;
    // The element's markup with its six indents, both offsets at their
    // widest (20 and 18 characters), the source at four entities of six and
    // the id at ten digits.
    const size_t markup = 200 + 6 * indent;
    const char* text = row.m_Text ? row.m_Text : "";
    return markup + AttributeLengthBound(SpecToString(row.m_Specification)) +
           AttributeLengthBound(row.m_Section ? row.m_Section : "none") +
           TextLengthBound(text, std::strlen(text), indent + 4);
}

size_t Error::DetailXmlLengthBound(int depth) const
{
    const size_t indent = size_t(std::max(depth, 0)) * 2;
    return TextLengthBound(m_AdditionalInfo.data(), m_AdditionalInfo.size(), indent + 4);
}

size_t Error::XmlLengthBound(int depth) const
{
    return XmlLengthBound(*m_ErrorDef, depth) + DetailXmlLengthBound(depth);
}

bool CompareErrorNoInfo::operator()(const Error& a, const Error& b) const
{
    if (a.Source() != b.Source())
        return a.Source() < b.Source();
    return a.Id() < b.Id();
}
