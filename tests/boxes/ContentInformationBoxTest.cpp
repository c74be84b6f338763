/*
 * Writes 'coin' boxes from a set of default fields, parses them and compares the findings, the
 * recorded properties and the shared FileProperties registry with what is expected. The tests of
 * the first pass look at how the box is read, also when it is cut short. Those of the second pass
 * parse a valid box, put hand-built tracks into the registry and then have the box compare its
 * lists with them. The registry and the configured URI prefix are global, so a test has to set
 * what it depends on after the parse or before the check that reads it. One last test runs the
 * whole analysis with tracks that come from the file itself.
 */
#include "boxes/ContentInformationBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "boxes/TrackBox.h"
#include "boxes/TrackHeaderBox.h"
#include "core/BitReader.h"
#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "sampledesc/OriginalFormatBox.h"
#include "support/ByteWriter.h"
#include "support/ParsedFile.h"

namespace {

// Gives one line per error, such as "coin.2@8: [coin] box version is 0, expected 1": source,
// number, byte offset and text. The source is used as it comes, padding included, which is why
// expected texts for the general box rules start with "BOX .4" with a space inside.
std::string Code(const Error& e)
{
    return e.SourceToStr() + "." + std::to_string(e.Id()) + "@" + std::to_string(e.FileOffset()) + ": " +
           e.AdditionalInfo();
}

// Collects the errors of the whole file, so those raised under a source such as TERM or BOX are
// seen too. The filter looks at the source of an error and not at the box it was found in.
std::vector<std::string> Findings(const test::ParsedFile& file)
{
    std::vector<std::string> texts;
    for (const Error* e : file.AllErrors())
        // The movie box around the box under test has rules of its own.
        if (e->SourceToStr() != "moov" && e->SourceToStr() != "trak")
            texts.push_back(Code(*e));
    return texts;
}

// Takes the errors of this one item and filters nothing. The tests of the second pass use it to
// leave out the rest of the file.
std::vector<std::string> Findings(const Parsable& item)
{
    std::vector<std::string> texts;
    for (const Error& e : item.Errors())
        texts.push_back(Code(e));
    return texts;
}

struct Brand {
    const char* brand;
    uint32_t version;
};
struct Id {
    std::string ns;
    std::string assetId;
};

// The defaults pass the first pass without a finding and match one clear 'avc1' video track, each
// comma-separated list having one item. A test therefore changes just the fields it is about, and
// a changed default would shift the expected findings of many cases.
struct CoinFields {
    unsigned version = 1;
    uint32_t flags = 0;
    std::string mime = "video/vnd.dece.mp4";
    std::string profiles = "cfhd";
    std::string codecs = "avc1.64001F";
    std::string protection = "none";
    std::string languages = "en";
    std::vector<Brand> brands = {{"ccff", 210}};
    std::vector<Id> ids = {{"urn:dece", "urn:dece:asset:1"}};
    std::vector<Id> dependents;
};

// The order of the writes is the layout of the box: five terminated strings, then three lists,
// each behind a count of one byte. A list must stay within 255 entries for its count to be true.
// The dependent count is written even when it is 0.
void WriteCoinPayload(test::ByteWriter& w, const CoinFields& f)
{
    w.StrZ(f.mime).StrZ(f.profiles).StrZ(f.codecs).StrZ(f.protection).StrZ(f.languages);
    w.U8(f.brands.size());
    for (const Brand& b : f.brands)
        w.FourCC(b.brand).U32(b.version);
    w.U8(f.ids.size());
    for (const Id& id : f.ids)
        w.StrZ(id.ns).StrZ(id.assetId);
    w.U8(f.dependents.size());
    for (const Id& id : f.dependents)
        w.StrZ(id.ns).StrZ(id.assetId);
}

// 'moov' at 0 with the 'coin' at 8: payload at 16, flags at 17, strings from 20.
std::vector<uint8_t> MoovWithCoin(const CoinFields& f)
{
    test::ByteWriter w;
    w.Box("moov", [&] { w.FullBox("coin", f.version, f.flags, [&] { WriteCoinPayload(w, f); }); });
    return w.Vector();
}

// The URI prefix is a global option that some tests overwrite. Saving it before and restoring it
// after each test keeps the value from reaching the next one, also when an ASSERT ends the test
// early. The FileProperties registry is not restored here.
class ContentInformationBoxTest : public testing::Test {
protected:
    void SetUp() override { m_SavedPrefix = ConfigOptions::GlobalConfigOptions().m_UriPrefix; }
    void TearDown() override { ConfigOptions::GlobalConfigOptions().m_UriPrefix = m_SavedPrefix; }

private:
    std::string m_SavedPrefix;
};

TEST_F(ContentInformationBoxTest, ValidBoxRecordsEveryField)
{
    CoinFields f;
    f.profiles = "cfsd,cfhd";
    f.codecs = "\"avc1.64001F,mp4a.40.2\"";
    f.protection = "none,cenc";
    f.languages = "en,fr";
    f.brands = {{"ccff", 210}, {"iso6", 4}};
    f.ids = {{"urn:dece", "urn:dece:asset:1"}};
    f.dependents = {{"urn:dece", "urn:dece:asset:0"}, {"urn:other", "x"}};
    test::ParsedFile file(MoovWithCoin(f), FILE_KIND_UVU, false);
    ASSERT_TRUE(file.Pass1());
    EXPECT_EQ(Findings(file), std::vector<std::string>{});

    auto* coin = dynamic_cast<ContentInformationBox*>(file.Path("moov.coin"));
    ASSERT_NE(coin, nullptr);
    EXPECT_EQ(coin->Find("mime_subtype_name").StringValue(), "video/vnd.dece.mp4");
    EXPECT_EQ(coin->Find("profile-level-idc").StringValue(), "cfsd,cfhd");
    EXPECT_EQ(coin->Find("codecs").StringValue(), "avc1.64001F,mp4a.40.2");
    // The member keeps the quotes that the recorded property leaves out, so both forms are
    // checked.
    EXPECT_EQ(coin->m_Codecs, "\"avc1.64001F,mp4a.40.2\"");
    EXPECT_EQ(coin->Find("protection").StringValue(), "none,cenc");
    EXPECT_EQ(coin->Find("languages").StringValue(), "en,fr");

    // Lists: the count first, then one list per entry.
    auto names = [](const Property& list) {
        // A nested list is shown by its number of children and anything else by its value. A brand
        // entry thus becomes "brand[0]=[2]", for its iso_brand and its version, and a whole list
        // can be compared in one line.
        std::vector<std::string> out;
        for (const Property& p : list.ListValue())
            out.push_back(p.Name() + "=" +
                          (p.Type() == Property::LIST ? std::string("[") + std::to_string(p.ListValue().size()) + "]"
                                                      : p.StringValue()));
        return out;
    };
    EXPECT_EQ(names(coin->Find("brands")),
              (std::vector<std::string>{"brand_entry_count=2", "brand[0]=[2]", "brand[1]=[2]"}));
    // Element 0 of the list is the count, so element 2 is the second brand, brand[1]. The same
    // shift by one applies to the ID lists below.
    EXPECT_EQ(names(coin->Find("brands").ListValue()[2]), (std::vector<std::string>{"iso_brand=iso6", "version=4"}));
    EXPECT_EQ(names(coin->Find("id_entries")), (std::vector<std::string>{"id_entry_count=1", "idEntry[0]=[2]"}));
    EXPECT_EQ(names(coin->Find("id_entries").ListValue()[1]),
              (std::vector<std::string>{"namespace=urn:dece", "asset_id=urn:dece:asset:1"}));
    EXPECT_EQ(names(coin->Find("id_dependent_entries")),
              (std::vector<std::string>{"id_dependent_entry_count=2", "idEntry[0]=[2]", "idEntry[1]=[2]"}));
    EXPECT_EQ(names(coin->Find("id_dependent_entries").ListValue()[2]),
              (std::vector<std::string>{"namespace=urn:other", "asset_id=x"}));

    // The member vectors hold no count element, so here index 1 is the second entry.
    ASSERT_EQ(coin->m_Brands.size(), 2u);
    EXPECT_EQ(coin->m_Brands[1].m_Brand, fourCC('i', 's', 'o', '6'));
    EXPECT_EQ(coin->m_Brands[1].m_Version, 4u);
    ASSERT_EQ(coin->m_DependentIdEntries.size(), 2u);
    EXPECT_EQ(coin->m_DependentIdEntries[1].m_Namespace, "urn:other");

    const FileProperties& registry = FileProperties::GlobalFileProperties();
    EXPECT_EQ(registry.m_ContentProfiles,
              (std::vector<uint32_t>{fourCC('c', 'f', 's', 'd'), fourCC('c', 'f', 'h', 'd')}));
    // The first code decides the file's profile.
    EXPECT_EQ(registry.m_MediaProfile, uint32_t(MediaProfiles::SD_MEDIA_PROFILE));
    // The enclosing quotes stay on the first and the last item.
    EXPECT_EQ(registry.m_ContentCodecs, (std::vector<std::string>{"\"avc1.64001F", "mp4a.40.2\""}));
}

// Without quotes the property and the registry items both carry the text as written. Find answers
// with a property of type BAD for a name that was not recorded, which is how the missing dependent
// list is recognised.
TEST_F(ContentInformationBoxTest, UnquotedCodecsAndNoDependentEntries)
{
    CoinFields f;
    f.codecs = "avc1.64001F,mp4a.40.2";
    test::ParsedFile file(MoovWithCoin(f), FILE_KIND_UVU, false);
    auto* coin = dynamic_cast<ContentInformationBox*>(file.Path("moov.coin"));
    ASSERT_NE(coin, nullptr);
    EXPECT_EQ(coin->Find("codecs").StringValue(), "avc1.64001F,mp4a.40.2");
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_ContentCodecs,
              (std::vector<std::string>{"avc1.64001F", "mp4a.40.2"}));
    // A dependent count of 0 is read but not recorded.
    EXPECT_EQ(coin->Find("id_dependent_entries").Type(), uint32_t(Property::BAD));
    EXPECT_EQ(coin->Find("id_entries").Type(), uint32_t(Property::LIST));
}

