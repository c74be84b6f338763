// The maps of the box tree: box_map.txt and box_map.xml.

#include <cerrno>
#include <cstdio>
#include <memory>

#include "analysis/CFFAnalyzer.h"
#include "boxes/Box.h"
#include "core/BufferedText.h"
#include "core/ConfigOptions.h"
#include "core/Console.h"
#include "core/OutputFile.h"
#include "core/PropertySpool.h"
#include "core/XmlText.h"

namespace {

// The stdio buffer of a map file: the map text arrives in pieces of up to
// about a megabyte, and each goes to the system in as few writes as it can.
const size_t MAP_FILE_BUFFER = size_t(1) << 20;

}  // namespace

bool CFFAnalyzer::CreateBoxMap()
{
    // The buffer outlives the file, which flushes into it until it is closed.
    const std::unique_ptr<char[]> buffer(new char[MAP_FILE_BUFFER]);
    OutputFile map;
    map.Create(m_DataDirectoryPath + "/box_map.txt");
    FILE* file = map.File();
    std::setvbuf(file, buffer.get(), _IOFBF, MAP_FILE_BUFFER);
    BufferedText(file)
        .Append("Boxes contained within \"")
        .Append(m_Options->Filename())
        .Append("\"\nBoxes with warnings prefixed with W\nBoxes with errors prefixed with E\n"
                "Unknown boxes prefixed with ?\n\n");
    for (Parsable* child : m_Children) {
        if (Box* box = BoxOf(child))
            MapBox(box, file, 0);
        else if (SpooledBoxes* spooled = dynamic_cast<SpooledBoxes*>(child); spooled && !spooled->WriteTextMap(file))
            map.Fail(errno);
    }
    map.Finish();
    return true;
}

void CFFAnalyzer::MapBox(Box* box, FILE* file, int depth)
{
    if (!box->InMaps())
        return;
    const char mark = box->IsUnknownType() ? '?' : box->HasErrors() ? 'E' : box->HasWarnings() ? 'W' : ' ';
    {
        BufferedText line(file);
        line.Append(mark).AppendOffsetColumn(static_cast<int64_t>(box->ByteOffset())).Append(": ");
        line.AppendSpaces(depth > 0 ? size_t(depth) : 0);
        line.Append('[').Append(Box::BoxTypeToString(box->Type())).Append("] - ");
        line.AppendUnsigned(box->Size()).Append(" bytes\n");
    }
    for (Parsable* child : box->Children()) {
        if (child && child->AsBox())
            MapBox(static_cast<Box*>(child), file, depth + 1);
    }
}

bool CFFAnalyzer::CreateBoxMapXml()
{
    Console::Print("Creating box_map.xml...\n");
    // The buffer outlives the file, which flushes into it until it is closed.
    const std::unique_ptr<char[]> buffer(new char[MAP_FILE_BUFFER]);
    OutputFile map;
    map.Create(m_DataDirectoryPath + "/box_map.xml");
    FILE* file = map.File();
    std::setvbuf(file, buffer.get(), _IOFBF, MAP_FILE_BUFFER);
    XmlNode(file, 0);
    map.Finish();
    return true;
}

void CFFAnalyzer::XmlNode(FILE* file, int depth)
{
    {
        BufferedText out(file);
        out.Append("<cff filename=\"");
        AppendXmlSafeText(out.Text(), m_Options->Filename(), std::string(), true);
        out.Append("\">\n");
    }
    for (Parsable* child : m_Children) {
        // A fragment's properties come back for its part of the map only.
        if (m_PropertySpool)
            m_PropertySpool->Restore(child);
        child->XmlNode(file, depth + 1);
        if (m_PropertySpool)
            m_PropertySpool->Release(child);
    }
    BufferedText(file).Append("</cff>\n");
}

void CFFAnalyzer::DumpProperties(Parsable* item, int depth)
{
    std::string text;
    item->FormatProperties(text, depth);
    if (!text.empty())
        Console::Print("%s\n", text.c_str());
    if (depth > 1) {
        for (Parsable* child : item->Children())
            DumpProperties(child, depth - 1);
    }
}
