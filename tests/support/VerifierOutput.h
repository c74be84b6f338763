#pragma once

// What one run of the verifier executable leaves behind, read back for
// end-to-end tests: the findings of the report and the box map as a plain
// tree (no parser objects outlive the load).
//
//   const test::VerifierOutput out = test::RunVerifierOn(input, dir.File("out"));
//   const test::MapNode* dac3 = out.boxMap.FindBox("dac3");
//   EXPECT_EQ(dac3->Attribute("acmod"), "7");

#include <dirent.h>
#include <sys/stat.h>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "support/RunProcess.h"
#include "support/TempDir.h"

namespace test {

// One element of an XML file: its name, its attributes and its element children.
struct MapNode {
    std::string tag;
    std::map<std::string, std::string> attributes;
    std::vector<MapNode> children;

    std::string Attribute(const std::string& name) const
    {
        const auto found = attributes.find(name);
        return found == attributes.end() ? std::string() : found->second;
    }

    // The first box element below this one, depth first, whose type is `type`.
    const MapNode* FindBox(const std::string& type) const
    {
        for (const MapNode& child : children) {
            if (child.tag == "box" && child.Attribute("type") == type)
                return &child;
            if (const MapNode* found = child.FindBox(type))
                return found;
        }
        return nullptr;
    }

    // Every box element below this one, depth first.
    void AllBoxes(std::vector<const MapNode*>& out) const
    {
        for (const MapNode& child : children) {
            if (child.tag == "box")
                out.push_back(&child);
            child.AllBoxes(out);
        }
    }

    // The first box child (direct) of the element.
    const MapNode* FirstBoxChild() const
    {
        for (const MapNode& child : children)
            if (child.tag == "box")
                return &child;
        return nullptr;
    }

    // A list property recorded on the element (direct child), or null.
    const MapNode* List(const std::string& name) const
    {
        for (const MapNode& child : children)
            if (child.tag == "list" && child.Attribute("name") == name)
                return &child;
        return nullptr;
    }

