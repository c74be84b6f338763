#pragma once

// Timed-text documents that the model must take in bounded time and memory:
// a document of every kind of node, and documents made to hurt (deep
// nesting, thousands of sets, sets in sets, style reference cycles, 30-digit
// time expressions, long unit words, entity expansion, external entities).
// The bad-input tests and the fuzz target's seed writer share them.

#include <string>
#include <utility>
#include <vector>

#include "support/TimedTextDocument.h"

namespace test {

struct TimedTextSample {
    std::string m_Name;
    std::string m_Text;
};

inline std::string Repeated(const std::string& text, int count)
{
    std::string out;
    out.reserve(text.size() * size_t(count));
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

// `count` distinct letters (up to 1792) from U+0100 on, in UTF-8: as many
// different glyphs of one style.
inline std::string DistinctLetters(int count)
{
    std::string letters;
    for (unsigned code = 0x100; code < 0x100 + unsigned(count); ++code) {
        letters += char(0xC0 | (code >> 6));
        letters += char(0x80 | (code & 0x3F));
    }
    return letters;
}

// Sets in sets: `depth` containers, each with two sets, around `content`;
// parallel ones with times of their own, or sequences. Each level repeats
// the content once per set: 2^depth times in all.
inline std::string NestedSetsAround(int depth, bool sequential, const std::string& content)
{
    const std::string open = sequential ? "<div timeContainer=\"seq\" begin=\"0s\">" : "<div begin=\"0s\" end=\"9s\">";
    return Repeated(open + "<set begin=\"1s\" dur=\"1s\"/><set begin=\"2s\" dur=\"1s\"/>", depth) + content +
           Repeated("</div>", depth);
}

// Sets in sets around one paragraph.
inline std::string NestedSets(int depth, bool sequential)
{
    return NestedSetsAround(depth, sequential, sequential ? "<p dur=\"1s\">y</p>" : "<p begin=\"1s\" end=\"2s\">x</p>");
}

// Sequences in sequences, `depth` deep, each with `sets` sets that begin its
// content at as many different times, around one paragraph: every set brings
// the nested content back in intervals of its own, so the distinct intervals
// are many and the work they take has to be bounded.
inline std::string NestedSetsInDistinctIntervals(int depth, int sets)
{
    std::string own;
    for (int i = 0; i < sets; ++i)
        own += "<set begin=\"" + std::to_string(i * 3) + "f\" dur=\"1f\"/>";
    return Repeated("<div timeContainer=\"seq\">" + own, depth) + "<p dur=\"1f\">x</p>" + Repeated("</div>", depth);
}

inline std::vector<TimedTextSample> TimedTextCorpus()
{
    std::vector<TimedTextSample> samples;
    const auto add = [&samples](const std::string& name, const std::string& styling, const std::string& layout,
                                const std::string& body) {
        samples.push_back({name, TimedTextDocumentText(styling, layout, body)});
    };

    add("every-node",
        "<style xml:id=\"base\" tts:fontSize=\"54px\" tts:color=\"white\" tts:textOutline=\"black 2px\"/>"
        "<style xml:id=\"big\" style=\"base\" tts:fontSize=\"150%\" tts:lineHeight=\"120%\"/>",
        "<region xml:id=\"top\" tts:origin=\"10% 10%\" tts:extent=\"80% 20%\" begin=\"1s\" dur=\"20s\">"
        "<style tts:backgroundColor=\"rgba(0,0,0,128)\"/></region>"
        "<region xml:id=\"bottom\" tts:origin=\"10% 70%\" tts:extent=\"80% 20%\" style=\"base\"/>",
        "<body region=\"bottom\" style=\"big\">"
        "<div begin=\"00:00:01:00\" end=\"00:00:09:00\" tts:backgroundColor=\"black\">"
        "<p begin=\"1s\" end=\"3s\">one<br/>two<span tts:color=\"#FF0000\">red</span></p>"
        "<p region=\"top\" begin=\"2s\" dur=\"2s\">three<set begin=\"2s\" dur=\"1s\"/><set begin=\"3s\" end=\"4s\"/></p>"
        "</div>"
        "<div timeContainer=\"seq\" begin=\"10s\"><p dur=\"1s\">a</p><p dur=\"500ms\">b</p><p begin=\"9s\">c</p></div>"
        "<div smpte:backgroundImage=\"urn:dece:container:subtitleimageindex:1.png\" begin=\"12s\" end=\"13s\"/>"
        "<p region=\"nowhere\" style=\"missing\" begin=\"900t\" end=\"30f\">d</p>"
        "</body>");

    add("deep-nesting", "", "<region xml:id=\"r\"/>",
        "<body region=\"r\">" + Repeated("<div>", 10000) + "<p begin=\"1s\">x</p>" + Repeated("</div>", 10000) +
            "</body>");

    std::string sets;
    std::string fewerSets;
    for (int i = 0; i < 5000; ++i) {
        sets += "<set begin=\"" + std::to_string(i) + "f\" dur=\"1f\"/>";
        if (i == 999)
            fewerSets = sets;
    }
    add("thousands-of-sets", "", "",
        "<body><p>x" + sets + "<span begin=\"1s\" end=\"2s\">y</span></p>"
        "<div timeContainer=\"seq\">" + fewerSets + "<p dur=\"1s\">z</p></div></body>");

    // 20 deep: 2^21 repetitions of a few distinct intervals, and both nests
    // within the depth that the XML analyzer reads.
    add("sets-in-sets", "", "", "<body>" + NestedSets(20, false) + NestedSets(20, true) + "</body>");

    // One paragraph of a thousand distinct letters that nested sets repeat
    // tens of thousands of times in one interval: it is shown, and its glyphs
    // rendered, once.
    add("sets-around-text", "", "<region xml:id=\"r\"/>",
        "<body region=\"r\">" +
            NestedSetsAround(16, false, "<p begin=\"1s\" end=\"2s\">" + DistinctLetters(1000) + "</p>") + "</body>");

    // Sets that each bring the content back at another time, 40 deep: far
    // beyond the bound on repeated work.
    add("sets-in-distinct-intervals", "", "", "<body>" + NestedSetsInDistinctIntervals(40, 12) + "</body>");

    std::string chain;
    for (int i = 0; i < 2000; ++i)
        chain += "<style xml:id=\"c" + std::to_string(i) + "\" style=\"c" + std::to_string(i + 1) + "\"/>";
    add("style-cycles",
        "<style xml:id=\"self\" style=\"self\" tts:color=\"red\"/>"
        "<style xml:id=\"a\" style=\"b\" tts:fontSize=\"150%\"/><style xml:id=\"b\" style=\"a\" tts:fontSize=\"2em\"/>"
        "<style xml:id=\"c2000\" style=\"c0\"/>" + chain,
        "<region xml:id=\"r\" style=\"a self c7\"><style style=\"b self\"/></region>",
        "<body region=\"r\" style=\"a b self c0\"><p style=\"self  a\">x</p></body>");

    add("huge-numbers", "<style xml:id=\"s\" tts:fontSize=\"123456789012345678901234567890px\"/>",
        "<region xml:id=\"r\" tts:extent=\"123456789012345678901234567890px -9.5px\" "
        "tts:origin=\"nan% infpx\" begin=\"99999999999999999999:00:00:00\"/>",
        "<body><p begin=\"123456789012345678901234567890s\" end=\"00:00:00:123456789012345678901234567890\">a</p>"
        "<p begin=\"4294967295:59:59:00\" dur=\"1e308h\" style=\"s\">b</p>"
        "<div smpte:backgroundImage=\"urn:dece:container:subtitleimageindex:123456789012345678901234567890.png\"/>"
        "<p tts:fontSize=\"1e308em\"><span tts:fontSize=\"1e308%\">c</span></p></body>");

    add("long-units", "<style xml:id=\"s\" tts:fontSize=\"2emmmmmmmmmmmmmmmmmmmmmmmmm\"/>",
        "<region xml:id=\"r\" tts:extent=\"10pxxxxxxxxxxxxxxxxxxxxx 10pxxxxxxxxxxxxxxxxx\" "
        "tts:origin=\"10%%%%%%%%%%%%%%%%%%%%%%% 1c\"/>",
        "<body region=\"r\"><p begin=\"10sssssssssssssssssssssssss\" style=\"s\" "
        "tts:textOutline=\"redddddddddddddddddddddddd 2pxxxxxxxxxxxxxxxxx\" tts:lineHeight=\"1emmmmmmmmmmmmmmmmmm\">"
        "x</p></body>");

    samples.push_back({"entity-expansion",
                       "<?xml version=\"1.0\"?>\n<!DOCTYPE tt [\n<!ENTITY a \"aaaaaaaaaa\">\n"
                       "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
                       "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
                       "]>\n" +
                           TimedTextDocumentText("", "", "<body><p>&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;</p></body>")});

    samples.push_back({"external-entity",
                       "<?xml version=\"1.0\"?>\n<!DOCTYPE tt SYSTEM \"http://example.invalid/tt.dtd\" [\n"
                       "<!ENTITY secret SYSTEM \"file:///etc/passwd\">\n]>\n" +
                           TimedTextDocumentText("", "", "<body><p>&secret;</p></body>")});

    std::string cut = samples.front().m_Text;
    samples.push_back({"cut", cut.substr(0, cut.size() / 2)});
    return samples;
}

}  // namespace test
