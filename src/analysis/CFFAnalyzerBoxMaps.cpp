// The maps of the box tree: box_map.txt and box_map.xml.

#include <cstdio>
#include <cstdlib>

#include "analysis/CFFAnalyzer.h"
#include "boxes/Box.h"
#include "core/ConfigOptions.h"
#include "core/XmlText.h"

FILE* CFFAnalyzer::OpenOutputFile(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fflush(stdout);
        std::perror(("Failure to create output file " + path).c_str());
        std::exit(-1);
    }
    return file;
}

bool CFFAnalyzer::CreateBoxMap()
{
    const std::string path = m_DataDirectoryPath + "/box_map.txt";
    FILE* file = OpenOutputFile(path);
    std::fprintf(file,
                 "Boxes contained within \"%s\"\nBoxes with warnings prefixed with W\nBoxes with errors prefixed "
                 "with E\nUnknown boxes prefixed with ?\n\n",
                 m_Options->Filename().c_str());
    for (Parsable* child : m_Children) {
        if (Box* box = dynamic_cast<Box*>(child))
            MapBox(box, file, 0);
    }
    std::fclose(file);
    return true;
}

void CFFAnalyzer::MapBox(Box* box, FILE* file, int depth)
{
    const char mark = box->IsUnknownType() ? '?' : box->HasErrors() ? 'E' : box->HasWarnings() ? 'W' : ' ';
    std::fprintf(file, "%c% 16lld: ", mark, static_cast<long long>(box->ByteOffset()));
    for (int i = 0; i < depth; ++i)
        std::fputc(' ', file);
    std::fprintf(file, "[%s] - %llu bytes\n", Box::BoxTypeToString(box->Type()).c_str(),
                 static_cast<unsigned long long>(box->Size()));
    for (Parsable* child : box->Children()) {
        if (Box* inner = dynamic_cast<Box*>(child))
            MapBox(inner, file, depth + 1);
    }
}

bool CFFAnalyzer::CreateBoxMapXml()
{
    std::printf("Creating box_map.xml...\n");
    const std::string path = m_DataDirectoryPath + "/box_map.xml";
    FILE* file = OpenOutputFile(path);
    XmlNode(file, 0);
    std::fclose(file);
    return true;
}

void CFFAnalyzer::XmlNode(FILE* file, int depth)
{
    std::fprintf(file, "<cff filename=\"%s\">\n", XmlAttributeValue(m_Options->Filename()).c_str());
    for (Parsable* child : m_Children)
        child->XmlNode(file, depth + 1);
    std::fprintf(file, "</cff>\n");
}

void CFFAnalyzer::DumpProperties(Parsable* item, int depth)
{
    std::string text;
    item->FormatProperties(text, depth);
    if (!text.empty())
        std::puts(text.c_str());
    if (depth > 1) {
        for (Parsable* child : item->Children())
            DumpProperties(child, depth - 1);
    }
}
