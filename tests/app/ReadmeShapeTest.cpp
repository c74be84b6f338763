// The README is read from the top by someone who wants to run the program,
// in the order they meet things: what it checks, how to build it, the
// schemas and fonts a run needs from elsewhere, the configuration file that
// names them, how to use each mode and what it writes, the exit statuses,
// then what bounds a run and what to provision for it. A user reads the top
// and the mode they need; the rest is looked up, in the pages of docs/ that
// the README links to. The README once grew to 1,435 lines and 16,271 words,
// with paragraphs of 600 words and the configuration file after the bounds.
//
// What an earlier build wrote or took, and how much faster this one is,
// belongs in the commit log; a text that tells it buries what the program
// does now under what it no longer does. Its first version put 200 lines of
// such figures between the quick start and the usage text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/ReadmeText.h"

namespace {

struct Section {
    std::string heading;  // of level 2, without its "## "
    std::string body;     // up to the next heading of level 2
};

std::string Readme()
{
    return test::ReadmePage().text;
}

// The README's sections of level 2, in order. A heading stands at the start
// of a line outside a block of code; the usage text and the examples are
// indented or fenced, so no line of theirs is taken for one.
std::vector<Section> Sections(const std::string& text)
{
    std::vector<Section> sections;
    for (const std::string& heading : test::DocHeadings(text)) {
        if (heading.rfind("## ", 0) == 0)
            sections.push_back({heading.substr(3), test::DocSection(text, heading)});
    }
    return sections;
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
// files to install before the first run of a mode, and how to set the keys
// the fonts need, before the usage; the statuses follow the modes, the
// bounds follow them.
TEST(ReadmeShape, TheSectionsStandInTheOrderAUserMeetsThem)
{
    const std::string text = Readme();
    const std::vector<Section> sections = Sections(text);
    std::vector<std::string> headings;
    for (const Section& section : sections)
        headings.push_back(section.heading);
    const std::vector<std::string> order = {
        "Quick start (fresh Debian 12, as root)", "Schemas", "Configuration file", "Usage", "Exit statuses",
        "Bounds", "Benchmark", "Layout",
    };
    EXPECT_EQ(headings, order);

    // What the tool checks, in a paragraph under the title.
    const std::vector<std::string> intro = test::DocParagraphs(text.substr(0, text.find("\n## ")));
    ASSERT_GE(intro.size(), 2u);
    EXPECT_NE(intro[0].find("checks deliverables"), std::string::npos) << intro[0];

    const size_t schemas = IndexOf(sections, "Schemas");
    ASSERT_LT(schemas, sections.size());
    EXPECT_NE(sections[schemas].body.find("\n### Fonts\n"), std::string::npos);
    // The bounds close with what to provision for.
    const size_t bounds = IndexOf(sections, "Bounds");
    ASSERT_LT(bounds, sections.size());
    EXPECT_NE(sections[bounds].body.find("\n### What to provision for\n"), std::string::npos);
}

size_t LineOf(const std::string& text, const std::string& line)
{
    const std::vector<std::string> lines = test::DocLines(text);
    return size_t(std::find(lines.begin(), lines.end(), line) - lines.begin()) + 1;
}

// A user reads the README in ten minutes: at most 500 lines and 5,000 words,
// the usage within its first 250 lines, and no paragraph of hundreds of
// words, here or in the pages beside it (each item of a list, and each row
// of a table, is read on its own).
TEST(ReadmeShape, TheReadmeIsReadInTenMinutes)
{
    const std::string text = Readme();
    EXPECT_LE(size_t(std::count(text.begin(), text.end(), '\n')), 500u);
    EXPECT_LE(test::WordCount(text), 5000u);
    EXPECT_LE(LineOf(text, "## Usage"), 250u);

    for (const test::DocPage& page : test::DocPages()) {
        SCOPED_TRACE(page.path);
        const std::vector<std::string> paragraphs = test::DocParagraphs(page.text);
        ASSERT_FALSE(paragraphs.empty());
        const auto longest = std::max_element(paragraphs.begin(), paragraphs.end(), [](const auto& a, const auto& b) {
            return test::WordCount(a) < test::WordCount(b);
        });
        EXPECT_LE(test::WordCount(*longest), 100u) << longest->substr(0, 300);
    }
}

// The anchor GitHub gives a heading: lower case, blanks made hyphens, every
// other character that is not a letter, a digit, a hyphen or an underscore
// dropped (the title's dash among them); a heading met again takes "-1",
// "-2", ... after its anchor.
std::string Anchor(const std::string& heading)
{
    const size_t first = heading.find_first_not_of("# ");
    const size_t last = heading.find_last_not_of(' ');
    std::string anchor;
    for (const char c : heading.substr(first, last + 1 - first)) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '_')
            anchor += char(std::tolower(u));
        else if (c == ' ')
            anchor += '-';
    }
    return anchor;
}