    // The value of an item of a list property; empty when there is none.
    std::string Item(const std::string& name) const
    {
        for (const MapNode& child : children)
            if (child.tag == "item" && child.Attribute("name") == name)
                return child.Attribute("value");
        return std::string();
    }
};

inline std::string XmlText(const XMLCh* text)
{
    char* bytes = xercesc::XMLString::transcode(text);
    std::string copy = bytes ? bytes : "";
    xercesc::XMLString::release(&bytes);
    return copy;
}

inline MapNode CopyElement(const xercesc::DOMElement* element)
{
    MapNode node;
    node.tag = XmlText(element->getTagName());
    const xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
    for (XMLSize_t i = 0; attributes && i < attributes->getLength(); ++i) {
        const xercesc::DOMNode* attribute = attributes->item(i);
        node.attributes[XmlText(attribute->getNodeName())] = XmlText(attribute->getNodeValue());
    }
    for (const xercesc::DOMElement* child = element->getFirstElementChild(); child;
         child = child->getNextElementSibling())
        node.children.push_back(CopyElement(child));
    return node;
}

// Parses the file at `path` without validation and hands its root element
// to `visit` while the document lives; false when it does not parse (or
// `visit` throws).
inline bool VisitXml(const std::string& path, const std::function<void(const xercesc::DOMElement*)>& visit)
{
    bool visited = false;
    xercesc::XMLPlatformUtils::Initialize();
    {
        xercesc::XercesDOMParser parser;
        parser.setValidationScheme(xercesc::XercesDOMParser::Val_Never);
        parser.setLoadExternalDTD(false);
        xercesc::HandlerBase errors;
        parser.setErrorHandler(&errors);
        try {
            parser.parse(path.c_str());
            if (parser.getErrorCount() == 0 && parser.getDocument() && parser.getDocument()->getDocumentElement()) {
                visit(parser.getDocument()->getDocumentElement());
                visited = true;
            }
        } catch (...) {
            visited = false;
        }
    }
    xercesc::XMLPlatformUtils::Terminate();
    return visited;
}

// The whole file as a tree; an empty node (no tag) when it does not parse.
inline MapNode LoadXml(const std::string& path)
{
    MapNode root;
    if (!VisitXml(path, [&](const xercesc::DOMElement* element) { root = CopyElement(element); }))
        return MapNode();
    return root;
}

struct ReportFinding {
    std::string code;    // "source.id", the source as its four characters ("BOX .5")
    uint64_t offset = 0;  // all bits set for a finding without offset ("none")
    std::string detail;  // the lines after the catalogue text, trimmed and joined by blanks
};

// The findings of a report in report order.
inline std::vector<ReportFinding> ReportFindings(const std::string& report)
{
    std::vector<ReportFinding> findings;
    // The attributes in whichever order the report has them: as the analysis
    // wrote them, or in the order of their names where the whole report was
    // written out again.
    const std::regex pattern("<(?:error|warning|info) ([^>]*)>\\s*<!\\[CDATA\\[([\\s\\S]*?)\\]\\]>");
    const std::regex code(" error_code=\"([^\"]*)\"");
    const std::regex offset(" file_offset=\"([0-9]+|none)\"");
    for (std::sregex_iterator it(report.begin(), report.end(), pattern), end; it != end; ++it) {
        const std::string attributes = " " + (*it)[1].str();
        std::smatch codeFound;
        std::smatch offsetFound;
        if (!std::regex_search(attributes, codeFound, code) || !std::regex_search(attributes, offsetFound, offset))
            continue;
        ReportFinding finding;
        finding.code = codeFound[1].str();
        finding.offset = offsetFound[1].str() == "none" ? ~uint64_t(0) : std::stoull(offsetFound[1].str());
        // The text holds the catalogue line, an empty line, then the detail.
        const std::string text = (*it)[2].str();
        std::vector<std::string> lines;
        size_t start = 0;
        while (start <= text.size()) {
            const size_t end = text.find('\n', start);
            std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            const size_t first = line.find_first_not_of(" \t\r");
            line = first == std::string::npos ? std::string() : line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
            lines.push_back(line);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        bool catalogueSeen = false;
        for (const std::string& line : lines) {
            if (line.empty())
                continue;
            if (!catalogueSeen) {
                catalogueSeen = true;
                continue;
            }
            finding.detail += (finding.detail.empty() ? "" : " ") + line;
        }
        findings.push_back(finding);
    }
    return findings;
}

// The elements of the findings a report lists, as written: their bytes,
// each from the line that opens it to the line that closes it, how many
// there are, and how many of them say where a listing stopped (the note on
// the findings not listed, FILE 70, or the end of the box maps, FILE 72 and
// 73).
struct FindingElements {
    uint64_t bytes = 0;
    uint64_t count = 0;
    uint64_t stops = 0;

    FindingElements& operator+=(const FindingElements& other)
    {
        bytes += other.bytes;
        count += other.count;
        stops += other.stops;
        return *this;
    }
};

inline FindingElements ReportFindingElements(const std::string& report)
{
    FindingElements elements;
    bool inside = false;
    for (size_t start = 0; start < report.size();) {
        const size_t end = std::min(report.find('\n', start), report.size() - 1) + 1;
        std::string_view line(report.data() + start, end - start);
        line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
        const auto opens = [&](std::string_view tag) { return line.substr(0, tag.size()) == tag; };
        if (!inside && (opens("<error ") || opens("<warning "))) {
            inside = true;
            ++elements.count;
            for (const char* stop : {"\"FILE.70\"", "\"FILE.72\"", "\"FILE.73\""})
                elements.stops += line.find(stop) != std::string_view::npos;
        }
        if (inside) {
            elements.bytes += end - start;
            inside = !opens("</error>") && !opens("</warning>");
        }
        start = end;
    }
    return elements;
}

struct VerifierOutput {
    ProcessResult run;
    std::string dataDirectory;  // where the run wrote its results; empty when it made none
    std::string report;  // the text of the report
    MapNode boxMap;      // the root element of box_map.xml
    std::vector<ReportFinding> findings;
};

// Runs the verifier (without a configuration file) on `input`, writing its
// results under `outDir`, and reads them back; `options` go before the input
// (for example {"-x"}).
inline VerifierOutput RunVerifierOn(const std::string& input, const std::string& outDir,
                                    const std::vector<std::string>& options = {})
{
    VerifierOutput out;
    ::mkdir(outDir.c_str(), 0777);
    std::vector<std::string> args = {"-n", "-o", outDir};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(input);
    out.run = RunVerifier(args);
    // The results are in the one directory the run created.
    std::string data;
    if (DIR* d = opendir(outDir.c_str())) {
        while (dirent* e = readdir(d)) {
            struct stat info;
            const std::string path = outDir + "/" + e->d_name;
            if (e->d_name[0] != '.' && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                data = path;
        }
        closedir(d);
    }
    if (data.empty())
        return out;
    out.dataDirectory = data;
    const size_t slash = input.rfind('/') + 1;
    const std::string base = input.substr(slash, input.rfind('.') - slash);
    out.report = TempDir::Read(data + "/VerifierReport_" + base + ".xml");
    out.findings = ReportFindings(out.report);
    out.boxMap = LoadXml(data + "/box_map.xml");
    return out;
}

// The findings of one kind (those whose code starts with `kind`, as "elst.")
// of runs on `input` in the default mode and with -x, each into a directory
// of its own below `outDir`: by mode, "code: detail" in report order. A run
// that ends with another status than 0 lists that first, with what it wrote
// on standard error.
inline std::map<std::string, std::vector<std::string>> FindingsOfKindWithAndWithoutDemux(const std::string& input,
                                                                                       const std::string& outDir,
                                                                                       const std::string& kind)
{
    std::map<std::string, std::vector<std::string>> byMode;
    for (const bool demux : {false, true}) {
        const std::string mode = demux ? "-x" : "default";
        const VerifierOutput out = RunVerifierOn(input, outDir + (demux ? "/demux" : "/default"),
                                                 demux ? std::vector<std::string>{"-x"} : std::vector<std::string>{});
        std::vector<std::string>& texts = byMode[mode];
        if (out.run.status != 0)
            texts.push_back("status " + std::to_string(out.run.status) + ": " + out.run.err);
        for (const ReportFinding& f : out.findings) {
            if (f.code.rfind(kind, 0) == 0)
                texts.push_back(f.code + ": " + f.detail);
        }
    }
    return byMode;
}

}  // namespace test
