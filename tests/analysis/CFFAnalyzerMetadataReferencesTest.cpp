// The tracks of a container against what its required metadata says of
// them, from end to end through the verifier: missing tracks, media types,
// track counts and the English text subtitle rule.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "analysis/CFFAnalyzer.h"
#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "support/ByteWriter.h"
#include "support/MetadataSchemas.h"
#include "support/MetadataWriter.h"
#include "support/ParsedFile.h"
#include "support/RequiredMetadataDocument.h"
#include "support/TempDir.h"
#include "support/TrackWriter.h"
#include "support/VerifierOutput.h"

namespace {

using test::MetadataTrackElement;

// A subtitle track of the metadata with its format and types.
std::string SubtitleElement(unsigned trackId, const std::string& language, const std::string& format,
                            const std::vector<std::string>& types)
{
    std::string text = "<Track><Subtitle><Format>" + format + "</Format>";
    // Each type becomes a Type element of its own, in the order given, and an empty list writes
    // none. Nothing is escaped, so the arguments must already be valid XML text.
    for (const std::string& type : types)
        text += "<Type>" + type + "</Type>";
    return text + "<Language>" + language + "</Language></Subtitle><TrackReference>" + std::to_string(trackId) +
           "</TrackReference></Track>";
}

// A file type box and a movie of the given tracks whose 'meta' carries the
// required metadata with the given Track elements.
std::vector<uint8_t> Container(const std::vector<test::TrackFields>& tracks, const std::string& metadataTracks)
{
    test::ByteWriter w;
    w.Box("ftyp", [&] {
        w.FourCC("ccff").U32(210);
        // The list leaves out "cfd4", the brand with which the streaming test below turns on the
        // STRE checks.
        for (const char* brand : {"ccff", "iso6", "cfd1"})
            w.FourCC(brand);
    });
    // The document is built before the movie is written because the callback below captures it by
    // reference.
    const std::string document = test::RequiredMetadata("", metadataTracks);
    test::WriteMovie(w, tracks, [&] { test::WriteMetadataBox(w, test::MetadataBoxFields::Required(document)); });
    return w.Vector();
}

// The findings of the rules under test, as "code: detail".
std::vector<std::string> ReferenceFindings(const test::VerifierOutput& out)
{
    // The outer loop walks the findings, so the result keeps the order of the report and the
    // expected lists in the cases depend on that order. The four codes differ, so a finding is
    // taken once at most.
    std::vector<std::string> found;
    for (const test::ReportFinding& f : out.findings)
        for (const char* code : {"FILE.36", "FILE.41", "FILE.42", "FILE.50"})
            if (f.code == code)
                found.push_back(f.code + ": " + f.detail);
    return found;
}

// Each case is a full run of the verifier on its own container. In "reference to a missing track"
// the metadata has Video elements for tracks 1 and 5 and the container has only track 1: reference
// 5 finds no track, which is FILE.36, and two video references stand against one video track,
// which is FILE.42.
TEST(CFFAnalyzerMetadataReferencesTest, TracksAgainstTheRequiredMetadata)
{
    const std::string video = MetadataTrackElement("Video", 1, "primary", "en");
    const std::string audio = MetadataTrackElement("Audio", 2, "primary", "en");
    // One wrong element can break several rules: declaring sound track 2 as Video gives FILE.50
    // for the type, then FILE.42 for video (2 against 1) and again for audio (0 against 1). The
    // subtitle rows fix the edges of FILE.41: "en-US" counts as English and "eng" does not, a Text
    // track in English satisfies the rule, and a forced image track does not call for one.
    const struct {
        const char* name;
        std::vector<test::TrackFields> tracks;
        std::string metadata;
        std::vector<std::string> findings;
    } cases[] = {
        {"as described", {test::VideoTrack(1), test::SoundTrack(2)}, video + audio, {}},
        {"reference to a missing track", {test::VideoTrack(1)}, video + MetadataTrackElement("Video", 5, "primary", "en"),
         {"FILE.36: TrackReference in metadata: 5",
          "FILE.42: <TrackMetadata><Track><Video> references in metadata=2, number of container videotracks = 1"}},
        {"sound track declared video", {test::VideoTrack(1), test::SoundTrack(2)},
         video + MetadataTrackElement("Video", 2, "primary", "en"),
         {"FILE.50: Track 2 has handler_type= \"soun\", found media_type = \"Video\" in metadata",
          "FILE.42: <TrackMetadata><Track><Video> references in metadata=2, number of container videotracks = 1",
          "FILE.42: <TrackMetadata><Track><Audio> references in metadata=0, number of container audio tracks = 1"}},
        {"a track the metadata leaves out", {test::VideoTrack(1), test::SoundTrack(2), test::SubtitleTrack(3)},
         video + audio,
         {"FILE.42: <TrackMetadata><Track><Subtitle> references in metadata=0, number of container subtitle tracks = 1"}},
        {"English image subtitles only", {test::VideoTrack(1), test::SoundTrack(2), test::SubtitleTrack(3)},
         video + audio + SubtitleElement(3, "en-US", "Image", {"SDH"}),
         {"FILE.41: track 3 is an \"English\" language subtitle track Format=\"Image\""}},
        {"English text subtitles beside them",
         {test::VideoTrack(1), test::SoundTrack(2), test::SubtitleTrack(3), test::SubtitleTrack(4)},
         video + audio + SubtitleElement(3, "en-US", "Image", {"SDH"}) + SubtitleElement(4, "en", "Text", {"normal"}),
         {}},
        {"English forced image subtitles", {test::VideoTrack(1), test::SoundTrack(2), test::SubtitleTrack(3)},
         video + audio + SubtitleElement(3, "en", "Image", {"forced"}), {}},
        {"three-letter English is not English", {test::VideoTrack(1), test::SoundTrack(2), test::SubtitleTrack(3)},
         video + audio + SubtitleElement(3, "eng", "Image", {"normal"}), {}},
    };
    test::TempDir dir;
    test::TempDir schemas;
    test::WriteMetadataSchemas(schemas.Path());
    // The counter gives each case its own input and output directory, such as refs0.uvu and
    // out-refs0.uvu, so a case cannot read the report of the one before.
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "refs" + std::to_string(n++) + ".uvu";
        const std::string input = dir.Write(name, Container(c.tracks, c.metadata));
        const test::VerifierOutput out = test::RunVerifierOn(input, dir.File("out-" + name), {"-m", schemas.Path()});
        // Findings do not change the exit status, so 0 is expected of the faulty containers too. A
        // failed assertion here leaves the test and skips the remaining cases.
        ASSERT_EQ(out.run.status, 0) << c.name << out.run.out << out.run.err;
        EXPECT_EQ(ReferenceFindings(out), c.findings) << c.name;
    }
}

}  // namespace