std::set<std::string> Anchors(const std::string& text)
{
    std::set<std::string> anchors;
    std::map<std::string, int> met;
    for (const std::string& heading : test::DocHeadings(text)) {
        const std::string anchor = Anchor(heading);
        const int times = met[anchor]++;
        anchors.insert(times ? anchor + "-" + std::to_string(times) : anchor);
    }
    return anchors;
}

struct Link {
    std::string page;    // where it stands
    std::string target;  // as written
};

// The links of each page to a file of the repository or a heading, outside
// blocks of code; a link to a web address is left to the reader.
std::vector<Link> Links(const std::vector<test::DocPage>& pages)
{
    std::vector<Link> links;
    const std::regex link("\\[[^\\]]*\\]\\(([^)\\s]+)\\)");
    for (const test::DocPage& page : pages) {
        const std::vector<std::string> lines = test::DocLines(page.text);
        const std::vector<bool> code = test::CodeLines(lines);
        // A link's text may be wrapped over two lines: the paragraph is read whole.
        std::string prose;
        for (size_t i = 0; i < lines.size(); ++i)
            prose += code[i] ? "\n" : lines[i] + (lines[i].empty() ? "\n" : " ");
        for (auto found = std::sregex_iterator(prose.begin(), prose.end(), link); found != std::sregex_iterator();
             ++found) {
            const std::string target = (*found)[1].str();
            if (target.find("://") == std::string::npos && target.rfind("mailto:", 0) != 0)
                links.push_back({page.path, target});
        }
    }
    return links;
}

TEST(ReadmeShape, TheAnchorsAreGitHubs)
{
    EXPECT_EQ(Anchor("### HRD models and their traces of `-x` ('HRDE' 13 and 14, 'AVCE' 39)"),
              "hrd-models-and-their-traces-of--x-hrde-13-and-14-avce-39");
    EXPECT_EQ(Anchor("### The run's room on disk"), "the-runs-room-on-disk");
    EXPECT_EQ(Anchor("# nivora — CFF conformance verifier"), "nivora--cff-conformance-verifier");
    EXPECT_EQ(Anchors("## A\n\n## A\n"), (std::set<std::string>{"a", "a-1"}));
}

// Every link of the README and of the pages of docs/ leads to a file of the
// repository, and to a heading of it where it names one: the text that moved
// to docs/ is found where the README says it is.
TEST(ReadmeShape, EveryLinkLeadsToAFileAndAHeadingThatStand)
{
    const std::vector<test::DocPage> pages = test::DocPages();
    ASSERT_GE(pages.size(), 2u) << "no page under docs/";
    const std::vector<Link> links = Links(pages);
    ASSERT_GE(links.size(), pages.size());
    const std::filesystem::path root(NIVORA_SOURCE_DIR);
    std::set<std::string> fromReadme;
    for (const Link& link : links) {
        SCOPED_TRACE(link.page + ": " + link.target);
        const size_t hash = link.target.find('#');
        const std::string file = link.target.substr(0, hash);
        const std::filesystem::path path =
            file.empty() ? root / link.page : (root / link.page).parent_path() / file;
        const std::filesystem::path normal = path.lexically_normal();
        const std::string relative = normal.lexically_relative(root).string();
        ASSERT_TRUE(!relative.empty() && relative.rfind("..", 0) != 0) << "outside the repository";
        ASSERT_TRUE(std::filesystem::exists(normal)) << normal;
        if (link.page == "README.md")
            fromReadme.insert(relative);
        if (hash != std::string::npos) {
            const std::set<std::string> anchors = Anchors(test::TempDir::Read(normal.string()));
            EXPECT_EQ(anchors.count(link.target.substr(hash + 1)), 1u);
        }
    }
    // The README leads to every page beside it.
    for (const test::DocPage& page : pages) {
        if (page.path != "README.md")
            EXPECT_EQ(fromReadme.count(page.path), 1u) << page.path << " is not linked from the README";
    }
}

