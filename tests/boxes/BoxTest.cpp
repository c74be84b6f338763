#include "boxes/Box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>

#include "boxes/BoxFactory.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "core/Property.h"
#include "support/BadContainers.h"
#include "support/ByteWriter.h"
#include "support/FileBoxes.h"
#include "support/FragmentWriter.h"
#include "support/ParsedFile.h"
#include "support/SampleContainer.h"
#include "support/TableBoxes.h"
#include "support/TrackWriter.h"
#include "support/Written.h"

namespace {

uint32_t Type(const char* t)
{
    return fourCC(t[0], t[1], t[2], t[3]);
}

class BoxTest : public testing::Test {
protected:
    void SetUp() override
    {
        FileProperties::GlobalFileProperties().Reset();
        Box::ResetLastParsedBox();
    }
    void TearDown() override { Box::ReleaseDiscardedBoxes(); }

    // Creates and parses the top-level box at the reader's position.
    std::unique_ptr<Box> ParseTop(BitReader& reader, bool* parsed = nullptr)
    {
        std::unique_ptr<Box> box = Box::Create(&reader, nullptr);
        if (box) {
            const bool ok = box->Parse();
            if (parsed)
                *parsed = ok;
        }
        return box;
    }

    static std::vector<std::string> Codes(const Parsable& item)
    {
        std::vector<std::string> codes;
        for (const Error& e : item.Errors())
            codes.push_back(e.SourceToStr() + "." + std::to_string(e.Id()) + "@" + std::to_string(e.FileOffset()) +
                            ":" + e.AdditionalInfo());
        return codes;
    }

    // The framework's own findings ('BOX '), leaving aside the rules of the
    // box classes that the fixtures happen to use.
    static std::vector<std::string> FrameworkCodes(const Parsable& item)
    {
        std::vector<std::string> codes;
        for (const std::string& code : Codes(item)) {
            if (code.compare(0, 4, "BOX ") == 0)
                codes.push_back(code);
        }
        return codes;
    }
};

TEST_F(BoxTest, HeaderFitsInExactlyEightBytes)
{
    test::ByteWriter w;
    w.Box("skip");
    BitReader reader(w.Data(), w.Size());
    bool parsed = false;
    auto box = ParseTop(reader, &parsed);
    ASSERT_TRUE(box);
    EXPECT_TRUE(parsed);
    EXPECT_EQ(box->Type(), Type("skip"));
    EXPECT_EQ(box->Size(), 8u);
    EXPECT_TRUE(box->IsUnknownType());
    EXPECT_EQ(box->Find("offset").IntValue(), 0u);
    EXPECT_EQ(box->Find("size").IntValue(), 8u);
    EXPECT_EQ(box->Find("type").StringValue(), "skip");
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_LastTopLevelBox, box.get());
    EXPECT_EQ(reader.BitPosition(), 64u);
}

TEST_F(BoxTest, HeadersThatDoNotFitGiveThePastTheEndMessage)
{
    struct Case {
        std::vector<uint8_t> bytes;
        const char* message;
    } const cases[] = {
        {{0, 0, 0, 8, 'f', 'r', 'e'},
         "Parse error: Box at file offset 0(0x0) has a length of 0(0x0),\n"
         "which would go past the end of the file!\n\n"},
        {{0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0, 0, 0},
         "Parse error: Box at file offset 0(0x0) has a length of 1(0x1),\n"
         "which would go past the end of the file!\n\n"},
    };
    for (const auto& c : cases) {
        BitReader reader(c.bytes.data(), c.bytes.size());
        testing::internal::CaptureStderr();
        EXPECT_EQ(Box::Create(&reader, nullptr), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(reader.BitPosition(), 0u);
    }
}

TEST_F(BoxTest, PastTheEndMessageNamesTheLastKnownBox)
{
    test::ByteWriter w;
    w.Box("moov").Bytes({0, 0, 0});
    BitReader reader(w.Data(), w.Size());
    auto moov = ParseTop(reader);
    ASSERT_TRUE(moov);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Box::Create(&reader, nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Parse error: Box at file offset 8(0x8) has a length of 0(0x0),\n"
              "which would go past the end of the file!\n\n"
              "Last known box parsed: [moov] at offset 0(0x0)\n");
}

// Only a top-level box can run to the end of the file. Inside another box a
// size of 0 leaves no end to step to: the finding names the child, the
// parent's children end there, and the parent itself is kept.
TEST_F(BoxTest, SizeZeroInsideABoxEndsItsParentsChildren)
{
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "64-bit size of 0" : "32-bit size of 0");
        FileProperties::GlobalFileProperties().Reset();
        test::ByteWriter w;
        w.Box("moov", [&] {
            w.Box("trak");
            // At 16: a track whose size says 0, then a track that is not looked at.
            if (large)
                w.U32(1).FourCC("trak").U64(0);
            else
                w.U32(0).FourCC("trak");
            w.Box("trak");
        });
        w.Box("free");
        BitReader reader(w.Data(), w.Size());
        testing::internal::CaptureStderr();
        bool parsed = false;
        auto moov = ParseTop(reader, &parsed);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(parsed);
        EXPECT_EQ(FrameworkCodes(*moov), (std::vector<std::string>{"BOX .2@16:"}));
        ASSERT_EQ(moov->Children().size(), 1u);
        EXPECT_EQ(reader.BitPosition(), moov->EndByteOffset() * 8);
        auto next = ParseTop(reader);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->Type(), Type("free"));

        // The box is counted, but nothing is left pointing at it.
        FileProperties& registry = FileProperties::GlobalFileProperties();
        EXPECT_EQ(registry.m_BoxCounts[Type("trak")], 2u);
        EXPECT_EQ(registry.m_TrackBoxes, (std::vector<Box*>{dynamic_cast<Box*>(moov->Children()[0])}));
    }
}