// Each broken rule gives one finding and reading goes on. With the 'coin' at 8, the version is
// reported at the box start, the flags at 17, just after the version byte, and the mime string at
// 20. The flags value 0x000100 appears as its three bytes, 00 01 00.
TEST_F(ContentInformationBoxTest, HeaderRulesOfPassOne)
{
    struct Case {
        const char* name;
        std::function<void(CoinFields&)> change;
        std::vector<std::string> findings;
    };
    const Case cases[] = {
        {"valid", [](CoinFields&) {}, {}},
        {"version 0 is read with the same layout",
         [](CoinFields& f) { f.version = 0; },
         {"coin.2@8: [coin] box version is 0, expected 1"}},
        {"flags", [](CoinFields& f) { f.flags = 0x000100; }, {"coin.3@17: flags found: 00 01 00"}},
        {"mime subtype",
         [](CoinFields& f) { f.mime = "audio/mp4"; },
         {"coin.4@20: mime_subtype_name is [audio/mp4], expected [video/vnd.dece.mp4]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoinFields f;
        c.change(f);
        test::ParsedFile file(MoovWithCoin(f), FILE_KIND_UVU, false);
        EXPECT_TRUE(file.Pass1());
        EXPECT_EQ(Findings(file), c.findings);
        auto* coin = dynamic_cast<ContentInformationBox*>(file.Path("moov.coin"));
        ASSERT_NE(coin, nullptr);
        // Every field is still read.
        ASSERT_EQ(coin->m_IdEntries.size(), 1u);
        EXPECT_EQ(coin->m_IdEntries[0].m_AssetId, "urn:dece:asset:1");
    }
}

// Here the box starts the file, so its finding is at 0 instead of 8, and the parent it names is
// [XXXX].
TEST_F(ContentInformationBoxTest, OutsideTheMovieBoxIsItsOwnFinding)
{
    test::ByteWriter w;
    w.FullBox("coin", 1, 0, [&] { WriteCoinPayload(w, CoinFields()); });
    test::ParsedFile file(w, FILE_KIND_UVU, false);
    EXPECT_EQ(Findings(file),
              (std::vector<std::string>{"coin.1@0: [coin] box expects [moov] as parent, found [XXXX]"}));
}

// An item gives a code made of its first four characters, so "cfsd.x" counts as 'cfsd'. The first
// item alone sets the media profile: "abcd,cfhd" leaves it unknown although the second item is
// valid, and "cfhd,,cfsd" is HD in spite of the gap, which is kept as the value 0. None of this is
// a finding in the first pass; unknown codes are reported in the second.
TEST_F(ContentInformationBoxTest, ProfileCodesThatNameNoProfile)
{
    struct Case {
        const char* profiles;
        std::vector<uint32_t> values;
        uint32_t mediaProfile;
    } const cases[] = {
        {"cfhd", {fourCC('c', 'f', 'h', 'd')}, MediaProfiles::HD_MEDIA_PROFILE},
        {"cfsd.x", {fourCC('c', 'f', 's', 'd')}, MediaProfiles::SD_MEDIA_PROFILE},
        {"abcd,cfhd", {fourCC('a', 'b', 'c', 'd'), fourCC('c', 'f', 'h', 'd')}, MediaProfiles::UNK_MEDIA_PROFILE},
        // Short codes are zero-filled; an empty list leaves the profile alone.
        {"cf", {fourCC('c', 'f', 0, 0)}, MediaProfiles::UNK_MEDIA_PROFILE},
        {"cfhd,,cfsd", {fourCC('c', 'f', 'h', 'd'), 0, fourCC('c', 'f', 's', 'd')}, MediaProfiles::HD_MEDIA_PROFILE},
        {"", {}, MediaProfiles::UNK_MEDIA_PROFILE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profiles);
        CoinFields f;
        f.profiles = c.profiles;
        test::ParsedFile file(MoovWithCoin(f), FILE_KIND_UVU, false);
        EXPECT_EQ(Findings(file), std::vector<std::string>{});
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_ContentProfiles, c.values);
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_MediaProfile, c.mediaProfile);
    }
}