// The commands the README gives, in order: each `nivora ...` in backquotes
// and each example line that starts with it.
std::vector<std::string> Commands(const std::string& text)
{
    std::vector<std::string> commands;
    const std::regex command("`(nivora [^`]*)`|^    (nivora .*)$");
    for (const std::string& line : test::DocLines(text)) {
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

// The first command of a mode, in `commands`: one with its option, or for
// the container mode one with none of the others.
std::vector<std::string>::const_iterator FirstCommandOf(const std::vector<std::string>& commands, const char* mode)
{
    return std::find_if(commands.begin(), commands.end(), [&](const std::string& command) {
        if (mode)
            return HasOption(command, mode);
        for (const char* other : {"-q", "-j", "-w", "-a"}) {
            if (HasOption(command, other))
                return false;
        }
        return true;
    });
}

// The first command of each mode whose checks need the published schemas
// names a schema directory: the MPD, the package, the standalone subtitle
// documents, and a container with its metadata documents. So does the first
// command of each mode's own section, which a user who reads the mode they
// need copies: the one under the schemas is met first in the whole README.
TEST(ReadmeShape, TheFirstCommandOfEachModeThatNeedsSchemasNamesThem)
{
    const std::string text = Readme();
    const std::vector<std::string> commands = Commands(text);
    const struct {
        const char* mode;  // its option; none for the container mode
        const char* section;
    } modes[] = {
        {"-q", "### The MPD mode (`-q`)"},
        {"-j", "### The package mode (`-j`)"},
        {"-w", "### Standalone subtitle documents (`-w`)"},
        {nullptr, "### The container mode"},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.section);
        const auto first = FirstCommandOf(commands, m.mode);
        ASSERT_NE(first, commands.end()) << "no command";
        EXPECT_TRUE(HasOption(*first, "-m")) << *first;

        const std::vector<std::string> own = Commands(test::DocSection(text, m.section));
        const auto firstOwn = FirstCommandOf(own, m.mode);
        ASSERT_NE(firstOwn, own.end()) << "no command in the section";
        EXPECT_TRUE(HasOption(*firstOwn, "-m")) << *firstOwn;
    }
}

// The HRD models and their traces are bounded as the rest: their section
// stands among the bounds, which the README's bounds lead to, not under the
// configuration file.
TEST(ReadmeShape, TheHrdModelsStandInTheBounds)
{
    const test::DocPage bounds = test::DocsPage("bounds.md");
    const std::vector<std::string> headings = test::DocHeadings(bounds.text);
    ASSERT_FALSE(headings.empty()) << "no page of the bounds";
    EXPECT_EQ(headings.front(), "# Bounds");
    EXPECT_NE(bounds.text.find("\n## HRD models and their traces of `-x`"), std::string::npos);
    const std::vector<Section> sections = Sections(Readme());
    const size_t index = IndexOf(sections, "Bounds");
    ASSERT_LT(index, sections.size()) << "no section \"Bounds\"";
    EXPECT_NE(sections[index].body.find("(docs/bounds.md#hrd-models-and-their-traces-of--x-"), std::string::npos);
}

// Every run warns of each font key left empty: before the usage the README
// says how to set each one, with a line of a configuration file.
TEST(ReadmeShape, EachFontKeyIsSetByALineBeforeTheUsage)
{
    const std::string text = Readme();
    const std::string beforeUsage = text.substr(0, text.find("\n## Usage\n"));
    EXPECT_NE(beforeUsage.find("\n## Configuration file\n"), std::string::npos);
    for (const char* key : {"sansregfont", "sansboldfont", "sansitalfont", "sansbolditalfont", "monoregfont",
                            "monoboldfont", "monoitalfont", "monobolditalfont"}) {
        const std::regex line(std::string("\n    ") + key + "=/[^ \n]+\\.ttf\n");
        EXPECT_TRUE(std::regex_search(beforeUsage, line)) << key;
    }
}

// Each bound that stops a reading, a listing or a copy is named in the
// README's bounds with the finding it stops with, and told with it in the
// page of the bounds; the quick start names none of them.
TEST(ReadmeShape, TheFindingsOfTheBoundsAreToldUnderBounds)
{
    const std::vector<Section> sections = Sections(Readme());
    const size_t bounds = IndexOf(sections, "Bounds");
    ASSERT_LT(bounds, sections.size()) << "no section \"Bounds\"";
    const std::string told = test::DocsPage("bounds.md").text;
    const char* const findings[] = {
        "'FILE' 5",  "'FILE' 70", "'FILE' 72",   "'FILE' 73",  "'FILE' 74",
        "'DMUX' 8",  "'SUBT' 105", "'XML ' 37", "'STRE' 39",
    };
    for (const char* finding : findings) {
        EXPECT_NE(sections[bounds].body.find(finding), std::string::npos) << finding;
        EXPECT_NE(told.find(finding), std::string::npos) << finding;
    }

    ASSERT_FALSE(sections.empty());
    const std::regex anyFinding("\\b(FILE|DMUX|SUBT|XML|STRE|CMPF) ?'? ?[0-9]+\\b");
    std::smatch found;
    EXPECT_FALSE(std::regex_search(sections[0].body, found, anyFinding)) << found.str(0);
}

// The sentences of history the README once told, by their forms: a figure
// of what the program took or made beside what it takes or makes now, a
// bound said by what it was before, a commit named. The pages of docs/ are
// held to it as the README is.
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
    for (const test::DocPage& page : test::DocPages()) {
        SCOPED_TRACE(page.path);
        const std::vector<std::string> paragraphs = test::DocParagraphs(page.text);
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
}

}  // namespace
