// The README is read from the top by someone who wants to run the program:
// how to build it, the schemas and fonts a run needs from elsewhere, then how
// to use it (options, modes, outputs, statuses, failures), then what bounds a
// run and what to provision for it. What an
// earlier build wrote or took, and how much faster this one is, belongs in
// the commit log; a README that tells it buries what the program does now
// under what it no longer does. Its first version put 200 lines of such
// figures between the quick start and the usage text.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

struct Section {
    std::string heading;  // of level 2, without its "## "
    std::string body;     // up to the next heading of level 2
};

// The lines of `text`, without their line ends.
std::vector<std::string> Lines(const std::string& text)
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

// The README's sections of level 2, in order. A heading stands at the start
// of a line; the usage text and the examples are indented, so no line of
// theirs is taken for one.
std::vector<Section> Sections(const std::string& text)
{
    std::vector<Section> sections;
    for (const std::string& line : Lines(text)) {
        if (line.rfind("## ", 0) == 0)
            sections.push_back({line.substr(3), std::string()});
        else if (!sections.empty())
            sections.back().body += line + "\n";
    }
    return sections;
}

// The paragraphs of `text`, each on one line: a sentence wrapped over
// several lines is matched whole.
std::vector<std::string> Paragraphs(const std::string& text)
{
    std::vector<std::string> paragraphs(1);
    for (const std::string& line : Lines(text)) {
        if (line.find_first_not_of(" \t") == std::string::npos) {
            if (!paragraphs.back().empty())
                paragraphs.emplace_back();
        } else {
            paragraphs.back() += (paragraphs.back().empty() ? "" : " ") + line;
        }
    }
    return paragraphs;
}

std::string Readme()
{
    return test::TempDir::Read(NIVORA_SOURCE_DIR "/README.md");
}

size_t IndexOf(const std::vector<Section>& sections, const std::string& heading)
{
    for (size_t i = 0; i < sections.size(); ++i) {
        if (sections[i].heading == heading)
            return i;
    }
    return sections.size();
}

// A run without the published schemas verifies no segment of an MPD and no
// media file of a package, and still ends with 0: a new user learns which
// files to install before the first run of a mode, not after the bounds.
TEST(ReadmeShape, SchemasAndUsageFollowTheQuickStartAndTheBoundsFollowThem)
{
    const std::vector<Section> sections = Sections(Readme());
    ASSERT_GE(sections.size(), 4u);
    EXPECT_EQ(sections[0].heading.rfind("Quick start", 0), 0u) << sections[0].heading;
    EXPECT_EQ(sections[1].heading, "Schemas");
    EXPECT_EQ(sections[2].heading, "Usage");
    const size_t bounds = IndexOf(sections, "Bounds");
    ASSERT_LT(bounds, sections.size()) << "no section \"Bounds\"";
    EXPECT_GT(bounds, 2u);
}

// The commands the README gives, in order: each `nivora ...` in backquotes
// and each example line that starts with it.
std::vector<std::string> Commands(const std::string& text)
{
    std::vector<std::string> commands;
    const std::regex command("`(nivora [^`]*)`|^    (nivora .*)$");
    for (const std::string& line : Lines(text)) {
        for (auto found = std::sregex_iterator(line.begin(), line.end(), command); found != std::sregex_iterator();
             ++found)
            commands.push_back((*found)[1].matched ? (*found)[1].str() : (*found)[2].str());
    }
    return commands;
}

bool HasOption(const std::string& command, const std::string& option)
{
    return (" " + command + " ").find(" " + option + " ") != std::string::npos;
}

// The first command of each mode whose checks need the published schemas
// names a schema directory: the MPD, the package, the standalone subtitle
// documents, and a container with its metadata documents.
TEST(ReadmeShape, TheFirstCommandOfEachModeThatNeedsSchemasNamesThem)
{
    const std::vector<std::string> commands = Commands(Readme());
    const char* const modes[] = {"-q", "-j", "-w", nullptr};
    for (const char* mode : modes) {
        SCOPED_TRACE(mode ? mode : "the container mode");
        const auto first = std::find_if(commands.begin(), commands.end(), [&](const std::string& command) {
            if (mode)
                return HasOption(command, mode);
            for (const char* other : {"-q", "-j", "-w", "-a"}) {
                if (HasOption(command, other))
                    return false;
            }
            return true;
        });
        ASSERT_NE(first, commands.end()) << "no command";
        EXPECT_TRUE(HasOption(*first, "-m")) << *first;
    }
}