namespace {

// The checks of a streaming file against a presentation description's
// expectations, and the forced subtitle rule, on a parsed movie with the
// registry filled in as the metadata and the presentation would have.
struct StreamingCase {
    const char* name;
    // True adds "cfd4" to the compatible brands in the registry; without it none of the checks
    // below may report.
    bool streaming;
    // Expected width by track id. The video track that the test writes is 640 wide, so 640 agrees
    // and 720 is a finding.
    std::map<uint32_t, uint32_t> widths;
    bool videoEncrypted;
    // The key in its stored form: upper-case byte pairs with a space after each, the last one
    // included.
    std::string videoKid;
    // Expected key by track id. An entry with an empty string means that the presentation names no
    // key for the track and gives STRE.32; a map without the track gives nothing.
    std::map<uint32_t, std::string> expectedKids;
    std::string adaptationSetKid;
    std::vector<std::string> findings;
};

// The details begin with their code, and the comparison is anchored at position 0, so "STRE" takes
// STRE.23 and STRE.36 but not a detail that has the word further in.
std::vector<std::string> FindingsFrom(const test::ParsedFile& file, const std::string& source)
{
    std::vector<std::string> found;
    for (const std::string& d : file.Details())
        if (d.compare(0, source.size(), source) == 0)
            found.push_back(d);
    return found;
}

TEST(CFFAnalyzerMetadataReferencesTest, StreamingFilesAgainstThePresentation)
{
    const std::string kid = "0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 ";
    // The same sixteen bytes as above without spaces and in lower case, the form in which STRE.33
    // prints both keys. That check ignores case, so the upper-case form matches as well.
    const std::string compact = "0a0b0c0d0e0f10111213141516171819";
    // The first row has a wrong width (720 against 640) and a foreign adaptation set key, yet
    // expects nothing: it shows that the brand governs all of these checks.
    const StreamingCase cases[] = {
        {"not streaming", false, {{1, 720}}, true, kid, {}, "x", {}},
        {"width as expected", true, {{1, 640}}, false, "", {}, "", {}},
        {"width not as expected", true, {{1, 720}}, false, "", {}, "",
         {"STRE.23: Track 1 has width=640.000000, found width=720 in metadata"}},
        {"no descriptor for the key", true, {}, true, kid, {{1, ""}}, "",
         {"STRE.32: track=1: expecting MPD to contain Content Protection Descriptor with form '<ContentProtection "
          "schemeIdUri=\"urn:mpeg:dash:mp4protection:2011\" value=\"cenc\" cenc:default_KID=\"<KID>\"/>'"}},
        {"key in upper case", true, {}, true, kid, {{1, "0A0B0C0D0E0F10111213141516171819"}}, "", {}},
        {"other key", true, {}, true, kid, {{1, "FF0B0C0D0E0F10111213141516171819"}}, "",
         {"STRE.33: track=1 KID='" + compact + "', MPD KID='ff0b0c0d0e0f10111213141516171819'"}},
        // The adaptation set's key is compared with the track's as stored.
        {"adaptation set key as stored", true, {}, true, kid, {{1, compact}}, kid, {}},
        {"adaptation set key compacted", true, {}, true, kid, {{1, compact}}, compact,
         {"STRE.36: track=1 [tenc].default_KID='" + kid + "', last found [tenc].default_KID in same Adaptation Set='" +
          compact + "'"}},
    };
    for (const StreamingCase& c : cases) {
        test::ByteWriter w;
        test::WriteMovie(w, {test::VideoTrack(1), test::SoundTrack(2)});
        // The movie is parsed first and the registry filled in afterwards, so that the values of
        // the case are the ones in force when the check runs.
        test::ParsedFile file(w);
        FileProperties& registry = FileProperties::GlobalFileProperties();
        registry.m_MetadataTrackIds = {1, 2};
        if (c.streaming)
            registry.m_CompatibleBrands.push_back("cfd4");
        registry.m_ExpectedTrackWidths = c.widths;
        registry.m_VideoTrackEncrypted = c.videoEncrypted;
        registry.m_VideoKID = c.videoKid;
        registry.m_ExpectedTrackKIDs = c.expectedKids;
        registry.m_AdaptationSetKID = c.adaptationSetKid;
        file.Analyzer().ValidateMetadataTrackReferences();
        // The same call also applies the track reference rules, so only the STRE findings are
        // compared.
        EXPECT_EQ(FindingsFrom(file, "STRE"), c.findings) << c.name;
        // Both are emptied here so that no key of this case is in the registry while the movie of
        // the next one is parsed.
        registry.m_ExpectedTrackKIDs.clear();
        registry.m_AdaptationSetKID.clear();
    }
    // The registry is shared by the whole process. The loop uses EXPECT and not ASSERT, so this
    // line is reached even when a case fails.
    FileProperties::GlobalFileProperties().Reset();
}

TEST(CFFAnalyzerMetadataReferencesTest, ForcedSubtitlesAgainstTheirDocuments)
{
    const struct {
        const char* name;
        bool analyzeSubtitles;
        std::vector<std::string> types;
        // Whether the documents of a track have forced elements, by track id. A missing entry
        // agrees with metadata that does not say "forced", as in the row "neither".
        std::map<uint32_t, bool> documentsForced;
        std::vector<std::string> findings;
    } cases[] = {
        {"forced on both sides", true, {"forced"}, {{3, true}}, {}},
        {"neither", true, {"normal"}, {}, {}},
        {"metadata forced, documents not", true, {"forced"}, {{3, false}},
         {"SUBT.96: track 3 metadata 'forced' type  found, subtitle doc does not have forced element(s)"}},
        {"documents forced, metadata not", true, {"normal"}, {{3, true}},
         {"SUBT.96: track 3 metadata 'forced' type not found, subtitle doc has forced element(s)"}},
        {"subtitles not validated", false, {"forced"}, {}, {}},
    };
    for (const auto& c : cases) {
        test::ByteWriter w;
        test::WriteMovie(w, {test::VideoTrack(1), test::SubtitleTrack(3)});
        test::ParsedFile file(w);
        FileProperties& registry = FileProperties::GlobalFileProperties();
        // The key 3 is the id of the subtitle track in the movie above. The types come from the
        // metadata side and the flags from the subtitle documents, and SUBT.96 reports a
        // disagreement in either direction.
        registry.m_MetadataSubtitleTypes[3] = c.types;
        registry.m_SubtitleForcedFlags = c.documentsForced;
        // With the option off no document has been looked at, so "forced" in the metadata has
        // nothing to be held against and must not be reported.
        file.Options().m_AnalyzeSubtitles = c.analyzeSubtitles;
        file.Analyzer().ValidateMetadataSubtitleReferences();
        EXPECT_EQ(FindingsFrom(file, "SUBT"), c.findings) << c.name;
    }
    FileProperties::GlobalFileProperties().Reset();
}

}  // namespace
