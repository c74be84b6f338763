/*
 * Checks how a 'frma' box reads its four-character format and judges it against its surroundings.
 * ParseFrma builds a whole protected movie around a payload, because the formats accepted depend
 * on the entry: its kind and, for video, its compressor name. Cases that need another place in the
 * tree or a longer header write their own file. A format that breaks a rule is still recorded,
 * while a truncated one is not.
 */
#include "sampledesc/OriginalFormatBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sampledesc/ProtectionFixture.h"
#include "support/BoxFindings.h"

namespace {

// Keeps the data, the parsed tree and the box together. frma points into the tree held by file, so
// it is valid only while this object lives, and it stays null when the box is not found or has
// another class.
struct Parsed {
    test::ByteWriter w;
    std::unique_ptr<test::ParsedFile> file;
    OriginalFormatBox* frma = nullptr;
};

// A protected entry of the handler's kind whose 'sinf' holds a 'frma' with
// the given payload, then 'schm' and 'schi'.
std::unique_ptr<Parsed> ParseFrma(const char* handler, const std::function<void(test::ByteWriter&)>& frmaPayload,
                                  const std::string& compressorName = "AVC Coding")
{
    std::unique_ptr<Parsed> p(new Parsed);
    // The handler decides the entry written later: "soun" gives an 'enca', anything else an
    // 'encv'.
    test::TrackFields track = std::string(handler) == "soun" ? test::SoundTrack(1) : test::VideoTrack(1);
    // frmaPayload is captured by reference, which holds because the movie is written before this
    // function returns.
    test::ProtectedTrack t{track, [&](test::ByteWriter& e) {
                               e.Box("sinf", [&] {
                                   e.Box("frma", [&] { frmaPayload(e); });
                                   test::WriteSchm(e);
                                   e.Box("schi", [&] { test::WriteTenc(e, test::TencFields()); });
                               });
                           }};
    // Matters for an 'encv' only; the fixture writes an 'enca' without a compressor name.
    t.compressorName = compressorName;
    test::WriteProtectedMovie(p->w, {t});
    // Must come after the movie has been written, as the parser works on the finished bytes.
    p->file.reset(new test::ParsedFile(p->w));
    Box* entry = test::ProtectedEntryOf(*p->file);
    p->frma = entry ? dynamic_cast<OriginalFormatBox*>(entry->FirstBoxInPath("sinf.frma")) : nullptr;
    return p;
}

std::function<void(test::ByteWriter&)> Format(const char* fourcc)
{
    // Captures the pointer, not the characters, so the text must outlive the returned function.
    // The callers pass string literals.
    return [fourcc](test::ByteWriter& w) { w.FourCC(fourcc); };
}

TEST(OriginalFormatBox, ValidBoxRecordsTheFormat)
{
    auto p = ParseFrma("vide", Format("avc1"));
    ASSERT_NE(p->frma, nullptr);
    EXPECT_EQ(test::OwnFindings(p->frma), std::vector<std::string>());
    // 8 bytes of header and 4 of format make the size of 12.
    EXPECT_EQ(test::PropertyTexts(*p->frma),
              (std::vector<std::string>{"offset=" + std::to_string(p->frma->ByteOffset()), "size=12", "type=frma",
                                        "data_format=avc1"}));
    EXPECT_EQ(p->frma->m_DataFormat, fourCC('a', 'v', 'c', '1'));
}

TEST(OriginalFormatBox, FormatMustSuitTheProtectedEntry)
{
    const std::string AUDIO = "frma.1@8:expected 'mp4a', 'ac-3', 'dtsc', 'dtse', 'dtsh', ec-3', or 'mlpa', found ";
    // For video the compressor name picks the rule: "AVC Coding" accepts avc1 and avc3, "HEVC
    // Coding" accepts hev1 alone. Sound entries have one list whatever the name, so their rows
    // leave it empty. The @8 in the findings is the format field, right behind the 8-byte header.
    const struct {
        const char* handler;
        const char* compressorName;
        const char* format;
        std::vector<std::string> expected;
    } cases[] = {
        {"vide", "AVC Coding", "avc1", {}},
        {"vide", "AVC Coding", "avc3", {}},
        {"vide", "AVC Coding", "hev1", {"frma.1@8:expected 'avc1' or 'avc3', found 'hev1'"}},
        {"vide", "HEVC Coding", "hev1", {}},
        {"vide", "HEVC Coding", "hvc1", {"frma.1@8:expected 'hev1', found 'hvc1'"}},
        {"vide", "HEVC Coding", "avc1", {"frma.1@8:expected 'hev1', found 'avc1'"}},
        // Any other name, a prefix of a known one included, asks for nothing.
        {"vide", "Some Coder", "hvc1", {}},
        {"vide", "AVC", "hvc1", {}},
        {"vide", "", "xxxx", {}},
        {"soun", "", "mp4a", {}},
        {"soun", "", "ac-3", {}},
        {"soun", "", "ec-3", {}},
        {"soun", "", "mlpa", {}},
        {"soun", "", "dtsc", {}},
        {"soun", "", "dtse", {}},
        {"soun", "", "dtsh", {}},
        {"soun", "", "dtsl", {}},
        {"soun", "", "dtsd", {AUDIO + "'dtsd'"}},
        {"soun", "", "avc1", {AUDIO + "'avc1'"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.handler) + " " + c.compressorName + " " + c.format);
        auto p = ParseFrma(c.handler, Format(c.format), c.compressorName);
        ASSERT_NE(p->frma, nullptr);
        EXPECT_EQ(test::OwnFindings(p->frma), test::AtBox(p->frma, c.expected));
        // Checked in the rejected rows too: the finding does not keep the value from being
        // recorded.
        EXPECT_EQ(p->frma->Find("data_format").StringValue(), c.format);
    }
}

TEST(OriginalFormatBox, UnprintableFormatIsNamedXXXX)
{
    // Four zero bytes are not printable characters, so the finding and the property both show XXXX
    // in place of the format.
    auto p = ParseFrma("soun", [](test::ByteWriter& w) { w.U32(0); });
    ASSERT_NE(p->frma, nullptr);
    EXPECT_EQ(test::OwnFindings(p->frma),
              test::AtBox(p->frma, {"frma.1@8:expected 'mp4a', 'ac-3', 'dtsc', 'dtse', 'dtsh', ec-3', or 'mlpa', "
                                    "found 'XXXX'"}));
    EXPECT_EQ(p->frma->Find("data_format").StringValue(), "XXXX");
}

TEST(OriginalFormatBox, ParentAndGrandparent)
{
    const std::string PARENT = "FILE.10@0:[frma] box expects [cinf], [rinf],  or [sinf] as parent, found ";
    // The two levels are judged apart: FILE.10 is about the parent and frma.2 about the box above
    // it. Inside a top-level 'sinf' the parent is right and frma.2 alone is reported. Directly in
    // the 'encv' both are wrong, with [encv] as the parent and [stsd] above it. Where there is no
    // such box, the name shown is [XXXX].
    const struct {
        const char* name;
        std::function<void(test::ByteWriter&)> write;  // a file holding one 'frma' naming avc1
        std::string path;
        std::vector<std::string> expected;
    } cases[] = {
        {"in a 'sinf' at the top of the file",
         [](test::ByteWriter& w) { w.Box("sinf", [&] { w.Box("frma", [&] { w.FourCC("avc1"); }); }); },
         "sinf.frma",
         {"frma.2@0:found [XXXX]"}},
        {"directly in the protected entry",
         [](test::ByteWriter& w) {
             test::WriteProtectedMovie(
                 w, {{test::VideoTrack(1), [](test::ByteWriter& e) { e.Box("frma", [&] { e.FourCC("avc1"); }); }}});
         },
         "moov.trak.mdia.minf.stbl.stsd.encv.frma",
         {PARENT + "[encv]", "frma.2@0:found [stsd]"}},
        {"at the top of the file",
         [](test::ByteWriter& w) { w.Box("frma", [&] { w.FourCC("avc1"); }); },
         "frma",
         {PARENT + "[XXXX]", "frma.2@0:found [XXXX]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        c.write(w);
        test::ParsedFile file(w);
        Box* frma = file.Path(c.path);
        ASSERT_NE(frma, nullptr);
        EXPECT_EQ(test::OwnFindings(frma), test::AtBox(frma, c.expected));
        // The format is read even where both levels are wrong.
        EXPECT_EQ(frma->Find("data_format").StringValue(), "avc1");
    }
}

TEST(OriginalFormatBox, TruncatedBoxReadsNothing)
{
    // The field needs 4 bytes, so an empty payload lacks 4 and the three letters "avc" lack 1.
    const struct {
        size_t payload;
        std::string expected;
    } cases[] = {
        {0, "BOX .4@0:[frma] box, found 4 too few bytes"},
        {3, "BOX .4@0:[frma] box, found 1 too few bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        auto p = ParseFrma("vide", [&](test::ByteWriter& w) { w.Str(std::string("avc1").substr(0, c.payload)); });
        ASSERT_NE(p->frma, nullptr);
        EXPECT_EQ(test::OwnFindings(p->frma), test::AtBox(p->frma, {c.expected}));
        EXPECT_EQ(p->frma->Find("data_format").Type(), uint32_t(Property::BAD));
        // The three bytes that are present must not end up in the member as a partial format; it
        // keeps the value 0.
        EXPECT_EQ(p->frma->m_DataFormat, 0u);
    }
}

TEST(OriginalFormatBox, LargeSizeHeader)
{
    // A 64-bit size: the field follows the longer header.
    test::ByteWriter w;
    test::WriteProtectedMovie(w, {{test::VideoTrack(1), [](test::ByteWriter& e) {
                                       e.Box("sinf", [&] {
                                           // The size field fills bytes 8 to 15 here, so the
                                           // format starts at byte 16. A parser with a fixed
                                           // offset of 8 would read the upper half of the size,
                                           // which is 0, instead of avc3.
                                           e.BeginBox("frma", true).FourCC("avc3").EndBox();
                                           test::WriteSchm(e);
                                           e.Box("schi", [&] { test::WriteTenc(e, test::TencFields()); });
                                       });
                                   }}});
    test::ParsedFile file(w);
    auto* frma = dynamic_cast<OriginalFormatBox*>(test::ProtectedEntryOf(file)->FirstBoxInPath("sinf.frma"));
    ASSERT_NE(frma, nullptr);
    EXPECT_EQ(test::OwnFindings(frma), std::vector<std::string>());
    EXPECT_EQ(frma->m_DataFormat, fourCC('a', 'v', 'c', '3'));
    // 16 bytes of header and 4 of format.
    EXPECT_EQ(frma->Size(), 20u);
}

}  // namespace
