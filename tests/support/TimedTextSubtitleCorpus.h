/*
 * Builds XML texts in memory by joining strings and returns them as named samples. CffDocument and
 * SubtitleDescription supply the fixed outer markup, and the two corpus functions pass them the
 * fragments that make one sample differ from another. Fragments go in as they are, without
 * escaping, so a caller must hand over markup that is already well-formed. No state is kept
 * between calls, so a corpus is built anew, in the same order, each time.
 */
#pragma once

// CFF timed-text documents and subtitle descriptions for the whole road of
// the subtitle checks: compliant documents of both profiles, documents that
// break the handler's rules, and documents made to hurt (many paragraphs,
// a zero extent). The bad-input tests and the fuzz target's seeds share them.

#include <string>
#include <vector>

#include "subtitles/URI.h"
#include "support/TimedTextCorpus.h"

namespace test {

// The head fragment lands after the ttp:profile element and inside the head, so it must not bring
// its own head tags; the body fragment must include its body element.
inline std::string CffDocument(bool text, const std::string& ttAttributes, const std::string& head,
                               const std::string& body)
{
    const std::string profile = text ? "text" : "image";
    // xsi:schemaLocation is a list of namespace and file pairs, so the spaces between the joined
    // parts matter. The profile word changes only the first schema file and the profile address.
    // WriteTimedTextSchemas takes the version in its file names from XmlAnalyzer::SCHEMA_VERSION,
    // while 1.0.7 is written out here, so the two have to change together.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tt xmlns=\"" + URI::TT() + "\" xmlns:tts=\"" + URI::TTS() +
           "\" xmlns:ttp=\"" + URI::TTP() + "\" xmlns:smpte=\"" + URI::SMPTE() + "\" xmlns:cff=\"" + URI::CFF() +
           "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"" + URI::TT() +
           " cff-tt-" + profile + "-ttaf1-dfxp-1.0.7.xsd " + URI::SMPTE() + " cff-tt-image-smpte-tt-1.0.7.xsd " +
           URI::CFF() + " cff-tt-meta-1.0.7.xsd\" " + ttAttributes + ">\n<head>\n<ttp:profile use=\"http://www.decellc.org/profile/cff-tt-" +
           profile + "-1.0.7\"/>\n" + head + "</head>\n" + body + "\n</tt>\n";
}

// `count` paragraphs one after another, a tenth of a second each.
inline std::string ManyParagraphs(int count)
{
    // The paragraphs lie in region "r", which the head passed along with this body has to declare.
    std::string body = "<body region=\"r\"><div>";
    // A paragraph stays below 64 bytes at the counts used here: number 1999 takes 44. The count
    // must not be negative, since the cast would turn it into a huge size and reserve would throw.
    body.reserve(size_t(count) * 64);
    for (int i = 0; i < count; ++i) {
        // Each end equals the next begin, with no gap or overlap: paragraph 3 runs from 300ms to
        // 400ms and paragraph 4 starts at 400ms.
        body += "<p begin=\"" + std::to_string(i * 100) + "ms\" end=\"" + std::to_string(i * 100 + 100) + "ms\">p" +
                std::to_string(i) + "</p>";
    }
    return body + "</div></body>";
}

inline std::vector<TimedTextSample> SubtitleDocumentCorpus()
{
    // The multiplier makes the effective rate 24 * 1000 / 1001, about 23.976 frames a second.
    const std::string rates = "ttp:frameRate=\"24\" ttp:frameRateMultiplier=\"1000 1001\" ttp:tickRate=\"1000\" "
                              "tts:extent=\"1920px 1080px\"";
    // The region stays inside the 1920 by 1080 root: it spans 160 to 1760 across and 864 to 972
    // down.
    const std::string layout = "<layout><region xml:id=\"r\" tts:origin=\"160px 864px\" tts:extent=\"1600px 108px\"/>"
                               "</layout>\n";
    std::vector<TimedTextSample> samples;
    samples.push_back({"cff-text", CffDocument(true, rates, "<styling><style xml:id=\"s\" tts:fontSize=\"54px\"/></styling>" + layout,
                                               "<body region=\"r\" style=\"s\"><div><p begin=\"00:00:01:00\" "
                                               "end=\"00:00:03:00\">Hello<br/>wonderful world</p></div></body>")});
    samples.push_back({"cff-image",
                       CffDocument(false, rates,
                                   "<layout><region xml:id=\"r\" tts:origin=\"0px 0px\" tts:extent=\"1920px 1080px\"/>"
                                   "</layout>\n",
                                   "<body region=\"r\"><div begin=\"1s\" end=\"2s\" smpte:backgroundImage=\"urn:dece:container:subtitleimageindex:1.png\"/>"
                                   "<div begin=\"2s\" end=\"3s\" smpte:backgroundImage=\"urn:dece:container:subtitleimageindex:2.png\"/></body>")});
    // Still well-formed XML, so parsing gets as far as the values. Style "a" refers to "b" before
    // it is declared, region "zz" is declared nowhere, and 4294967295 is the largest 32-bit value,
    // so adding an extent to it no longer fits. The space after \x80 ends the escape; a hex digit
    // there would be read as part of it.
    samples.push_back({"rules",
                       CffDocument(true,
                                   "ttp:frameRate=\"0\" ttp:frameRateMultiplier=\"0 0\" tts:extent=\"0px 0px\" "
                                   "tts:origin=\"-1px 2c\" ttp:clockMode=\"utc\" cff:progressivelyDecodable=\"true\" "
                                   "cff:forcedDisplayMode=\"true\"",
                                   "<smpte:information origin=\"x\">text</smpte:information><styling>"
                                   "<style xml:id=\"a\" style=\"b\" tts:textOutline=\"red 1px 2px\"/>"
                                   "<style xml:id=\"b\" tts:fontSize=\"2c 3em\"/></styling><layout>"
                                   "<region xml:id=\"r\" tts:extent=\"0px 0px\" tts:opacity=\"0\"/>"
                                   "<region xml:id=\"q\" tts:origin=\"4294967295px 1px\" tts:extent=\"100% 100%\"/>"
                                   "</layout>\n",
                                   "<body region=\"q\"><smpte:data/><div region=\"r\"><p begin=\"5t\" end=\"1:2:3:99\">"
                                   "\xF0\x9F\x98\x80 x</p><p dur=\"indefinite\" region=\"zz\">y</p>"
                                   "</div></body>")});
    // 2000 paragraphs of 100ms cover 200 seconds.
    samples.push_back({"many-paragraphs", CffDocument(true, rates, layout, ManyParagraphs(2000))});
    return samples;
}

inline std::string SubtitleDescription(const std::string& profile, const std::string& tracks)
{
    // The profile argument is a whole element with its newline, not a bare name; an empty string
    // leaves the element out.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MetadataSubtitleAnalyzer>\n" + profile + "<TrackMetadata>\n" +
           tracks + "</TrackMetadata>\n</MetadataSubtitleAnalyzer>\n";
}

inline std::vector<TimedTextSample> SubtitleDescriptionCorpus()
{
    std::vector<TimedTextSample> samples;
    samples.push_back({"description", SubtitleDescription(
                                          "<MediaProfile>ANY</MediaProfile>\n",
                                          "<Track><FileName>doc.ttml</FileName><Format>Text</Format><TickRate>1000"
                                          "</TickRate><VideoTimescale>24000</VideoTimescale><VideoNumUnitsInTick>1001"
                                          "</VideoNumUnitsInTick></Track>\n<Track><FileName>img.ttml</FileName>"
                                          "<Format>Image</Format><Image><RootName>image.png</RootName><NumDigits>12"
                                          "</NumDigits></Image></Track>\n")});
    // The tags balance, so only the content is odd: no MediaProfile, an Image outside a Track, and
    // a digit count that fits an unsigned 32-bit integer but not a signed one.
    samples.push_back({"malformed-description",
                       SubtitleDescription("", "<Track><FileName>../x</FileName></Track><Image><RootName>../x.png"
                                               "</RootName><NumDigits>4000000000</NumDigits></Image>"
                                               "<Track><Format>image</Format><VideoWidth>-1</VideoWidth></Track>")});
    return samples;
}

}  // namespace test