// Boxes that end early: strings without a terminator inside the box and
// counts whose entries do not fit. A 'skip' box follows in the 'moov': its
// first byte is zero, so a read past the 'coin' would find a terminator there.
TEST_F(ContentInformationBoxTest, TruncatedContentNeverReadsPastTheBox)
{
    struct Case {
        const char* name;
        std::function<void(test::ByteWriter&)> payload;
        std::vector<std::string> findings;  // offsets from the 'coin' start at 8
        // Both numbers include the entry at which reading stopped. One complete entry followed by
        // one whose namespace has no terminator therefore makes 2.
        size_t idEntries;
        size_t dependents;
    };
    // These strings take 19, 5, 5, 5 and 3 bytes with their terminators. From byte 12 that leads
    // to 49, where the brand count belongs; any change here moves the offsets of the cases below.
    const auto strings = [](test::ByteWriter& w) {
        w.StrZ("video/vnd.dece.mp4").StrZ("cfhd").StrZ("avc1").StrZ("none").StrZ("en");
    };
    // mime at 12, profile at 31, codecs at 36, protection at 41, languages at 46, counts from 49.
    const Case cases[] = {
        {"mime unterminated",
         [](test::ByteWriter& w) { w.Str("video/vnd"); },
         {"TERM.1@12: [coin] mime_subtype_name"},
         0,
         0},
        {"profile unterminated",
         [](test::ByteWriter& w) { w.StrZ("video/vnd.dece.mp4").Str("cfhd"); },
         {"TERM.1@31: [coin] profile-level-idc"},
         0,
         0},
        {"codecs unterminated",
         [](test::ByteWriter& w) { w.StrZ("video/vnd.dece.mp4").StrZ("cfhd").Str("avc1"); },
         {"TERM.1@36: [coin] codecs"},
         0,
         0},
        {"protection unterminated",
         [](test::ByteWriter& w) { w.StrZ("video/vnd.dece.mp4").StrZ("cfhd").StrZ("avc1").Str("none"); },
         {"TERM.1@41: [coin] protection"},
         0,
         0},
        {"languages unterminated",
         [](test::ByteWriter& w) { w.StrZ("video/vnd.dece.mp4").StrZ("cfhd").StrZ("avc1").StrZ("none").Str("en"); },
         {"TERM.1@46: [coin] languages"},
         0,
         0},
        {"no brand count",
         strings,
         {"BOX .4@49: [coin] box ends before brand_entry_count: 1 bytes needed, 0 left"},
         0,
         0},
        {"brand count of 255 in 8 bytes",
         [&](test::ByteWriter& w) {
             // A brand entry has a fixed size of 8 bytes, so the whole list can be checked against
             // the box at once: 255 times 8 is 2040, while 8 bytes are left from byte 50.
             strings(w);
             w.U8(255).FourCC("ccff").U32(210);
         },
         {"BOX .4@50: [coin] box ends before the end of the brand entries: 2040 bytes needed, 8 left"},
         0,
         0},
        {"no id count",
         [&](test::ByteWriter& w) {
             strings(w);
             w.U8(0);
         },
         {"BOX .4@50: [coin] box ends before id_entry_count: 1 bytes needed, 0 left"},
         0,
         0},
        {"id count of 255 with one entry",
         [&](test::ByteWriter& w) {
             // ID entries have no fixed size, so a count that is too high shows only when a string
             // cannot be read. The entry at 51 takes 9 and 11 bytes, and the next namespace would
             // start at 71, where the box ends.
             strings(w);
             w.U8(0).U8(255).StrZ("urn:dece").StrZ("urn:dece:a");
         },
         {"TERM.1@71: [coin] namespace"},
         2,
         0},
        {"asset_id unterminated",
         [&](test::ByteWriter& w) {
             // The namespace from 51 to 59 is complete, so the finding names the asset_id at 60.
             // The entry still counts as one.
             strings(w);
             w.U8(0).U8(1).StrZ("urn:dece").Str("urn:dece:a");
         },
         {"TERM.1@60: [coin] asset_id"},
         1,
         0},
        {"no dependent count",
         [&](test::ByteWriter& w) {
             strings(w);
             w.U8(0).U8(0);
         },
         {"BOX .4@51: [coin] box ends before id_dependent_entry_count: 1 bytes needed, 0 left"},
         0,
         0},
        {"id count of 0 is followed by the dependent entries",
         [&](test::ByteWriter& w) {
             // An ID count of 0 must not end the reading: the byte after it is the dependent
             // count, and its one entry has to arrive in the dependent list.
             strings(w);
             w.U8(0).U8(0).U8(1).StrZ("urn:dece").StrZ("urn:dece:b");
         },
         {},
         0,
         1},
        {"dependent entry unterminated",
         [&](test::ByteWriter& w) {
             // The complete entry runs from 52 to 71 and the second starts at 72, where "urn" has
             // no terminator. The third announced entry is never started, which leaves 2.
             strings(w);
             w.U8(0).U8(0).U8(3).StrZ("urn:dece").StrZ("urn:dece:b").Str("urn");
         },
         {"TERM.1@72: [coin] namespace"},
         0,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        w.Box("moov", [&] {
            w.FullBox("coin", 1, 0, [&] { c.payload(w); });
            w.Box("skip");
        });
        test::ParsedFile file(w, FILE_KIND_UVU, false);
        // A truncated box is reported but does not make the pass fail.
        EXPECT_TRUE(file.Pass1());
        std::vector<std::string> expected;
        for (const std::string& f : c.findings) {
            // Turns an offset counted from the 'coin' into one counted from the file by adding the
            // 8 bytes of the 'moov' header, so "TERM.1@12: ..." becomes "TERM.1@20: ...". The text
            // must contain an '@' followed by digits and a colon, or the conversion throws.
            const size_t at = f.find('@');
            const size_t colon = f.find(':', at);
            expected.push_back(f.substr(0, at + 1) + std::to_string(std::stoull(f.substr(at + 1, colon - at - 1)) + 8) +
                               f.substr(colon));
        }
        EXPECT_EQ(Findings(file), expected);
        auto* coin = dynamic_cast<ContentInformationBox*>(file.Path("moov.coin"));
        ASSERT_NE(coin, nullptr);
        EXPECT_EQ(coin->m_IdEntries.size(), c.idEntries);
        EXPECT_EQ(coin->m_DependentIdEntries.size(), c.dependents);
        // The box after the 'coin' is found where it starts.
        std::vector<Box*> frees;  // the filler box after the one under test
        file.Path("moov")->ChildrenOfType(fourCC('s', 'k', 'i', 'p'), frees);
        EXPECT_EQ(frees.size(), 1u);
    }
}

// The characters of a string without terminator are dropped and not kept in part: "avc1" reaches
// neither the member, the property nor the registry. Fields read before it keep their values, and
// those after it stay empty.
TEST_F(ContentInformationBoxTest, UnterminatedStringLeavesLaterFieldsEmpty)
{
    test::ByteWriter w;
    w.Box("moov", [&] { w.FullBox("coin", 1, 0, [&] { w.StrZ("video/vnd.dece.mp4").StrZ("cfhd").Str("avc1"); }); });
    test::ParsedFile file(w, FILE_KIND_UVU, false);
    auto* coin = dynamic_cast<ContentInformationBox*>(file.Path("moov.coin"));
    ASSERT_NE(coin, nullptr);
    EXPECT_EQ(coin->m_ProfileLevelIdc, "cfhd");
    EXPECT_EQ(coin->m_Codecs, "");
    EXPECT_EQ(coin->m_Languages, "");
    EXPECT_EQ(coin->Find("codecs").Type(), uint32_t(Property::BAD));
    EXPECT_TRUE(FileProperties::GlobalFileProperties().m_ContentCodecs.empty());
}

// Tracks built by hand: each box reads only its header from a buffer of
// headers, and the facts the track and sample boxes would have found are set
// directly, the way the registry holds them after pass 1.
class Tracks {
public:
    // The handler and a given original format must have at least four characters, as they are read
    // by index. The original format is used only when there is a sample entry to put it under. The
    // encrypted flag is set as given and not derived from 'enca' or 'encv', so a case has to keep
    // the two in step.
    struct Track {
        uint32_t id;
        const char* handler;
        bool encrypted;
        const char* sampleEntry;     // type of the stsd child, or null for no stsd
        const char* originalFormat;  // frma data format under enca/encv, or null
    };

    // Writes one empty box of each type and remembers where it starts, so that Make can build any
    // number of boxes from the same bytes. A type missing from this list makes Make throw, so a
    // new kind of sample entry has to be added here. The order matters: the reader gets the
    // address and size of the buffer once all headers are in it, and the root needs the reader.
    Tracks()
    {
        for (const char* type : {"moov", "trak", "tkhd", "mdia", "minf", "stbl", "stsd", "sinf", "frma", "avc1", "avc3",
                                 "mp4a", "ac-3", "enca", "encv", "stpp"}) {
            m_Offsets[type] = m_Headers.Size();
            m_Headers.Box(type);
        }
        m_Reader.reset(new BitReader(m_Headers.Data(), m_Headers.Size()));
        m_Root.reset(Make<Box>(nullptr, "moov"));
    }

    // Builds the path the second pass has to follow: 'trak' with 'tkhd' and, through 'mdia',
    // 'minf' and 'stbl', the 'stsd' with its sample entry. An encrypted entry can carry 'sinf' and
    // 'frma' below it. A null sample entry leaves the 'stsd' out, and a null original format
    // leaves the 'sinf' out.
    void Add(const Track& t)
    {
        TrackBox* trak = Make<TrackBox>(m_Root.get(), "trak");
        trak->m_HandlerType = fourCC(t.handler[0], t.handler[1], t.handler[2], t.handler[3]);
        trak->m_IsEncrypted = t.encrypted;
        Make<TrackHeaderBox>(trak, "tkhd")->m_TrackId = t.id;
        Box* stbl = Make<Box>(Make<Box>(Make<Box>(trak, "mdia"), "minf"), "stbl");
        if (t.sampleEntry) {
            Box* entry = Make<Box>(Make<Box>(stbl, "stsd"), t.sampleEntry);
            if (t.originalFormat) {
                const char* f = t.originalFormat;
                Make<OriginalFormatBox>(Make<Box>(entry, "sinf"), "frma")->m_DataFormat =
                    fourCC(f[0], f[1], f[2], f[3]);
            }
        }
        m_Tracks.push_back(trak);
    }

    // What the factory would have listed.
    void Register() { FileProperties::GlobalFileProperties().m_TrackBoxes = m_Tracks; }

private:
    template <class T>
    T* Make(Box* parent, const char* type)
    {
        // The reader counts in bits and the offsets are in bytes. The third type, 'tkhd', starts
        // at byte 16 and so at bit 128.
        m_Reader->SetBitPosition(m_Offsets.at(type) * 8);
        T* box = new T(m_Reader.get(), type, parent);
        // Naming the base class keeps an override in T from running; it would look for a payload,
        // and these boxes have none.
        box->Box::Parse();  // the header only
        if (parent)
            parent->Children().push_back(box);
        return box;
    }

    // Members are destroyed in reverse order, so the boxes go before the reader they were built
    // with, and the reader before the bytes it reads. Keep this order when adding members.
    test::ByteWriter m_Headers;
    std::map<std::string, size_t> m_Offsets;
    std::unique_ptr<BitReader> m_Reader;
    std::unique_ptr<Box> m_Root;
    // These pointers own nothing; the tracks are children of the root.
    std::vector<Box*> m_Tracks;
};

struct PassTwoCase {
    const char* name;
    std::vector<Tracks::Track> tracks;
    std::function<void(CoinFields&)> change;
    std::vector<std::string> findings;  // offsets: the 'coin' is at 8; "@end" is the reader's position
};

// Runs the second pass of the 'coin' alone against a chosen set of tracks. The box must have no
// finding after the first pass, so whatever is found later comes from the second. An ASSERT that
// fails here leaves this function but not the test, and the caller goes on with its next case.
void RunPassTwo(const PassTwoCase& c)
{
    SCOPED_TRACE(c.name);
    CoinFields f;
    c.change(f);
    test::ParsedFile file(MoovWithCoin(f), FILE_KIND_UVU, false);
    ASSERT_TRUE(file.Pass1());
    auto* coin = dynamic_cast<ContentInformationBox*>(file.Path("moov.coin"));
    ASSERT_NE(coin, nullptr);
    ASSERT_EQ(Findings(*coin), std::vector<std::string>{});

    // The registry receives plain pointers to these tracks, so they have to live until ParsePass2
    // has returned.
    Tracks tracks;
    for (const Tracks::Track& t : c.tracks)
        tracks.Add(t);
    // This comes after the parse, to replace the track list the registry held until then, and
    // before the second pass, which reads it.
    tracks.Register();
    EXPECT_TRUE(coin->ParsePass2());

    std::vector<std::string> expected;
    for (std::string text : c.findings) {
        // Some findings carry the position of the reader and not that of the box. It depends on
        // the length of the file, so it is taken from the reader after the pass, in whole bytes.
        const size_t end = text.find("@end");
        if (end != std::string::npos)
            text.replace(end, 4, "@" + std::to_string(file.Reader().BitPosition() / 8));
        expected.push_back(text);
    }
    EXPECT_EQ(Findings(*coin), expected);
}

// Three clear tracks with IDs 1, 2 and 3, whose sample entries the cases below match or miss.
const Tracks::Track VIDEO = {1, "vide", false, "avc1", nullptr};
const Tracks::Track AUDIO = {2, "soun", false, "mp4a", nullptr};
const Tracks::Track SUBTITLE = {3, "subt", false, "stpp", nullptr};

// Each list needs one item per track, and each has its own finding when the counts differ. A codec
// is compared up to its first dot, so "avc1.64001F" counts as 'avc1'. A clear track is matched by
// its sample entry and an encrypted one by the format in its 'frma', while a subtitle track
// accepts 'cffi' or 'cfft' whatever its sample entry is.
TEST_F(ContentInformationBoxTest, ListsAgainstTheTracks)
{
    const PassTwoCase cases[] = {
        {"one video track", {VIDEO}, [](CoinFields&) {}, {}},
        {"three tracks in track order",
         {SUBTITLE, AUDIO, VIDEO},
         [](CoinFields& f) {
             // The tracks are added with IDs 3, 2 and 1 while the codecs follow IDs 1, 2 and 3,
             // and still nothing is reported. The pairing thus does not depend on the order in
             // which the tracks are listed.
             f.profiles = "cfhd,cfhd,cfhd";
             f.codecs = "\"avc1.64001F,mp4a.40.2,cfft\"";
             f.protection = "none,none,none";
             f.languages = "en,en,en";
         },
         {}},
        {"profile code count",
         {VIDEO, AUDIO},
         [](CoinFields& f) {
             // The other lists are lengthened to two items so that the profile list, left at one,
             // is the single mismatch.
             f.codecs = "avc1,mp4a";
             f.protection = "none,none";
             f.languages = "en,en";
         },
         {"coin.5@8: Media Profile code count is (1), track count is (2)"}},
        {"invalid profile code",
         {VIDEO},
         [](CoinFields& f) { f.profiles = "cfzz"; },
         {"CMPF.29@end: [coin] invalid 4CC contained in profile-level-idc is: 'cfzz'"}},
        {"short profile code",
         {VIDEO},
         [](CoinFields& f) { f.profiles = "cf"; },
         {"CMPF.29@end: [coin] invalid 4CC contained in profile-level-idc is: 'cf'"}},
        {"codec count",
         {VIDEO},
         [](CoinFields& f) { f.codecs = "avc1,mp4a"; },
         {"coin.6@8: number of CODECS is (2), track count is (1)"}},
        {"clear video track of another coding",
         {{1, "vide", false, "avc3", nullptr}},
         [](CoinFields&) {},
         {"coin.7@8: CODEC type [avc1], track type [not found]"}},
        {"clear audio track of another coding",
         {AUDIO},
         [](CoinFields& f) { f.codecs = "ac-3"; },
         {"coin.7@8: CODEC type [ac-3], track type [not found]"}},
        {"encrypted video whose original format matches",
         {{1, "vide", true, "encv", "avc1"}},
         [](CoinFields& f) { f.protection = "cenc"; },
         {}},
        {"encrypted video of another original format",
         {{1, "vide", true, "encv", "avc3"}},
         [](CoinFields& f) { f.protection = "cenc"; },
         {"coin.7@8: CODEC type [avc1], track type [avc3]"}},
        {"encrypted audio without frma",
         {{1, "soun", true, "enca", nullptr}},
         [](CoinFields& f) {
             // The text after the dot is left out of the finding, and the missing 'frma' shows as
             // [unknown].
             f.codecs = "mp4a.40.2";
             f.protection = "cenc";
         },
         {"coin.7@8: CODEC type [mp4a], track type [unknown]"}},
        {"subtitle codec",
         {SUBTITLE},
         [](CoinFields& f) { f.codecs = "stpp"; },
         {"coin.7@8: CODEC type [stpp], expected [cffi] or [cfft]"}},
        {"image subtitle codec", {SUBTITLE}, [](CoinFields& f) { f.codecs = "cffi"; }, {}},
        {"track without sample description ends the walk",
         {{1, "vide", false, nullptr, nullptr}, {2, "soun", false, "mp4a", nullptr}},
         [](CoinFields& f) {
             f.profiles = "cfhd,cfhd";
             // Neither code matches a track, yet no finding is expected: the first track has no
             // 'stsd', and the comparison stops there without reaching the second.
             f.codecs = "xxxx,yyyy";
             f.protection = "none,none";
             f.languages = "en,en";
         },
         {}},
        {"unquoted codecs are compared the same way",
         {VIDEO, AUDIO},
         [](CoinFields& f) {
             f.profiles = "cfhd,cfhd";
             f.codecs = "avc1.64001F,mp4a.40.2";
             f.protection = "none,none";
             f.languages = "en,en";
         },
         {}},
        {"protection count",
         {VIDEO},
         [](CoinFields& f) { f.protection = "none,none"; },
         {"coin.8@8: Protection scheme count is (2), track count is (1)"}},
        {"clear track named as protected",
         {VIDEO},
         [](CoinFields& f) { f.protection = "cenc"; },
         {"coin.9@8: expected [none], found [cenc]"}},
        {"language count",
         {VIDEO},
         [](CoinFields& f) { f.languages = "en,fr"; },
         {"coin.10@8: Language count is (2), track count is (1)"}},
        {"no tracks, empty lists",
         {},
         [](CoinFields& f) {
             // A list without text counts as zero items and so agrees with zero tracks. The next
             // case keeps the defaults, one item each, and gets all four count findings.
             f.profiles = "";
             f.codecs = "";
             f.protection = "";
             f.languages = "";
         },
         {}},
        {"no tracks",
         {},
         [](CoinFields&) {},
         {"coin.5@8: Media Profile code count is (1), track count is (0)",
          "coin.6@8: number of CODECS is (1), track count is (0)",
          "coin.8@8: Protection scheme count is (1), track count is (0)",
          "coin.10@8: Language count is (1), track count is (0)"}},
    };
    for (const PassTwoCase& c : cases)
        RunPassTwo(c);
}

// Brands are checked one by one and need no match among the tracks, so a single video track is
// enough for these cases.
TEST_F(ContentInformationBoxTest, BrandsAndTheirVersions)
{
    const PassTwoCase cases[] = {
        {"allowed versions",
         {VIDEO},
         [](CoinFields& f) {
             f.brands = {{"ccff", 200}, {"cfd1", 210}, {"cfd2", 200}, {"cfd3", 210},
                         {"cfd4", 200}, {"uvvu", 210}, {"iso6", 4}};
         },
         {}},
        {"cfd4 of version 100",
         {VIDEO},
         [](CoinFields& f) {
             // 'cfd4' is accepted with version 200 in the case above, while the finding for 100
             // names 210 as the expected version.
             f.brands = {{"cfd4", 100}};
         },
         {"coin.16@8: Expected version 210 for brand [cfd4], found 100"}},
        {"iso6 of version 5",
         {VIDEO},
         [](CoinFields& f) {
             f.brands = {{"iso6", 5}};
         },
         {"coin.16@8: Expected version 4 for brand [iso6], found 5"}},
        {"unknown brand",
         {VIDEO},
         [](CoinFields& f) {
             // The known brand after the unknown one adds no finding, so each entry is judged by
             // itself.
             f.brands = {{"mp42", 0}, {"ccff", 210}};
         },
         {"coin.17@8: Found brand [mp42] with version 0"}},
        {"unprintable brand",
         {VIDEO},
         [](CoinFields& f) {
             // The literal is split because a hex escape takes in all hex digits that follow, and
             // 'b' and 'c' are such digits. Joined, it would no longer be the four bytes 'a', 1,
             // 'b' and 'c'.
             f.brands = {
                 {"a\x01"
                  "bc",
                  1}};
         },
         {"coin.17@8: Found brand [XXXX] with version 1"}},
    };
    for (const PassTwoCase& c : cases)
        RunPassTwo(c);
}

// Two rules apply to each ID entry: its namespace has to be the configured prefix, and its asset
// ID has to agree with the namespace of the same entry. "urn:other" with "urn:other:1" therefore
// breaks just the first. The finding for the second carries no text, so its line ends after the
// colon.
TEST_F(ContentInformationBoxTest, IdEntriesAgainstThePrefixAndTheExpectedAsset)
{
    ConfigOptions::GlobalConfigOptions().m_UriPrefix = "urn:dece";
    const PassTwoCase cases[] = {
        {"namespace and asset ID agree", {VIDEO}, [](CoinFields&) {}, {}},
        {"asset ID without the namespace",
         {VIDEO},
         [](CoinFields& f) {
             f.ids = {{"urn:dece", "urn:other:1"}};
         },
         {"coin.12@8: "}},
        {"another namespace",
         {VIDEO},
         [](CoinFields& f) {
             f.ids = {{"urn:other", "urn:other:1"}};
         },
         {"coin.11@8: Asset ID namespace is: urn:other, configured namespace is: urn:dece"}},
        {"both",
         {VIDEO},
         [](CoinFields& f) {
             // The first asset ID would fit the configured prefix but not its own namespace, so it
             // breaks both rules. The second entry fits both and adds nothing.
             f.ids = {{"urn:other", "urn:dece:1"}, {"urn:dece", "urn:dece:2"}};
         },
         {"coin.11@8: Asset ID namespace is: urn:other, configured namespace is: urn:dece", "coin.12@8: "}},
        {"dependent entries have no rule",
         {VIDEO},
         [](CoinFields& f) {
             // As an ID entry this pair would break both rules.
             f.dependents = {{"urn:x", "y"}};
         },
         {}},
    };
    for (const PassTwoCase& c : cases)
        RunPassTwo(c);
}

TEST_F(ContentInformationBoxTest, AssetIdAgainstTheOneThePackageExpects)
{
    struct Case {
        const char* expected;
        std::vector<std::string> findings;
    } const cases[] = {
        {"", {}},
        {"urn:dece:asset:1", {}},
        {"urn:dece:asset:2",
         {"coin.13@8: Asset ID is: urn:dece:asset:1, MetadataMovie Track Asset ID is: urn:dece:asset:2"}},
    };
    ConfigOptions::GlobalConfigOptions().m_UriPrefix = "urn:dece";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        test::ParsedFile file(MoovWithCoin(CoinFields()), FILE_KIND_UVU, false);
        auto* coin = dynamic_cast<ContentInformationBox*>(file.Path("moov.coin"));
        ASSERT_NE(coin, nullptr);
        // Set after the parse, so that the value is in place for the check called next. Calling
        // that check directly keeps the comparison with the tracks out of the result.
        FileProperties::GlobalFileProperties().m_ExpectedAssetId = c.expected;
        coin->ValidateIdEntries();
        EXPECT_EQ(Findings(*coin), c.findings);
    }
}

TEST_F(ContentInformationBoxTest, PassTwoThroughTheAnalysisWithTheFactoryTrackList)
{
    // Two 'trak' boxes listed by the factory; the lists name one track.
    test::ByteWriter w;
    // The two 'trak' boxes are empty, as only their number matters here. Findings that the movie
    // and track rules raise about them are left out by Findings.
    w.Box("moov", [&] {
        w.FullBox("coin", 1, 0, [&] { WriteCoinPayload(w, CoinFields()); });
        w.Box("trak");
        w.Box("trak");
    });
    test::ParsedFile file(w);
    EXPECT_TRUE(file.Pass2());
    EXPECT_EQ(Findings(file), (std::vector<std::string>{
                                  "coin.5@8: Media Profile code count is (1), track count is (2)",
                                  "coin.6@8: number of CODECS is (1), track count is (2)",
                                  "coin.8@8: Protection scheme count is (1), track count is (2)",
                                  "coin.10@8: Language count is (1), track count is (2)",
                              }));
}

}  // namespace
