/*
 * Checks how an 'stsd' reads its sample entries and judges them. Pass 1 compares entry_count with
 * the entries found and stops reading at a fixed limit; pass 2 looks up the handler of the
 * enclosing media box and checks that the entry types suit it. The tests build a movie around the
 * 'stsd', since both the handler and the expected parent come from the boxes above it.
 * OwnFindingsOf then narrows the findings to one source, so that each test sees just the rules it
 * is about.
 */
#include "boxes/SampleDescriptionBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/TrackFixture.h"

namespace {

// The lookup of the handler depends on this nesting: the 'hdlr' is a child of the 'mdia' on this
// path.
const char* const STSD_PATH = "moov.trak.mdia.minf.stbl.stsd";

// A sample entry of the given type with some payload; its content is the
// entry's own business, not the sample description's. A subtitle entry holds
// three strings, here empty, where other entries hold fixed fields.
test::ByteWriter& WriteEntry(test::ByteWriter& w, const std::string& type)
{
    // The writer is returned so that calls can be nested: WriteEntry(WriteEntry(w.U32(1), "avc1"),
    // "avc1") writes the count and then two entries.
    if (type == "stpp")
        return w.Box(type.c_str(), [&] { w.Zeros(6).U16(1).Zeros(3); });
    return w.Box(type.c_str(), [&] { w.Zeros(6).U16(1).Zeros(20); });
}

std::vector<std::string> OwnFindingsOf(const Box* box, const std::string& source)
{
    // Findings begin with source, dot and number, as in "stsd.7@". Including the dot in the
    // comparison keeps a source from matching a longer one that starts with the same letters.
    std::vector<std::string> out;
    for (const std::string& f : test::OwnFindings(box))
        if (f.compare(0, source.size() + 1, source + ".") == 0)
            out.push_back(f);
    return out;
}

TEST(SampleDescriptionBox, EntryCountAgainstTheEntries)
{
    // clang-format off
    struct Case {
        const char* name;
        unsigned version;
        std::function<void(test::ByteWriter&)> payload;  // after version and flags
        const char* entryCount;                          // the property's text; null when not read
        // Entries are read up to the end of the box whatever the count says: a count of 1 with two
        // entries gives two children, and a count of all ones gives just the one that is there.
        size_t children;
        // Offsets are counted from the start of the 'stsd': 0 is the box itself, and 12 is where
        // entry_count should begin.
        std::vector<test::Expected> expected;
    } const cases[] = {
        {"one entry", 0, [](test::ByteWriter& w) { WriteEntry(w.U32(1), "avc1"); }, "1", 1, {}},
        {"one entry short", 0, [](test::ByteWriter& w) { WriteEntry(w.U32(2), "avc1"); }, "2", 1,
         {{0, "stsd.4: Found 1 contained boxes"}}},
        {"one entry too many", 0, [](test::ByteWriter& w) { WriteEntry(WriteEntry(w.U32(1), "avc1"), "avc1"); },
         "1", 2, {{0, "stsd.4: Found 2 contained boxes"}}},
        {"count of all ones", 0, [](test::ByteWriter& w) { WriteEntry(w.U32(0xFFFFFFFF), "avc1"); }, "4294967295", 1,
         {{0, "stsd.4: Found 1 contained boxes"}}},
        {"no room for the count", 0, [](test::ByteWriter& w) { w.U16(0); }, nullptr, 0,
         {{12, "BOX .4: [stsd] box ends before its entry_count field"}}},
        {"version 1", 1, [](test::ByteWriter& w) { WriteEntry(w.U32(1), "avc1"); }, "1", 1,
         {{0, "BOX .5: [stsd] box version is 1, expected 0"}}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = test::ParseSampleTable(
            "stsd", [&](test::ByteWriter& w) { w.FullBox("stsd", c.version, 0, [&] { c.payload(w); }); });
        ASSERT_TRUE(file->Pass1());
        auto* stsd = dynamic_cast<SampleDescriptionBox*>(file->Path(STSD_PATH));
        ASSERT_NE(stsd, nullptr);
        // Pass 2 adds the handler check, which is not what this test looks at.
        std::vector<std::string> ownFindings;
        // Both codes belong to the handler check. The '@' is part of the comparison so that only
        // exactly these two numbers are dropped.
        for (const std::string& f : test::OwnFindings(stsd))
            if (f.compare(0, 7, "stsd.7@") != 0 && f.compare(0, 7, "stsd.2@") != 0)
                ownFindings.push_back(f);
        EXPECT_EQ(ownFindings, test::InBox(stsd, c.expected));
        if (c.entryCount) {
            EXPECT_EQ(stsd->Find("entry_count").StringValue(), c.entryCount);
            EXPECT_EQ(std::to_string(stsd->m_EntryCount), c.entryCount);
        } else {
            EXPECT_EQ(stsd->Find("entry_count").Type(), Property::BAD);
        }
        ASSERT_EQ(stsd->Children().size(), c.children);
        for (Parsable* entry : stsd->Children())
            EXPECT_EQ(dynamic_cast<Box*>(entry)->Type(), Box::StringToBoxType("avc1"));
        // A wrong count is the business of the 'stsd' alone; the sample table above it must stay
        // without findings.
        EXPECT_EQ(test::OwnFindings(file->Path("moov.trak.mdia.minf.stbl")), std::vector<std::string>());
    }
}

// Sample entries stay in memory with the movie's tree, each a few kilobytes
// with its properties and children. Past a limit far above what any track
// holds, the rest are not read: one finding says so, and the file goes on
// after the sample description.
TEST(SampleDescriptionBox, EntriesPastTheLimitAreNotRead)
{
    const size_t limit = SampleDescriptionBox::MAX_ENTRIES_IN_MEMORY;
    uint64_t firstNotRead = 0;
    auto file = test::ParseSampleTable("stsd", [&](test::ByteWriter& w) {
        w.FullBox("stsd", 0, 0, [&] {
            // The count agrees with what is written, so the limit is the only reason for entries
            // to be absent.
            w.U32(uint32_t(limit + 2));
            for (size_t i = 0; i < limit + 2; ++i) {
                // Before entry number limit, counted from 0, is written, the writer's size is the
                // offset at which that entry will start. The finding must point there.
                if (i == limit)
                    firstNotRead = w.Size();
                WriteEntry(w, "avc1");
            }
        });
    });
    ASSERT_TRUE(file->Pass1());
    auto* stsd = dynamic_cast<SampleDescriptionBox*>(file->Path(STSD_PATH));
    ASSERT_NE(stsd, nullptr);
    EXPECT_EQ(stsd->Children().size(), limit);
    // The count is kept as the file states it, two more than the children in memory.
    EXPECT_EQ(stsd->m_EntryCount, limit + 2);
    EXPECT_EQ(OwnFindingsOf(stsd, "FILE"),
              std::vector<std::string>{test::At(firstNotRead, "FILE.5: [stsd] box holds more than " +
                                                                  std::to_string(limit) +
                                                                  " sample entries; the rest are not read")});
    // The entries not read are not counted as missing.
    EXPECT_EQ(OwnFindingsOf(stsd, "stsd"),
              std::vector<std::string>{test::At(stsd->ByteOffset(), "stsd.7: expected 1 video boxes; found " +
                                                                         std::to_string(limit) +
                                                                         " video, 0 sound, 0 subtitle, 0 metadata "
                                                                         "sample entry boxes")});
    // The tables after it are read as usual.
    EXPECT_EQ(test::OwnFindings(file->Path("moov.trak.mdia.minf.stbl")), std::vector<std::string>());
    // Finding a later box in the sample table shows that the reader jumped to the end of the
    // 'stsd' and did not go on from the first entry left unread.
    EXPECT_NE(file->Path("moov.trak.mdia.minf.stbl.stco"), nullptr);
}

TEST(SampleDescriptionBox, EntriesMustSuitTheHandler)
{
    // clang-format off
    struct Case {
        const char* handler;
        // Types are sorted into kinds before counting. Here 'hev1' counts as video and 'hvc1' does
        // not. The made-up 'wxyz' is ignored beside a video entry, but for a 'subt' handler it
        // passes alone and is reported beside an 'stpp', although the text still says 1 subtitle.
        std::vector<std::string> entries;
        // Video and sound need exactly one entry of their own kind and none of another known kind.
        // The handler's own kind is named first, so the order of the counts changes from one
        // handler to the next. A 'meta' track without entries is reported too, while a 'hint'
        // handler has no rule and takes any mixture.
        const char* expected;  // the 'stsd' 7 detail, or null
    } const cases[] = {
        {"vide", {"avc1"}, nullptr},
        {"vide", {"avc3"}, nullptr},
        {"vide", {"encv"}, nullptr},
        {"vide", {"hev1"}, nullptr},
        {"vide", {"avc1", "wxyz"}, nullptr},
        {"vide", {"hvc1"}, "expected 1 video boxes; found 0 video, 0 sound, 0 subtitle, 0 metadata sample entry boxes"},
        {"vide", {"avc1", "avc1"}, "expected 1 video boxes; found 2 video, 0 sound, 0 subtitle, 0 metadata sample entry boxes"},
        {"vide", {"avc1", "mp4a"}, "expected 1 video boxes; found 1 video, 1 sound, 0 subtitle, 0 metadata sample entry boxes"},
        {"vide", {"avc1", "stpp"}, "expected 1 video boxes; found 1 video, 0 sound, 1 subtitle, 0 metadata sample entry boxes"},
        {"soun", {"mp4a"}, nullptr},
        {"soun", {"ac-3"}, nullptr},
        {"soun", {"ec-3"}, nullptr},
        {"soun", {"enca"}, nullptr},
        {"soun", {"mlpa"}, nullptr},
        {"soun", {"dtsc"}, nullptr},
        {"soun", {"dtse"}, nullptr},
        {"soun", {"dtsh"}, nullptr},
        {"soun", {"dtsl"}, nullptr},
        {"soun", {}, "expected 1 sound boxes; found 0 sound, 0 video, 0 subtitle, 0 metadata sample entry boxes"},
        {"soun", {"enca", "stpp"}, "expected 1 sound boxes; found 1 sound, 0 video, 1 subtitle, 0 metadata sample entry boxes"},
        {"soun", {"mp4a", "encv"}, "expected 1 sound boxes; found 1 sound, 1 video, 0 subtitle, 0 metadata sample entry boxes"},
        {"subt", {"stpp"}, nullptr},
        {"subt", {"wxyz"}, nullptr},
        {"subt", {"stpp", "wxyz"}, "expected 1 subtitle boxes; found 1 subtitle, 0 sound, 0 video, 0 metadata sample entry boxes"},
        {"subt", {"stpp", "mp4a"}, "expected 1 subtitle boxes; found 1 subtitle, 1 sound, 0 video, 0 metadata sample entry boxes"},
        {"subt", {"avc1"}, "expected 1 subtitle boxes; found 0 subtitle, 0 sound, 1 video, 0 metadata sample entry boxes"},
        {"meta", {}, "expected 1 metadata boxes; found 0 metadata, found 0 video, 0 sound, 0 subtitle sample entry boxes"},
        {"meta", {"avc1", "mp4a", "stpp"}, "expected 1 metadata boxes; found 0 metadata, found 1 video, 1 sound, 1 subtitle sample entry boxes"},
        {"hint", {"avc1", "mp4a"}, nullptr},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Gives a label such as "vide: avc1 mp4a", as these cases have no name.
        std::string trace = std::string(c.handler) + ":";
        for (const std::string& e : c.entries)
            trace += " " + e;
        SCOPED_TRACE(trace);
        test::ByteWriter w;
        test::TrackParts track;
        track.handler = c.handler;
        // This runs inside WriteMovieWithTrack, at the point where the sample table is being
        // written, so it has to use the same writer that is passed there.
        track.stbl = [&] {
            w.FullBox("stsd", 0, 0, [&] {
                w.U32(uint32_t(c.entries.size()));
                for (const std::string& e : c.entries)
                    WriteEntry(w, e);
            });
        };
        test::WriteMovieWithTrack(w, track);
        // Pass 2 is held back by the false, so that the findings can be compared before and after
        // it.
        test::ParsedFile file(w, FILE_KIND_UVU, false);
        ASSERT_TRUE(file.Pass1());
        auto* stsd = dynamic_cast<SampleDescriptionBox*>(file.Path(STSD_PATH));
        ASSERT_NE(stsd, nullptr);
        // The handler can already be found after pass 1, although the entries are not judged by it
        // yet.
        EXPECT_EQ(stsd->FindHdlrType(), Box::StringToBoxType(c.handler));
        // The count always equals the number of entries, so nothing else from the 'stsd' can mix
        // with the result of pass 2.
        EXPECT_EQ(OwnFindingsOf(stsd, "stsd"), std::vector<std::string>());

        testing::internal::CaptureStdout();
        EXPECT_TRUE(file.Analyzer().ParsePass2());
        testing::internal::GetCapturedStdout();
        std::vector<std::string> expected;
        if (c.expected)
            expected.push_back(test::At(stsd->ByteOffset(), std::string("stsd.7: ") + c.expected));
        EXPECT_EQ(OwnFindingsOf(stsd, "stsd"), expected);
    }
}

TEST(SampleDescriptionBox, WithoutAHandlerTheEntriesCannotBeJudged)
{
    // Three ways to have no handler: the box is absent, its type is 0, or there is no 'mdia' to
    // search. They must lead to the same finding.
    const std::function<void(test::ByteWriter&)> layouts[] = {
        // No handler box in the media box.
        [](test::ByteWriter& w) {
            w.Box("moov", [&] {
                w.Box("trak", [&] {
                    w.Box("mdia", [&] {
                        w.Box("minf", [&] {
                            w.Box("stbl", [&] { w.FullBox("stsd", 0, 0, [&] { WriteEntry(w.U32(1), "avc1"); }); });
                        });
                    });
                });
            });
        },
        // A handler box whose type is 0: it prints as "XXXX" but names no handler.
        [](test::ByteWriter& w) {
            w.Box("moov", [&] {
                w.Box("trak", [&] {
                    w.Box("mdia", [&] {
                        // The second word is the handler type; the one before it and the 12 bytes
                        // after it are filler fields, followed by the name.
                        w.FullBox("hdlr", 0, 0, [&] { w.U32(0).U32(0).Zeros(12).StrZ("Track"); });
                        w.Box("minf", [&] {
                            w.Box("stbl", [&] { w.FullBox("stsd", 0, 0, [&] { WriteEntry(w.U32(1), "avc1"); }); });
                        });
                    });
                });
            });
        },
        // No media box above the sample table.
        [](test::ByteWriter& w) {
            w.Box("moov", [&] {
                w.Box("trak", [&] {
                    w.Box("minf", [&] {
                        w.Box("stbl", [&] { w.FullBox("stsd", 0, 0, [&] { WriteEntry(w.U32(1), "avc1"); }); });
                    });
                });
            });
        },
    };
    for (const auto& layout : layouts) {
        test::ByteWriter w;
        layout(w);
        test::ParsedFile file(w);
        ASSERT_TRUE(file.Pass2());
        const SampleDescriptionBox* stsd = nullptr;
        // Only the third layout lacks the 'mdia' level, so one of the two paths fits each file,
        // and the first match is kept.
        for (const char* path : {STSD_PATH, "moov.trak.minf.stbl.stsd"})
            if (!stsd)
                stsd = dynamic_cast<SampleDescriptionBox*>(file.Path(path));
        ASSERT_NE(stsd, nullptr);
        // 0 stands for no handler, which is why a handler box of type 0 cannot be told from a
        // missing one.
        EXPECT_EQ(stsd->FindHdlrType(), 0u);
        EXPECT_EQ(OwnFindingsOf(stsd, "stsd"),
                  test::AtAll(stsd->ByteOffset(), {"stsd.2: no [hdr] box found in containing [mdia] box]"}));
    }
}

TEST(SampleDescriptionBox, ExpectsASampleTableParent)
{
    test::ByteWriter w;
    // A count of 0 without entries is consistent, so the count rule has nothing to report.
    w.Box("moov", [&] { w.FullBox("stsd", 0, 0, [&] { w.U32(0); }); });
    test::ParsedFile file(w);
    Box* stsd = file.Path("moov.stsd");
    ASSERT_NE(stsd, nullptr);
    // Limited to FILE because this 'stsd' has no media box above it either, and the handler rule
    // is not the subject here.
    EXPECT_EQ(OwnFindingsOf(stsd, "FILE"),
              test::InBox(stsd, {{0, "FILE.10: [stsd] box expects [stbl] as parent, found [moov]"}}));
}

}  // namespace
