/*
 * Checks how 'hdlr' boxes are read, judged against their parent and entered in the shared
 * FileProperties registry. The first tests vary the raw fields of one track's handler and look at
 * the findings of both the handler and its media box; later ones turn to the parent, metadata
 * handlers, the registry and subtitle names. A ParsedFile runs the parse, which fills the
 * registry, so the registry is read only after it. ValidateSubtitleName is called separately, once
 * the subtitle types have been put in the registry.
 */
#include "boxes/HandlerReferenceBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "boxes/TrackBox.h"
#include "core/FileProperties.h"
#include "support/ParsedFile.h"
#include "support/TrackWriter.h"

namespace {

// Handler fields after the full-box header; the name as raw bytes.
struct HandlerFields {
    uint32_t preDefined = 0;
    const char* type = "vide";
    uint32_t reserved[3] = {0, 0, 0};
    // The length of 6 takes the literal's terminating NUL along. Assigning a plain "Video" instead
    // gives an unterminated name, which tests below rely on.
    std::string nameBytes = std::string("Video", 6);  // NUL included
};

// Appends nothing to the name, so a test can drop the NUL or put bytes after it and the box ends
// exactly where nameBytes ends.
void WriteHandlerBox(test::ByteWriter& w, const HandlerFields& f, unsigned version = 0)
{
    w.FullBox("hdlr", version, 0, [&] {
        w.U32(f.preDefined).FourCC(f.type).U32(f.reserved[0]).U32(f.reserved[1]).U32(f.reserved[2]);
        w.Str(f.nameBytes);
    });
}

// A movie with one track whose handler box is written from `f`.
test::ByteWriter TrackWithHandler(const HandlerFields& f, unsigned version = 0)
{
    test::ByteWriter w;
    w.Box("moov", [&] {
        test::WriteMovieHeader(w, 2);
        w.Box("trak", [&] {
            test::WriteTrackHeader(w, test::VideoTrack(1).tkhd);
            w.Box("mdia", [&] {
                test::WriteMediaHeader(w, test::MediaHeaderFields());
                WriteHandlerBox(w, f, version);
                // The media information is that of a video track whatever type `f` carries, so a
                // changed handler type alters the handler box alone.
                test::WriteMediaInformation(w, "vide");
            });
        });
    });
    return w;
}

// `track` is an index from 0, not a track ID. The result is null if there is no such track or its
// box is not a HandlerReferenceBox, so callers assert before using it.
const HandlerReferenceBox* HandlerOf(const test::ParsedFile& file, size_t track)
{
    Box* trak = test::TrackAt(file, track);
    return trak ? dynamic_cast<const HandlerReferenceBox*>(trak->FirstBoxInPath("mdia.hdlr")) : nullptr;
}

TEST(HandlerReferenceBox, ValidTrackHandler)
{
    test::ParsedFile file(TrackWithHandler(HandlerFields()));
    const HandlerReferenceBox* hdlr = HandlerOf(file, 0);
    ASSERT_NE(hdlr, nullptr);
    EXPECT_EQ(test::OwnFindings(hdlr), std::vector<std::string>());
    EXPECT_EQ(hdlr->Find("handler_type").StringValue(), "vide");
    EXPECT_EQ(hdlr->Find("name").StringValue(), "Video");
    EXPECT_EQ(hdlr->m_HandlerType, fourCC('v', 'i', 'd', 'e'));
    EXPECT_EQ(hdlr->m_Name, "Video");
    // The handler box has no field for a track ID; the 1 comes from the track header written by
    // VideoTrack(1).
    EXPECT_EQ(hdlr->m_TrackId, 1u);
}

TEST(HandlerReferenceBox, Rules)
{
    // Offsets from the box start: pre_defined ends at 16, handler_type at 20,
    // the reserved values at 24, 28 and 32, where the name begins.
    const struct {
        const char* name;
        std::function<void(HandlerFields&)> change;
        unsigned version;
        std::vector<std::pair<const char*, uint64_t>> codes;
        std::vector<std::string> details;
        std::string nameProperty;
        int unread;  // bytes the parse leaves before the box end, reported by the media box
    } cases[] = {
        {"pre_defined",
         [](HandlerFields& f) { f.preDefined = 0x10; },
         0,
         {{"hdlr.1", 16}},
         {"Expected 0, found 0x00000010"},
         "Video",
         0},
        {"handler type",
         [](HandlerFields& f) { f.type = "text"; },
         0,
         {{"hdlr.2", 20}},
         {"Found [text]; expected [soun]/[subt]/[vide] when parent is [mdia]"},
         "Video",
         0},
        {"metadata handler in a track",
         [](HandlerFields& f) { f.type = "cfmd"; },
         0,
         {{"hdlr.2", 20}},
         {"Found [cfmd]; expected [soun]/[subt]/[vide] when parent is [mdia]"},
         "Video",
         0},
        {"reserved values",
         [](HandlerFields& f) {
             // Index 1 stays 0 and must not be reported. The two other values each get a finding
             // of their own, placed at the end of the field: 24 for index 0 and 32 for index 2.
             f.reserved[0] = 7;
             f.reserved[2] = 0xFFFFFFFF;
         },
         0,
         {{"hdlr.3", 24}, {"hdlr.3", 32}},
         {"Found 7; expected 0 at index 0", "Found 4294967295; expected 0 at index 2"},
         "Video",
         0},
        {"two bytes after the name's NUL",
         [](HandlerFields& f) { f.nameBytes += std::string(2, '\0'); },
         0,
         {{"hdlr.5", 32}},
         {"2 extra bytes"},
         "Video",
         2},
        {"empty name", [](HandlerFields& f) { f.nameBytes = std::string(1, '\0'); }, 0, {}, {}, "", 0},
        {"name without NUL at the box end",
         [](HandlerFields& f) { f.nameBytes = "Required Metadata"; },
         0,
         {{"TERM.1", 32}},
         {""},
         "No NULL terminator found in string",
         17},
        {"no name at all",
         [](HandlerFields& f) { f.nameBytes.clear(); },
         0,
         {{"TERM.1", 32}},
         {""},
         "No NULL terminator found in string",
         0},
        {"version 1", [](HandlerFields&) {}, 1, {{"BOX .5", 0}}, {"[hdlr] box version is 1, expected 0"}, "Video", 0},
    };
    for (const auto& c : cases) {
        HandlerFields f;
        c.change(f);
        test::ParsedFile file(TrackWithHandler(f, c.version));
        const HandlerReferenceBox* hdlr = HandlerOf(file, 0);
        ASSERT_NE(hdlr, nullptr) << c.name;
        std::vector<std::string> expected;
        // `codes` and `details` run in parallel, so a case needs as many of one as of the other.
        // For a handler at byte 100, {"hdlr.2", 20} would give "hdlr.2@120:" followed by the
        // detail.
        for (size_t i = 0; i < c.codes.size(); ++i)
            expected.push_back(std::string(c.codes[i].first) + "@" +
                               std::to_string(hdlr->ByteOffset() + c.codes[i].second) + ":" + c.details[i]);
        EXPECT_EQ(test::OwnFindings(hdlr), expected) << c.name;
        EXPECT_EQ(hdlr->Find("name").StringValue(), c.nameProperty) << c.name;
        const Box* mdia = test::TrackAt(file, 0)->FirstChildOfType(fourCC('m', 'd', 'i', 'a'));
        std::vector<std::string> unread;
        // Unread bytes are reported by the media box, at the handler's start, and not among the
        // handler's own findings. Two bytes after the NUL count as 2, but a 17-character name
        // without a NUL counts as 17: none of an unterminated name is taken as read.
        if (c.unread)
            unread.push_back("BOX .4@" + std::to_string(hdlr->ByteOffset()) + ":[hdlr] box, found " +
                             std::to_string(c.unread) + " extra bytes");
        EXPECT_EQ(test::OwnFindings(mdia), unread) << c.name;
        // The track reads on after the handler box, whatever its name held.
        EXPECT_NE(mdia->FirstChildOfType(fourCC('m', 'i', 'n', 'f')), nullptr) << c.name;
    }
}

TEST(HandlerReferenceBox, NameIsNotSearchedBeyondTheBox)
{
    // No NUL in the name, but the next box's size field begins with zero bytes:
    // the name must not run into it.
    HandlerFields f;
    f.nameBytes = "Video";
    test::ParsedFile file(TrackWithHandler(f));
    const HandlerReferenceBox* hdlr = HandlerOf(file, 0);
    ASSERT_NE(hdlr, nullptr);
    EXPECT_EQ(test::OwnFindings(hdlr),
              (std::vector<std::string>{"TERM.1@" + std::to_string(hdlr->ByteOffset() + 32) + ":"}));
    // The message takes the place of the name in the member as well as in the property, so the
    // five characters that were there are not kept.
    EXPECT_EQ(hdlr->m_Name, "No NULL terminator found in string");
    // The media information box after it is read where it starts.
    EXPECT_NE(test::TrackAt(file, 0)->FirstBoxInPath("mdia.minf.dinf.dref.url "), nullptr);
}

TEST(HandlerReferenceBox, BoxTooShortForItsFields)
{
    test::ByteWriter w;
    w.Box("moov", [&] {
        test::WriteMovieHeader(w, 2);
        w.Box("trak", [&] {
            test::WriteTrackHeader(w, test::VideoTrack(1).tkhd);
            // The full-box header of 12 bytes, pre_defined and handler_type make 20 bytes. The
            // fixed fields need 32 before the name starts, hence the 12 bytes too few.
            w.Box("mdia", [&] { w.FullBox("hdlr", 0, 0, [&] { w.U32(0).FourCC("vide"); }); });
        });
    });
    test::ParsedFile file(w);
    const HandlerReferenceBox* hdlr = HandlerOf(file, 0);
    ASSERT_NE(hdlr, nullptr);
    EXPECT_EQ(test::OwnFindings(hdlr),
              (std::vector<std::string>{"BOX .4@" + std::to_string(hdlr->ByteOffset()) +
                                        ":[hdlr] box, found 12 too few bytes"}));
    // 'vide' was written, yet the member stays 0: a box too short for its fixed fields must not
    // leave a half-read type behind.
    EXPECT_EQ(hdlr->m_HandlerType, 0u);
}

TEST(HandlerReferenceBox, ParentMustBeMediaOrMetadata)
{
    test::ByteWriter w;
    w.Box("moov", [&] {
        test::WriteMovieHeader(w, 1);
        // Type and name are those of a valid track handler, so the wrong parent is the only thing
        // to report.
        test::WriteHandler(w, "vide", "Video");
    });
    test::ParsedFile file(w);
    const Box* hdlr = file.Path("moov.hdlr");
    ASSERT_NE(hdlr, nullptr);
    EXPECT_EQ(test::OwnFindings(hdlr),
              (std::vector<std::string>{"FILE.10@" + std::to_string(hdlr->ByteOffset()) +
                                        ":[hdlr] box expects [mdia] or [meta] as parent, found [moov]"}));
}

TEST(HandlerReferenceBox, MetadataHandlerNames)
{
    // 'meta' at the file level, in the movie, or elsewhere; the handler is
    // parsed as the child of the 'meta'.
    const struct {
        const char* name;
        const char* place;  // "file", "moov" or "trak"
        const char* type;
        const char* handlerName;
        std::vector<std::string> expected;  // "code@offset-from-hdlr:detail"
    } cases[] = {
        {"optional metadata at the file level", "file", "cfmd", "Optional Metadata", {}},
        {"required metadata in the movie", "moov", "cfmd", "Required Metadata", {}},
        {"optional name in the movie",
         "moov",
         "cfmd",
         "Optional Metadata",
         {"hdlr.6@32:expected \"Required Metadata\", found \"Optional Metadata\""}},
        {"required name at the file level",
         "file",
         "cfmd",
         "Required Metadata",
         {"hdlr.6@32:expected \"Optional Metadata\", found \"Required Metadata\""}},
        {"no name rule elsewhere", "trak", "cfmd", "Anything", {}},
        {"other type in a metadata box",
         "moov",
         "vide",
         "Required Metadata",
         {"hdlr.2@20:Found [vide]; expected [cfmd] when parent is [meta]"}},
    };
    for (const auto& c : cases) {
        test::ByteWriter w;
        // Start offsets of the nested boxes, outermost first and the handler last. Within 'moov'
        // they are 0, then 8 after its header, then 20 after the 12-byte full-box header of
        // 'meta'; at the file level they are 0 and 12.
        std::vector<uint64_t> starts;
        auto meta = [&] {
            starts.push_back(w.Size());
            w.FullBox("meta", 0, 0, [&] {
                starts.push_back(w.Size());
                test::WriteHandler(w, c.type, c.handlerName);
            });
        };
        if (std::string(c.place) == "file") {
            meta();
        } else {
            // Has to come before w.Box, which runs `meta` and with it the pushes for the inner
            // boxes; the other way round the outer box would end up last.
            starts.push_back(0);
            w.Box(c.place, meta);
        }
        test::BoxChain chain(w, starts);
        ASSERT_TRUE(chain.Parsed()) << c.name;
        const HandlerReferenceBox* hdlr = dynamic_cast<const HandlerReferenceBox*>(chain.Last());
        ASSERT_NE(hdlr, nullptr) << c.name;
        std::vector<std::string> expected;
        for (const std::string& e : c.expected) {
            const size_t at = e.find('@');
            const size_t colon = e.find(':');
            // Turns the offset between '@' and the first colon into one from the file start: with
            // the handler at byte 20, "hdlr.6@32:" becomes "hdlr.6@52:". Later colons belong to
            // the detail and are left alone.
            const uint64_t offset = hdlr->ByteOffset() + std::stoull(e.substr(at + 1, colon - at - 1));
            expected.push_back(e.substr(0, at + 1) + std::to_string(offset) + e.substr(colon));
        }
        EXPECT_EQ(test::OwnFindings(hdlr), expected) << c.name;
        if (!c.expected.empty()) {
            // A wrong metadata name is only a warning, while a handler type that does not suit the
            // parent is an error. The comparison with 0 tests that the code comes first in the
            // string.
            EXPECT_EQ(hdlr->Errors()[0].GetSeverity(),
                      c.expected[0].find("hdlr.6") == 0 ? SEVERITY_WARNING : SEVERITY_ERROR);
        }
    }
}

TEST(HandlerReferenceBox, Pass2FilesTheTrackTypesAndTheLastVideoTrack)
{
    test::ByteWriter w;
    // With two video tracks, the later one, ID 5 at index 2, must be the one left in the
    // registry's single video entry. The handler types are kept by track ID instead, so ID 1 stays
    // there beside it.
    test::WriteMovie(w, {test::VideoTrack(1), test::SoundTrack(2), test::VideoTrack(5), test::SubtitleTrack(9)});
    test::ParsedFile file(w);
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    EXPECT_EQ(registry.m_VideoTrackId, 5u);
    EXPECT_EQ(registry.m_VideoTrackBox, dynamic_cast<TrackBox*>(test::TrackAt(file, 2)));
    EXPECT_EQ(registry.m_HandlerTypes,
              (std::map<uint32_t, uint32_t>{{1, fourCC('v', 'i', 'd', 'e')},
                                            {2, fourCC('s', 'o', 'u', 'n')},
                                            {5, fourCC('v', 'i', 'd', 'e')},
                                            {9, fourCC('s', 'u', 'b', 't')}}));
    EXPECT_EQ(HandlerOf(file, 3)->m_TrackId, 9u);
}

TEST(HandlerReferenceBox, Pass2NeedsATrackHeader)
{
    test::ByteWriter w;
    w.Box("moov", [&] {
        test::WriteMovieHeader(w, 2);
        // Without a 'tkhd' the handler has no track ID to be entered under. The registry must then
        // stay empty instead of gaining an entry for a made-up ID.
        w.Box("trak", [&] { w.Box("mdia", [&] { test::WriteHandler(w, "vide", "Video"); }); });
    });
    test::ParsedFile file(w);
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    EXPECT_EQ(registry.m_VideoTrackBox, nullptr);
    EXPECT_TRUE(registry.m_HandlerTypes.empty());
}

TEST(HandlerReferenceBox, SubtitleNameAgainstTheRequiredMetadata)
{
    const struct {
        const char* name;
        const char* handlerName;
        // False leaves the registry without an entry for the track, which is not the same as an
        // entry with an empty list. Both must lead to the same finding about 0 types.
        bool setTypes;
        std::vector<std::string> types;
        std::vector<std::string> expected;
    } cases[] = {
        {"one matching type", "Normal", true, {"Normal"}, {}},
        {"one other type",
         "Normal",
         true,
         {"Forced"},
         {"hdlr.7:Required Metadata Subtitle Type: Forced, [hdlr] Name: Normal"}},
        {"two types, whatever the name",
         "Normal",
         true,
         {"Normal", "Forced"},
         {"hdlr.7:[hdlr] Name=Normal, Required Metadata has 2 Types defined"}},
        {"an empty list", "Normal", true, {}, {"hdlr.7:[hdlr] Name=Normal, Required Metadata has 0 Types defined"}},
        {"no entry for the track",
         "Normal",
         false,
         {},
         {"hdlr.7:[hdlr] Name=Normal, Required Metadata has 0 Types defined"}},
        {"comparison is exact",
         "normal",
         true,
         {"Normal"},
         {"hdlr.7:Required Metadata Subtitle Type: Normal, [hdlr] Name: normal"}},
    };
    for (const auto& c : cases) {
        test::TrackFields subtitle = test::SubtitleTrack(10000);
        subtitle.name = c.handlerName;
        test::ByteWriter w;
        test::WriteMovie(w, {subtitle});
        test::ParsedFile file(w);
        FileProperties& registry = FileProperties::GlobalFileProperties();
        // The list goes in under the subtitle track's ID, 10000, and must be there before the
        // check runs, since the check compares the handler's name with it.
        if (c.setTypes)
            registry.m_MetadataSubtitleTypes[10000] = c.types;
        // The check adds findings to the box, so it needs a pointer to non-const, which HandlerOf
        // does not give.
        HandlerReferenceBox* hdlr = const_cast<HandlerReferenceBox*>(HandlerOf(file, 0));
        ASSERT_NE(hdlr, nullptr);
        // True says that the check applied to this handler, not that the name passed: the cases
        // with a mismatch expect it too.
        EXPECT_TRUE(hdlr->ValidateSubtitleName()) << c.name;
        std::vector<std::string> expected;
        for (const std::string& e : c.expected) {
            const size_t colon = e.find(':');
            // hdlr.7 is reported at the start of the box, so the handler's own offset is used and
            // no field offset is added.
            expected.push_back(e.substr(0, colon) + "@" + std::to_string(hdlr->ByteOffset()) + e.substr(colon));
        }
        EXPECT_EQ(test::OwnFindings(hdlr), expected) << c.name;
        // A name mismatch never counts as more than a warning. For the matching name there are no
        // findings and the loop has nothing to test.
        for (const Error& e : hdlr->Errors())
            EXPECT_EQ(e.GetSeverity(), SEVERITY_WARNING);
        EXPECT_EQ(registry.m_MetadataSubtitleTypes.count(10000), 1u) << c.name;  // the look-up enters the track
    }
}

TEST(HandlerReferenceBox, SubtitleNameCheckOnlyForNamedSubtitleHandlers)
{
    test::TrackFields unnamed = test::SubtitleTrack(10000);
    // The two tracks are passed over for different reasons: the first has a name but is a video
    // track, the second is a subtitle track but its name is empty.
    unnamed.name = "";
    test::ByteWriter w;
    test::WriteMovie(w, {test::VideoTrack(1), unnamed});
    test::ParsedFile file(w);
    for (size_t track : {0u, 1u}) {
        HandlerReferenceBox* hdlr = const_cast<HandlerReferenceBox*>(HandlerOf(file, track));
        ASSERT_NE(hdlr, nullptr);
        EXPECT_FALSE(hdlr->ValidateSubtitleName());
        EXPECT_EQ(test::OwnFindings(hdlr), std::vector<std::string>());
    }
    // The look-up itself enters a track in this map, so an empty map shows that both handlers were
    // turned away before it.
    EXPECT_TRUE(FileProperties::GlobalFileProperties().m_MetadataSubtitleTypes.empty());
}

}  // namespace
