#pragma once

// The README and the pages of docs/ beside it, as the tests that hold them
// read them: their sections, their paragraphs of prose, their links.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace test {

// A page of the documentation: its path from the repository's root
// ("README.md", "docs/bounds.md") and its text.
struct DocPage {
    std::string path;
    std::string text;
};

inline DocPage ReadmePage()
{
    return {"README.md", TempDir::Read(NIVORA_SOURCE_DIR "/README.md")};
}

// The README, then every page of docs/ in the order of their names.
inline std::vector<DocPage> DocPages()
{
    std::vector<DocPage> pages = {ReadmePage()};
    std::vector<std::string> names;
    const std::filesystem::path docs = std::filesystem::path(NIVORA_SOURCE_DIR) / "docs";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(docs, error)) {
        if (entry.path().extension() == ".md")
            names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        pages.push_back({"docs/" + name, TempDir::Read((docs / name).string())});
    return pages;
}

inline DocPage DocsPage(const std::string& name)
{
    return {"docs/" + name, TempDir::Read(NIVORA_SOURCE_DIR "/docs/" + name)};
}

// The lines of `text`, without their line ends.
inline std::vector<std::string> DocLines(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// Whether each line stands in a block of code: fenced by ``` or indented by
// four spaces after a blank line (the usage text, the commands). A list
// item's lines go on indented by two.
inline std::vector<bool> CodeLines(const std::vector<std::string>& lines)
{
    std::vector<bool> code(lines.size(), false);
    bool fenced = false;
    bool indented = false;
    bool blankBefore = true;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const bool blank = line.find_first_not_of(" \t") == std::string::npos;
        if (line.rfind("```", 0) == 0) {
            code[i] = true;
            fenced = !fenced;
        } else if (fenced) {
            code[i] = true;
        } else if (line.rfind("    ", 0) == 0 && (indented || blankBefore)) {
            code[i] = indented = true;
        } else if (!blank) {
            indented = false;
        } else {
            code[i] = indented;
        }
        blankBefore = blank;
    }
    return code;
}

// The section of `text` under the heading line `heading` ("## Bounds"), up
// to the next heading of its level or above; empty when there is none.
inline std::string DocSection(const std::string& text, const std::string& heading)
{
    const size_t level = heading.find(' ');
    const std::vector<std::string> lines = DocLines(text);
    const std::vector<bool> code = CodeLines(lines);
    std::string section;
    bool inside = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (!code[i] && line.rfind("#", 0) == 0) {
            const size_t depth = line.find_first_not_of('#');
            if (inside && depth <= level)
                break;
            if (line == heading) {
                inside = true;
                continue;
            }
        }
        if (inside)
            section += line + "\n";
    }
    return section;
}

// The headings of `text` outside its blocks of code, as written ("## Usage").
inline std::vector<std::string> DocHeadings(const std::string& text)
{
    const std::vector<std::string> lines = DocLines(text);
    const std::vector<bool> code = CodeLines(lines);
    std::vector<std::string> headings;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!code[i] && lines[i].rfind("#", 0) == 0)
            headings.push_back(lines[i]);
    }
    return headings;
}

// The paragraphs of prose of `text`, each on one line: a sentence wrapped
// over several lines is matched whole. Each item of a list is a paragraph of
// its own; headings, tables and blocks of code are none.
inline std::vector<std::string> DocParagraphs(const std::string& text)
{
    const std::vector<std::string> lines = DocLines(text);
    const std::vector<bool> code = CodeLines(lines);
    std::vector<std::string> paragraphs(1);
    const auto close = [&] {
        if (!paragraphs.back().empty())
            paragraphs.emplace_back();
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const size_t first = line.find_first_not_of(" \t");
        if (code[i] || first == std::string::npos || line[first] == '|' || line.rfind("#", 0) == 0) {
            close();
            continue;
        }
        const std::string rest = line.substr(first);
        const bool item = rest.rfind("- ", 0) == 0 ||
                          (std::isdigit(static_cast<unsigned char>(rest[0])) && rest.find(". ") != std::string::npos &&
                           rest.find_first_not_of("0123456789") == rest.find(". "));
        if (item)
            close();
        paragraphs.back() += (paragraphs.back().empty() ? "" : " ") + rest;
    }
    if (paragraphs.back().empty())
        paragraphs.pop_back();
    return paragraphs;
}

// The number of words of `text`: runs of characters between blanks, as
// `wc -w` counts them.
inline size_t WordCount(const std::string& text)
{
    size_t words = 0;
    bool inWord = false;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
        if (!blank && !inWord)
            ++words;
        inWord = !blank;
    }
    return words;
}

// `text` with each run of blanks and line ends one blank, so that a sentence
// is found however it is wrapped.
inline std::string OneLine(const std::string& text)
{
    std::string line;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\n';
        if (!blank)
            line += c;
        else if (!line.empty() && line.back() != ' ')
            line += ' ';
    }
    return line;
}

}  // namespace test