TEST_F(BoxTest, SizeZeroAtTheTopLevelRunsToTheEndOfTheFile)
{
    test::ByteWriter w;
    w.Box("free", [&] { w.Zeros(4); });
    w.U32(0).FourCC("mdat").Zeros(12);
    // A 64-bit size of 0 is not that form: it is refused.
    w.U32(1).FourCC("mdat").U64(0);
    BitReader reader(w.Data(), w.Size());
    reader.SetBitPosition(12 * 8);
    testing::internal::CaptureStderr();
    auto mdat = ParseTop(reader);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(mdat);
    EXPECT_EQ(mdat->Size(), w.Size() - 12);
    EXPECT_EQ(mdat->EffectiveEndByteOffset(), w.Size());

    BitReader large(w.Data(), w.Size());
    large.SetBitPosition(32 * 8);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Box::Create(&large, nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Box at offset 32(0x20) has a size of zero. Parsing aborted.\n");
}

TEST_F(BoxTest, LargeSizeAndUnknownTypesAreSkippedByTheirDeclaredSize)
{
    test::ByteWriter w;
    w.BeginBox("skip", true).Zeros(20).EndBox();
    w.Box("udta", [&] { w.Box("moov"); });  // its content is not read: an unknown type
    BitReader reader(w.Data(), w.Size());
    auto skip = ParseTop(reader);
    ASSERT_TRUE(skip);
    EXPECT_TRUE(skip->HasLargeSize());
    EXPECT_EQ(skip->Size(), 36u);
    EXPECT_EQ(skip->HeaderSize(), 16u);
    EXPECT_EQ(reader.BitPosition(), 16u * 8);
    reader.SetBitPosition(36 * 8);
    auto udta = ParseTop(reader);
    ASSERT_TRUE(udta);
    EXPECT_TRUE(udta->IsUnknownType());
    EXPECT_TRUE(udta->Children().empty());
    EXPECT_TRUE(udta->Errors().empty());
}

TEST_F(BoxTest, ContainerChildrenAndTrailingBytes)
{
    test::ByteWriter w;
    w.Box("moov", [&] {
        w.Box("trak", [&] { w.Box("mdia"); });
        w.Box("trak");
        w.Bytes({1, 2, 3, 4, 5});
    });
    w.Box("mdat", [&] { w.Zeros(4); });
    BitReader reader(w.Data(), w.Size());
    bool parsed = false;
    auto moov = ParseTop(reader, &parsed);
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(moov->IsUnknownType());
    ASSERT_EQ(moov->Children().size(), 2u);
    EXPECT_EQ(FrameworkCodes(*moov), (std::vector<std::string>{"BOX .4@32:[moov] box, found 5 extra bytes"}));
    EXPECT_EQ(reader.BitPosition(), 37u * 8);  // the declared end of 'moov'
    auto mdat = ParseTop(reader);
    ASSERT_TRUE(mdat);

    FileProperties& registry = FileProperties::GlobalFileProperties();
    ASSERT_EQ(registry.m_TrackBoxes.size(), 2u);
    EXPECT_EQ(registry.m_TrackBoxes[0], moov->Children()[0]);
    EXPECT_EQ(registry.m_MediaDataBoxes, (std::vector<Box*>{mdat.get()}));
    EXPECT_EQ(registry.m_BoxCounts[Type("trak")], 2u);
}

TEST_F(BoxTest, ChildEndingElsewhereThanItsSizeSays)
{
    // The inner 'trak' declares 16 bytes but holds the header of a 24-byte
    // 'mdia': the 'mdia' is read only as far as the 'trak' reaches, and the
    // reading goes on at the declared end of 'trak', where the 'free' that
    // 'mdia' claims is met as the next child of 'moov'.
    test::ByteWriter w;
    w.Box("moov", [&] {
        w.U32(16).FourCC("trak");
        w.Box("mdia", [&] { w.Box("free", [&] { w.Zeros(8); }); });
    });
    BitReader reader(w.Data(), w.Size());
    bool parsed = false;
    auto moov = ParseTop(reader, &parsed);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(FrameworkCodes(*moov), std::vector<std::string>{});
    Box* trak = dynamic_cast<Box*>(moov->Children()[0]);
    EXPECT_EQ(FrameworkCodes(*trak),
              (std::vector<std::string>{"BOX .4@16:[mdia] box, declared size runs 16 bytes past the end of its parent [trak]"}));
    Box* mdia = dynamic_cast<Box*>(trak->Children()[0]);
    EXPECT_TRUE(mdia->Children().empty());
    EXPECT_EQ(mdia->EffectiveEndByteOffset(), 24u);
    // The reading goes on at each box's declared end, never shifted.
    ASSERT_EQ(moov->Children().size(), 2u);
    EXPECT_EQ(dynamic_cast<Box*>(moov->Children()[1])->ByteOffset(), 24u);
}

// A 'uuid' box (XMP metadata, a track fragment box of another format) keeps
// its finding and is stepped over by its size like any box without a class of
// its own; the boxes around it are read as usual. Its 16-byte user type must
// fit in it.
TEST_F(BoxTest, UuidBoxIsNamedAndSteppedOver)
{
    const struct {
        const char* name;
        std::function<void(test::ByteWriter&)> write;  // at 16, after an 8-byte 'skip'
        std::vector<std::string> findings;
    } cases[] = {
        {"user type and payload", [](test::ByteWriter& w) { w.Box("uuid", [&] { w.Zeros(16 + 20); }); },
         {"BOX .1@24:"}},
        {"user type only", [](test::ByteWriter& w) { w.Box("uuid", [&] { w.Zeros(16); }); }, {"BOX .1@24:"}},
        {"64-bit size", [](test::ByteWriter& w) { w.BeginBox("uuid", true).Zeros(16).EndBox(); }, {"BOX .1@24:"}},
        {"user type cut short", [](test::ByteWriter& w) { w.U32(20).FourCC("uuid").Zeros(12); },
         {"BOX .1@24:", "BOX .4@16:[uuid] box, found 4 too few bytes"}},
        {"header only", [](test::ByteWriter& w) { w.Box("uuid"); },
         {"BOX .1@24:", "BOX .4@16:[uuid] box, found 16 too few bytes"}},
        {"64-bit size, user type cut short", [](test::ByteWriter& w) { w.BeginBox("uuid", true).Zeros(4).EndBox(); },
         {"BOX .1@24:", "BOX .4@16:[uuid] box, found 12 too few bytes"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileProperties::GlobalFileProperties().Reset();
        test::ByteWriter w;
        w.Box("moov", [&] {
            w.Box("skip");
            c.write(w);
            w.Box("trak");
        });
        // An exact-size copy: a read past the end is one that AddressSanitizer sees.
        const std::unique_ptr<uint8_t[]> data(new uint8_t[w.Size()]);
        std::copy(w.Data(), w.Data() + w.Size(), data.get());
        BitReader reader(data.get(), w.Size());
        testing::internal::CaptureStderr();
        bool parsed = false;
        auto moov = ParseTop(reader, &parsed);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(parsed);
        EXPECT_EQ(FrameworkCodes(*moov), std::vector<std::string>{});
        EXPECT_EQ(reader.BitPosition(), w.Size() * 8);
        ASSERT_EQ(moov->Children().size(), 3u);
        const Box* uuid = dynamic_cast<const Box*>(moov->Children()[1]);
        EXPECT_EQ(uuid->Type(), Type("uuid"));
        EXPECT_TRUE(uuid->IsUnknownType());
        EXPECT_EQ(Codes(*uuid), c.findings);
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_TrackBoxes.size(), 1u);
    }

    test::ByteWriter top;
    top.Box("uuid", [&] { top.Zeros(16); });
    BitReader topReader(top.Data(), top.Size());
    bool parsed = false;
    auto uuid = ParseTop(topReader, &parsed);
    EXPECT_TRUE(parsed);
    EXPECT_EQ(Codes(*uuid), (std::vector<std::string>{"BOX .1@8:"}));
}

// A parent with a 64-bit size still needs only the 8 bytes of the smallest
// header for a child: an empty 'free' or a 'url ' entry at its end is a child,
// not stray bytes.
TEST_F(BoxTest, LastChildOfALargeSizeParent)
{
    const struct {
        const char* name;
        std::function<void(test::ByteWriter&)> write;
        size_t children;
        std::vector<std::string> findings;
    } cases[] = {
        {"empty 'free'", [](test::ByteWriter& w) { w.BeginBox("moov", true).Box("skip").Box("free").EndBox(); }, 2, {}},
        {"'free' of 15 bytes",
         [](test::ByteWriter& w) { w.BeginBox("moov", true).Box("skip").Box("free", [&] { w.Zeros(7); }).EndBox(); }, 2,
         {}},
        {"'url ' entry", [](test::ByteWriter& w) { w.BeginFullBox("dref", 0, 0, true).U32(1).FullBox("url ", 0, 1).EndBox(); },
         1, {}},
        {"7 stray bytes", [](test::ByteWriter& w) { w.BeginBox("moov", true).Box("skip").Zeros(7).EndBox(); }, 1,
         {"BOX .4@24:[moov] box, found 7 extra bytes"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        c.write(w);
        BitReader reader(w.Data(), w.Size());
        bool parsed = false;
        auto parent = ParseTop(reader, &parsed);
        EXPECT_TRUE(parsed);
        EXPECT_EQ(parent->Children().size(), c.children);
        EXPECT_EQ(FrameworkCodes(*parent), c.findings);
        EXPECT_EQ(reader.BitPosition(), w.Size() * 8);
    }
}

// A child header that the end of the file cuts short, where its parent's
// declared size holds it, is one a download cut: the factory tells it and
// the parent's children stop there, as at the top level. Bytes short of a
// header within the parent's declared size, or before an end that comes
// before the file's, are bytes left over, and the parent goes on.
TEST_F(BoxTest, AChildHeaderCutByTheEndOfTheFileStopsTheParse)
{
    const auto cut = [](size_t kept) {
        test::ByteWriter w;
        w.Box("moov", [&] { w.Box("skip", [&] { w.Zeros(8); }); });
        std::vector<uint8_t> bytes(w.Data(), w.Data() + w.Size());
        bytes.resize(8 + kept);
        return bytes;
    };
    const auto leftOver = [] {
        test::ByteWriter w;
        w.Box("moov", [&] { w.Bytes({0, 0, 0, 8}); });
        return w.Vector();
    };
    const auto shortOfItsParent = [] {
        // A 'trak' that claims more than the 20 bytes of 'moov', whose end,
        // not the file's, cuts the header in it.
        test::ByteWriter w;
        w.Box("moov", [&] { w.U32(24).FourCC("trak").Bytes({0, 0, 0, 8}); });
        w.Box("free");
        return w.Vector();
    };
    const std::string pastTheEnd = "Parse error: Box at file offset 8(0x8) has a length of 0(0x0),\n"
                                   "which would go past the end of the file!\n\n"
                                   "Last known box parsed: [moov] at offset 0(0x0)\n";
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool parsed;
        std::vector<std::string> findings;  // of 'moov', then of its children
        std::string err;
    } cases[] = {
        {"4 bytes of the header", cut(4), false, {"BOX .3@8:"}, pastTheEnd},
        {"1 byte of the header", cut(1), false, {"BOX .3@8:"}, pastTheEnd},
        {"7 bytes of the header", cut(7), false, {"BOX .3@8:"}, pastTheEnd},
        {"no byte of it", cut(0), true, {}, ""},
        {"4 bytes the parent's size holds", leftOver(), true, {"BOX .4@8:[moov] box, found 4 extra bytes"}, ""},
        {"4 bytes before the parent's end", shortOfItsParent(), true,
         {"BOX .4@8:[trak] box, declared size runs 12 bytes past the end of its parent [moov]",
          "BOX .4@16:[trak] box, found 4 extra bytes"},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileProperties::GlobalFileProperties().Reset();
        Box::ResetLastParsedBox();
        // An exact-size copy: a read past the end is one that AddressSanitizer sees.
        const std::unique_ptr<uint8_t[]> data(new uint8_t[c.bytes.size()]);
        std::copy(c.bytes.begin(), c.bytes.end(), data.get());
        BitReader reader(data.get(), c.bytes.size());
        testing::internal::CaptureStderr();
        bool parsed = !c.parsed;
        auto moov = ParseTop(reader, &parsed);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        ASSERT_TRUE(moov);
        EXPECT_EQ(parsed, c.parsed);
        std::vector<std::string> findings = FrameworkCodes(*moov);
        for (const Parsable* child : moov->Children()) {
            for (const std::string& code : FrameworkCodes(*child))
                findings.push_back(code);
        }
        EXPECT_EQ(findings, c.findings);
    }
}

TEST_F(BoxTest, DiscardedBoxesStayAliveForTheRegistry)
{
    // A 'trak' inside a 'moov' whose parse fails: the registry still lists it,
    // so it must not be freed before the analysis ends.
    test::ByteWriter w;
    w.Box("moov", [&] { w.Box("trak", [&] { test::bad::CutLargeSizeHeader(w); }); });
    BitReader reader(w.Data(), w.Size());
    testing::internal::CaptureStderr();
    bool parsed = true;
    auto moov = ParseTop(reader, &parsed);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(parsed);
    FileProperties& registry = FileProperties::GlobalFileProperties();
    ASSERT_EQ(registry.m_TrackBoxes.size(), 1u);
    EXPECT_EQ(registry.m_TrackBoxes[0]->Name(), "trak");  // a use after free here fails under ASan
}

TEST_F(BoxTest, NestingIsBounded)
{
    test::ByteWriter w;
    const int levels = 200;
    for (int i = 0; i < levels; ++i)
        w.BeginBox("moov");
    for (int i = 0; i < levels; ++i)
        w.EndBox();
    BitReader reader(w.Data(), w.Size());
    bool parsed = false;
    auto top = ParseTop(reader, &parsed);
    EXPECT_TRUE(parsed);
    Parsable* deepest = top.get();
    int depth = 0;
    while (!deepest->Children().empty()) {
        deepest = deepest->Children()[0];
        ++depth;
    }
    EXPECT_EQ(depth, Box::MAX_DEPTH);
    // Besides the rules of the box class itself, the one nesting finding.
    size_t nestingFindings = 0;
    for (const Error& e : deepest->Errors())
        nestingFindings += e.SourceToStr() == "FILE" && e.Id() == 5u;
    EXPECT_EQ(nestingFindings, 1u);
    EXPECT_EQ(reader.BitPosition(), w.Size() * 8);
}

TEST_F(BoxTest, TheBoxesBelowOneTopLevelBoxAreBounded)
{
    // The boxes below a top-level box are in memory together while it is
    // read: past the bound the rest of it is not read, with one finding at
    // the first box left out, and the next top-level box is read as usual.
    const uint32_t limit = Box::MAX_BOXES_IN_ONE_TREE;
    struct Case {
        const char* name;
        std::function<void(test::ByteWriter&)> write;  // the crowded top-level box
    };
    const Case cases[] = {
        {"children", [&](test::ByteWriter& w) {
             w.Box("mfra", [&] {
                 for (uint32_t i = 0; i < limit + 5; ++i)
                     w.Box("free");
             });
         }},
        // The bound is reached in the third container; the fourth is not read.
        {"grandchildren", [&](test::ByteWriter& w) {
             w.Box("moof", [&] {
                 for (int t = 0; t < 4; ++t)
                     w.Box("traf", [&] {
                         for (uint32_t i = 0; i < limit / 3; ++i)
                             w.Box("free");
                     });
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileProperties::GlobalFileProperties().Reset();
        test::ByteWriter w;
        c.write(w);
        const size_t end = w.Size();
        w.Box("free");
        const std::string bytes(w.Vector().begin(), w.Vector().end());
        // The top-level box, then the boxes below it in the order they are read.
        const std::vector<test::FileBox> boxes = test::WalkBoxes(bytes);
        ASSERT_GT(boxes.size(), limit + 2u);

        BitReader reader(w.Data(), w.Size());
        bool parsed = false;
        auto top = ParseTop(reader, &parsed);
        EXPECT_TRUE(parsed);
        EXPECT_EQ(reader.BitPosition(), end * 8);
        std::vector<Parsable*> kept;
        top->AppendSubtree(kept);
        EXPECT_EQ(kept.size(), limit + 1u);
        std::vector<std::string> limits;
        top->VisitPreOrder([&](Parsable& item) {
            for (const std::string& code : Codes(item)) {
                if (code.compare(0, 6, "FILE.5") == 0)
                    limits.push_back(code);
            }
        });
        EXPECT_EQ(limits, (std::vector<std::string>{
                              "FILE.5@" + std::to_string(boxes[limit + 1].offset) + ":[" + boxes[0].type +
                              "] box holds more than " + std::to_string(limit) +
                              " boxes, which are in memory together while it is read; the rest of it is not read"}));

        auto next = ParseTop(reader, &parsed);
        ASSERT_TRUE(next);
        EXPECT_TRUE(parsed);
        EXPECT_EQ(next->ByteOffset(), end);
    }
}

// The tables whose entries the box map lists, each of `entries` entries, and
// the text that starts each entry in the box's part of box_map.xml.
size_t Occurrences(const std::string& text, const std::string& needle)
{
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

TEST_F(BoxTest, TableEntriesAreListedWholeAndHoldNoPropertyEach)
{
    // A table of a few hundred entries and one four times as long hold the
    // same properties: the entries are made from what the box read while
    // its part of the map is written, and every one of them is there.
    for (const uint32_t entries : {300u, 1200u}) {
        for (const test::TableCase& c : test::TableCases(entries)) {
            SCOPED_TRACE(std::string(c.type) + " of " + std::to_string(entries));
            FileProperties::GlobalFileProperties().Reset();
            test::ByteWriter w;
            c.write(w);
            const uint64_t before = Property::Live();
            BitReader reader(w.Data(), w.Size());
            bool parsed = false;
            auto box = ParseTop(reader, &parsed);
            const uint64_t held = Property::Live() - before;
            ASSERT_TRUE(box);
            EXPECT_TRUE(parsed);
            EXPECT_EQ(reader.BitPosition(), w.Size() * 8);
            // The box's own fields, whatever the length of its table.
            EXPECT_LE(held, 20u);
            size_t reserved = 0;
            for (const Error& e : box->Errors()) {
                EXPECT_FALSE(e.SourceToStr() == "FILE" && e.Id() == 72) << e.AdditionalInfo();
                reserved += e.SourceToStr() == "trik" && e.Id() == 1;
            }
            if (std::string(c.type) == "trik")
                EXPECT_EQ(reserved, entries);
            const std::string xml = test::Written([&](FILE* f) { box->XmlNode(f, 1); });
            const std::string entryText = c.entryText;
            // " offset" and " rate" start a line of their own, after the
            // indent of the attributes.
            const size_t listed = entryText[0] == ' ' ? Occurrences(xml, "  " + entryText.substr(1))
                                                      : Occurrences(xml, entryText);
            EXPECT_EQ(listed, entries);
        }
    }
}

// The bound on the entries of a table that a box map lists, lowered for a
// test's life: restored however the test ends, so that a failed assertion
// leaves no lowered bound to the tests after it.
struct ListedEntriesBoundLowered {
    explicit ListedEntriesBoundLowered(uint64_t bound) : m_Was(Parsable::ListedEntriesBound())
    {
        Parsable::ListedEntriesBound() = bound;
    }
    ~ListedEntriesBoundLowered() { Parsable::ListedEntriesBound() = m_Was; }
    ListedEntriesBoundLowered(const ListedEntriesBoundLowered&) = delete;
    ListedEntriesBoundLowered& operator=(const ListedEntriesBoundLowered&) = delete;
    uint64_t m_Was;
};

TEST_F(BoxTest, ATableFarPastAnyRealFileIsListedUpToTheBound)
{
    const uint32_t entries = 300;
    const ListedEntriesBoundLowered lowered(100);
    for (const test::TableCase& c : test::TableCases(entries)) {
        SCOPED_TRACE(c.type);
        FileProperties::GlobalFileProperties().Reset();
        test::ByteWriter w;
        c.write(w);
        BitReader reader(w.Data(), w.Size());
        bool parsed = false;
        auto box = ParseTop(reader, &parsed);
        ASSERT_TRUE(box);
        EXPECT_TRUE(parsed);
        std::vector<std::string> cuts;
        for (const Error& e : box->Errors()) {
            if (e.SourceToStr() == "FILE" && e.Id() == 72) {
                cuts.push_back(e.AdditionalInfo());
                EXPECT_EQ(e.GetSeverity(), SEVERITY_WARNING);
            }
        }
        const std::string xml = test::Written([&](FILE* f) { box->XmlNode(f, 1); });
        const std::string entryText = c.entryText;
        const size_t listed =
            entryText[0] == ' ' ? Occurrences(xml, "  " + entryText.substr(1)) : Occurrences(xml, entryText);
        // The extents of one item of the 'iloc' are not its entries: it has one.
        if (std::string(c.type) == "iloc") {
            EXPECT_TRUE(cuts.empty());
            EXPECT_EQ(listed, entries);
            continue;
        }
        ASSERT_EQ(cuts.size(), 1u);
        EXPECT_EQ(cuts[0], "[" + std::string(c.type) + "] box: the box map lists the first 100 entries of a table of " +
                               std::to_string(entries) + "; the rest are read and checked");
        EXPECT_EQ(listed, 100u);
    }
}

TEST_F(BoxTest, EachTableEntryIsCountedAtTheTextItTakesInTheMaps)
{
    // The room in the maps is taken as a box is read, before its entries
    // are written: an entry counts the text it then takes, at any depth of
    // its box. Counted at the most it could take, a real film's entries
    // counted some 7 % over their text, and its maps ran out of room.
    const auto nested = [](int depth, const std::function<void(test::ByteWriter&)>& table) {
        return [=](test::ByteWriter& w) {
            std::function<void(int)> level = [&](int d) {
                if (d == 0)
                    table(w);
                else
                    w.Box("traf", [&] { level(d - 1); });
            };
            level(depth);
        };
    };
    const std::vector<test::TableCase> shorter = test::TableCases(300), longer = test::TableCases(600);
    for (const int depth : {0, 2, 12}) {
        for (size_t i = 0; i < shorter.size(); ++i) {
            SCOPED_TRACE(std::string(shorter[i].type) + " at depth " + std::to_string(depth));
            uint64_t counted[2] = {}, text[2] = {};
            for (int k = 0; k < 2; ++k) {
                FileProperties::GlobalFileProperties().Reset();
                test::ByteWriter w;
                nested(depth, (k ? longer : shorter)[i].write)(w);
                BitReader reader(w.Data(), w.Size());
                auto box = ParseTop(reader);
                ASSERT_TRUE(box);
                counted[k] = FileProperties::GlobalFileProperties().m_MapListing.Used();
                text[k] = test::Written([&](FILE* f) { box->XmlNode(f, 1); }).size();
            }
            // What 300 more entries count, and the text they add.
            EXPECT_EQ(counted[1] - counted[0], text[1] - text[0]);
        }
    }
}

TEST_F(BoxTest, WhatTheBoxesInMemoryHoldIsCountedUntilTheyGo)
{
    // A movie box of movie headers, each of some thirty properties: what
    // the boxes are counted to hold grows with the headers, falls when their
    // properties go to a spool, and is gone with the tree.
    const auto movie = [](uint32_t headers) {
        test::ByteWriter w;
        w.Box("moov", [&] {
            for (uint32_t i = 0; i < headers; ++i)
                test::WriteMovieHeader(w, 2);
        });
        return w.Vector();
    };
    const uint64_t before = Box::BytesInMemory();
    uint64_t held[2] = {}, dropped[2] = {};
    for (int k = 0; k < 2; ++k) {
        const std::vector<uint8_t> bytes = movie(100 * (k + 1));
        BitReader reader(bytes.data(), bytes.size());
        auto moov = ParseTop(reader);
        ASSERT_TRUE(moov);
        moov->CountHeldBytes();
        held[k] = Box::BytesInMemory() - before;
        moov->VisitPreOrder([](Parsable& item) { item.DropMapFields(); });
        dropped[k] = Box::BytesInMemory() - before;
        moov.reset();
        EXPECT_EQ(Box::BytesInMemory(), before);
    }
    // A header counts at least its properties, and no more than a few
    // times them; without them, the box itself.
    const uint64_t properties = 100 * 30 * sizeof(Property);
    EXPECT_GE(held[1] - held[0], properties);
    EXPECT_LE(held[1] - held[0], 3 * properties);
    EXPECT_LT(dropped[1] - dropped[0], properties / 4);
}

TEST_F(BoxTest, TreeLookups)
{
    test::ByteWriter w;
    w.Box("moov", [&] {
        w.Box("trak", [&] { w.Box("mdia", [&] { w.Box("minf", [&] { w.Box("stbl"); }); }); });
        w.Box("trak", [&] { w.Box("edts"); });
    });
    BitReader reader(w.Data(), w.Size());
    auto moov = ParseTop(reader);
    Box* trak1 = moov->FirstChildOfType(Type("trak"));
    ASSERT_TRUE(trak1);
    std::vector<Box*> traks = {nullptr};
    moov->ChildrenOfType(Type("trak"), traks);
    ASSERT_EQ(traks.size(), 3u);  // appended, not cleared
    Box* trak2 = traks[2];
    EXPECT_EQ(trak2->FirstSiblingOfType(Type("trak")), trak1);
    EXPECT_EQ(moov->FirstSiblingOfType(Type("moov")), nullptr);

    Box* stbl = moov->FirstBoxInPath("trak.mdia.minf.stbl");
    ASSERT_TRUE(stbl);
    EXPECT_EQ(stbl->FirstAncestorOfType(Type("moov")), moov.get());
    EXPECT_EQ(stbl->FirstAncestorOfType(Type("edts")), nullptr);
    EXPECT_EQ(moov->FirstBoxInPath("trak"), trak1);
    EXPECT_EQ(moov->FirstBoxInPath(""), nullptr);
    EXPECT_EQ(moov->FirstBoxInPath("trak..mdia"), nullptr);
    EXPECT_EQ(moov->FirstBoxInPath("trak.edts"), nullptr);  // the first 'trak' only
    EXPECT_EQ(moov->FirstBoxInPath("trakk"), nullptr);

    EXPECT_TRUE(moov->IsBoxParentOfType(0));
    EXPECT_FALSE(trak1->IsBoxParentOfType(0));
    EXPECT_TRUE(trak1->IsBoxParentOfType(Type("moov")));
    EXPECT_EQ(trak1->ParentType(), Type("moov"));
    EXPECT_EQ(moov->ParentType(), 0u);
}

TEST_F(BoxTest, ChildrenThatAskForASiblingStepOverTheOthersOnce)
{
    // Thousands of runs in one track fragment each ask for the fragment's
    // header in their second pass, and thousands of track fragments in one
    // movie fragment for its fragment header: the look-ups step over each
    // child a few times in all, not once per child that asks, wherever the
    // box asked for stands or when there is none.
    const uint32_t count = 2000;
    const test::FragmentFields fragment = test::OneSampleFragment(1, 1, 0, 0);
    const auto runs = [&](test::ByteWriter& w) {
        for (uint32_t i = 0; i < count; ++i)
            w.FullBox("trun", 1, 0, [&] { w.U32(1); });
    };
    const auto header = [&](test::ByteWriter& w) { test::WriteFragmentHeader(w, fragment); };
    struct Case {
        const char* name;
        std::function<void(test::ByteWriter&)> moof;  // the children of the 'moof'
    };
    const Case cases[] = {
        {"runs before the header",
         [&](test::ByteWriter& w) {
             w.FullBox("mfhd", 0, 0, [&] { w.U32(1); });
             w.Box("traf", [&] {
                 runs(w);
                 header(w);
             });
         }},
        {"runs without a header",
         [&](test::ByteWriter& w) {
             w.FullBox("mfhd", 0, 0, [&] { w.U32(1); });
             w.Box("traf", [&] { runs(w); });
         }},
        {"track fragments before the fragment header",
         [&](test::ByteWriter& w) {
             for (uint32_t i = 0; i < count; ++i)
                 w.Box("traf", [&] { header(w); });
             w.FullBox("mfhd", 0, 0, [&] { w.U32(1); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileProperties::GlobalFileProperties().Reset();
        test::ByteWriter w;
        test::WriteSampleMovie(w, test::SoundLayout(1));
        w.Box("moof", [&] { c.moof(w); });
        w.Box("mdat", [&] { w.Zeros(count); });
        const uint64_t before = Box::ChildrenExamined();
        test::ParsedFile file(w);
        EXPECT_TRUE(file.Pass2());
        EXPECT_LT(Box::ChildrenExamined() - before, 20u * count);
    }
}

TEST_F(BoxTest, TypeTextConversions)
{
    EXPECT_EQ(Box::BoxTypeToString(0x6D6F6F76u), "moov");
    EXPECT_EQ(Box::BoxTypeToString(0), "XXXX");
    EXPECT_EQ(Box::BoxTypeToString(0x6D6F0076u), "XXXX");
    EXPECT_EQ(Box::BoxTypeToString(0x6D6F8076u), "XXXX");
    EXPECT_EQ(Box::StringToBoxType("url "), Type("url "));
    EXPECT_EQ(Box::StringToBoxType("url"), 0u);
    EXPECT_EQ(Box::StringToBoxType(nullptr), 0u);
}

TEST_F(BoxTest, FullBoxVersionAndFlags)
{
    test::ByteWriter w;
    w.FullBox("mvhd", 1, 0x0A0B0C, [&] { w.U32(0); });
    BitReader reader(w.Data(), w.Size());
    FullBox box(&reader, "mvhd", nullptr);
    ASSERT_TRUE(box.Parse());
    EXPECT_EQ(box.Version(), 1u);
    EXPECT_EQ(box.Flags(), 0x0A0B0Cu);
    EXPECT_FALSE(box.VersionIsValid());
    EXPECT_EQ(box.Find("version").StringValue(), "1");
    EXPECT_EQ(box.Find("flags").StringValue(), "0A 0B 0C");
    EXPECT_EQ(reader.BitPosition(), 12u * 8);
}

TEST_F(BoxTest, HexDumpOfABox)
{
    test::ByteWriter w;
    w.Box("free", [&] { w.Str("0123456789"); });
    BitReader reader(w.Data(), w.Size());
    auto box = ParseTop(reader);
    std::ostringstream out;
    box->HexDump(out);
    EXPECT_EQ(out.str(),
              "Hex dump of [free]:\n"
              "[0x0000000000000000] 00 00 00 12 66 72 65 65 30 31 32 33 34 35 36 37  |....free01234567|\n"
              "[0x0000000000000010] 38 39 " +
                  std::string(14 * 3, ' ') + " |89" + std::string(14, ' ') + "|\n\n");
    EXPECT_EQ(reader.BitPosition(), 18u * 8);
}

TEST(BoxFactory, RegisteredContainersAreFound)
{
    for (const char* t : {"dinf", "edts", "mdia", "mfra", "minf", "moof", "moov", "mvex", "schi", "sinf", "stbl",
                          "traf", "trak"})
        EXPECT_TRUE(BoxFactory::IsRegistered(Type(t))) << t;
    for (const char* t : {"skip", "udta", "uuid", "ctts", "sdtp", "tref"})
        EXPECT_FALSE(BoxFactory::IsRegistered(Type(t))) << t;
}

}  // namespace