// The HRD models and their traces are bounded as the rest: their section
// stands in the bounds, not under the configuration file.
TEST(ReadmeShape, TheHrdModelsStandInTheBounds)
{
    const std::vector<Section> sections = Sections(Readme());
    const size_t bounds = IndexOf(sections, "Bounds");
    ASSERT_LT(bounds, sections.size()) << "no section \"Bounds\"";
    EXPECT_NE(sections[bounds].body.find("\n### HRD models and their traces of `-x`"), std::string::npos);
}

// Every run warns of each font key left empty: before the bounds the README
// says how to set each one, with a line of a configuration file.
TEST(ReadmeShape, EachFontKeyIsSetByALineBeforeTheBounds)
{
    const std::string text = Readme();
    const std::string beforeBounds = text.substr(0, text.find("\n## Bounds\n"));
    for (const char* key : {"sansregfont", "sansboldfont", "sansitalfont", "sansbolditalfont", "monoregfont",
                            "monoboldfont", "monoitalfont", "monobolditalfont"}) {
        const std::regex line(std::string("\n    ") + key + "=/[^ \n]+\\.ttf\n");
        EXPECT_TRUE(std::regex_search(beforeBounds, line)) << key;
    }
}

// Each bound that stops a reading, a listing or a copy is told in the
// section of the bounds with the finding it stops with; the quick start
// names none of them.
TEST(ReadmeShape, TheFindingsOfTheBoundsAreToldUnderBounds)
{
    const std::vector<Section> sections = Sections(Readme());
    const size_t bounds = IndexOf(sections, "Bounds");
    ASSERT_LT(bounds, sections.size()) << "no section \"Bounds\"";
    const char* const findings[] = {
        "'FILE' 5",  "'FILE' 70", "'FILE' 72",   "'FILE' 73",  "'FILE' 74",
        "'DMUX' 8",  "'SUBT' 105", "'XML ' 37", "'STRE' 39",
    };
    for (const char* finding : findings)
        EXPECT_NE(sections[bounds].body.find(finding), std::string::npos) << finding;

    ASSERT_FALSE(sections.empty());
    const std::regex anyFinding("\\b(FILE|DMUX|SUBT|XML|STRE|CMPF) ?'? ?[0-9]+\\b");
    std::smatch found;
    EXPECT_FALSE(std::regex_search(sections[0].body, found, anyFinding)) << found.str(0);
}

// The sentences of history the README once told, by their forms: a figure
// of what the program took or made beside what it takes or makes now, a
// bound said by what it was before, a commit named.
TEST(ReadmeShape, NoParagraphTellsWhatAnEarlierBuildDid)
{
    const struct {
        const char* form;
        const char* example;
    } forms[] = {
        {"\\bwhere (it|they|[0-9,]+ \\w+ held) (took|held)\\b", "(they need 17, where 128 directories held took 142)"},
        {"\\bwhere they stopped at\\b", "listed to 0.96 GB where they stopped at 0.61 GB"},
        {"\\bwhere (it|they) \\w+ed before\\b", "where it failed before"},
        {"\\b(it|they) took\\b", "read in 123 MiB (it took 396 MiB)"},
        {"\\bwhich (made|wrote|took)\\b", "trick-play entries, which made 2.4 GB of maps"},
        {"\\bnow (takes?|makes?|writes?|holds?|stops?|lists?|listed|needs?|reads?)\\b", "now make 630 MB"},
        {"\\btook\\b[^.;]*\\band (now )?(takes|makes|writes|holds|needs)\\b", "took 264 CPU s and takes 8"},
        {"\\b(earlier|previous|older|former) (build|version|release)s?\\b", "an earlier build"},
        {"\\b(was|were) once\\b", "the entries were once counted at the most"},
        {"\\bbefore [^.;()]*\\b(was|were) bounded\\b", "before the boxes of one top-level box were bounded"},
        // A commit of this repository, by its short hash.
        {"\\b(?=[0-9a-f]*[a-f])(?=[0-9a-f]*[0-9])[0-9a-f]{7,12}\\b", "as ea11de9 did"},
    };
    const std::vector<std::string> paragraphs = Paragraphs(Readme());
    for (const auto& form : forms) {
        SCOPED_TRACE(form.form);
        const std::regex history(form.form, std::regex::ECMAScript | std::regex::icase);
        ASSERT_TRUE(std::regex_search(form.example, history)) << "the form misses its own example";
        for (const std::string& paragraph : paragraphs) {
            std::smatch found;
            EXPECT_FALSE(std::regex_search(paragraph, found, history))
                << "\"" << found.str(0) << "\" in: " << paragraph.substr(0, 300);
        }
    }
}

}  // namespace
