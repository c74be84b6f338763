/*
 * Parses generated files with 'stpp' entries and checks the three strings, the child boxes, the
 * detection of images from 'subs' tables, and the later validation of namespaces and schema
 * locations. Parsing alone reads the strings, looks at the track's fragments and judges the MIME
 * type; the namespace and schema rules run when a test calls the validation methods afterwards.
 * The two stages report at different places, parsing at offsets in the entry and validation at the
 * reader's current position. The process-wide FileProperties link the stages: parsing registers
 * the entry under its track, and validation takes the namespaces declared by the documents from
 * there.
 */
#include "sampledesc/SubtitleSampleEntryBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "sampledesc/SampleEntryFixture.h"
#include "support/BoxFindings.h"

namespace {

const std::string TTML = "http://www.w3.org/ns/ttml";
const std::string TEXT_SCHEMA = "cff-tt-text-ttaf1-dfxp-1.0.7.xsd";
const std::string IMAGE_SCHEMA = "cff-tt-image-ttaf1-dfxp-1.0.7.xsd";
// Expected messages below spell this number out as "Track 10001", so a new value must be changed
// there as well.
const uint32_t TRACK = 10001;

// The result of one parse. `entry` stays null if the path leads to no box or to one of another
// class, so tests assert it before use; it is a plain pointer that this struct does not delete.
struct Parsed {
    std::unique_ptr<test::ParsedFile> file;
    SubtitleSampleEntryBox* entry = nullptr;
};

// A subtitle track whose 'stpp' payload after the shared fields is `payload`.
Parsed ParseSubtitle(const std::function<void(test::ByteWriter&)>& payload,
                     std::vector<test::EntryFile::Fragment> fragments = {})
{
    test::EntryFile f;
    f.trackId = TRACK;
    f.handler = "subt";
    // The shared fields are six zero bytes and a data reference index of 1. With the 8-byte box
    // header they take 16 bytes, so `payload` starts at offset 16 of the entry, the base of the
    // offsets expected in MissingStrings.
    f.entries = [&](test::ByteWriter& w) { w.Box("stpp", [&] { w.Zeros(6).U16(1); payload(w); }); };
    f.fragments = std::move(fragments);
    Parsed p;
    p.file = test::ParseEntryFile(f);
    p.entry = dynamic_cast<SubtitleSampleEntryBox*>(p.file->Path(test::EntryPath("stpp")));
    return p;
}

std::function<void(test::ByteWriter&)> Strings(const std::string& ns, const std::string& schema,
                                               const std::string& mime)
{
    // Captures copies, so the returned function does not depend on the lifetime of the strings
    // passed in, some of which are temporaries. The order of the three strings is the order in
    // which the entry reads them.
    return [=](test::ByteWriter& w) { w.StrZ(ns).StrZ(schema).StrZ(mime); };
}

// A 'subs' (version 0 or 1) with entries of (sample_delta, subsample_count).
std::function<void(test::ByteWriter&)> Subs(unsigned version, std::vector<std::pair<uint32_t, uint16_t>> entries)
{
    // The list must be captured by value: the case tables keep this function long after the braced
    // list it was built from is gone.
    return [=](test::ByteWriter& w) {
        w.FullBox("subs", version, 0, [&] {
            w.U32(entries.size());
            for (const auto& entry : entries) {
                w.U32(entry.first).U16(entry.second);
                // Writes as many records as the count announces, 8 bytes apiece in version 0 and
                // 10 in version 1, where the size field is 32 bits wide. A reader has to step over
                // exactly these bytes to find the next entry.
                for (uint16_t i = 0; i < entry.second; ++i) {
                    if (version == 1)
                        w.U32(100);
                    else
                        w.U16(100);
                    w.U8(0).U8(0).U32(0);
                }
            }
        });
    };
}

TEST(SubtitleSampleEntryBox, ValidEntry)
{
    Parsed p = ParseSubtitle([](test::ByteWriter& w) {
        // The function made by Strings is called at once on the same writer, so that the 'btrt'
        // lands right behind the third NUL.
        Strings(TTML, "http://www.example.com/schemas/" + TEXT_SCHEMA, "")(w);
        w.Box("btrt", [&] { w.U32(0).U32(0).U32(0); });
    });
    ASSERT_TRUE(p.file->Pass1());
    ASSERT_NE(p.entry, nullptr);
    EXPECT_EQ(test::OwnFindings(p.entry), std::vector<std::string>());
    const std::vector<std::string> properties = test::PropertyTexts(*p.entry);
    // This must be an assertion, since the range below starts nine properties in and would be
    // invalid on a shorter list. The first nine are not compared here; the last four are the index
    // and the three strings.
    ASSERT_EQ(properties.size(), 13u);
    EXPECT_EQ(std::vector<std::string>(properties.begin() + 9, properties.end()),
              (std::vector<std::string>{"data_ref_index=1", "namespace=" + TTML,
                                        "schema_location=http://www.example.com/schemas/" + TEXT_SCHEMA,
                                        "image_mime_type="}));
    EXPECT_TRUE(p.entry->m_StringsRead);
    EXPECT_FALSE(p.entry->m_HasImages);
    EXPECT_EQ(p.entry->m_TrackId, TRACK);
    // The 'btrt' is found, which shows that child boxes are looked for directly after the last
    // string.
    EXPECT_EQ(p.entry->Children().size(), 1u);
    EXPECT_EQ(p.entry->BoxErrorSource(), fourCC('s', 't', 'p', 'p'));
    // Registration happens during parsing, under the track's id, without a separate call.
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_SampleEntries[TRACK], p.entry);
}

TEST(SubtitleSampleEntryBox, MissingStrings)
{
    // clang-format off
    struct Case {
        const char* name;
        std::function<void(test::ByteWriter&)> payload;
        std::string finding;    // at the byte offset given below, from the entry's first byte
        // The place where the missing string should have begun. Strings start at 16; "ns" with its
        // NUL takes 3 bytes, giving 19 for the second, and "s" with its NUL takes 2 more, giving
        // 21 for the third.
        uint64_t offsetInEntry;
    } const cases[] = {
        {"no payload", [](test::ByteWriter&) {}, "stpp.1:", 16},
        {"namespace without NUL", [](test::ByteWriter& w) { w.Str("http://x"); }, "stpp.1:", 16},
        {"payload ends after the namespace", [](test::ByteWriter& w) { w.StrZ("ns"); }, "stpp.2:", 19},
        {"schema_location without NUL", [](test::ByteWriter& w) { w.StrZ("ns").Str("s"); }, "stpp.2:", 19},
        {"payload ends after the schema_location", [](test::ByteWriter& w) { w.StrZ("ns").StrZ("s"); }, "stpp.3:", 21},
        {"image_mime_type without NUL", [](test::ByteWriter& w) { w.StrZ("ns").StrZ("s").Str("image/png"); }, "stpp.3:", 21},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed p = ParseSubtitle(c.payload);
        ASSERT_TRUE(p.file->Pass1());
        ASSERT_NE(p.entry, nullptr);
        // A single finding is expected even when all three strings are missing: reading stops at
        // the first one that has no end.
        EXPECT_EQ(test::OwnFindings(p.entry),
                  (std::vector<std::string>{test::At(p.entry->ByteOffset() + c.offsetInEntry, c.finding)}));
        EXPECT_FALSE(p.entry->m_StringsRead);
        // The strings count together or not at all. When only the third is missing, the namespace
        // was complete in the file and still gets no property.
        EXPECT_EQ(p.entry->Find("namespace").Type(), Property::BAD);
        EXPECT_EQ(p.entry->Find("image_mime_type").Type(), Property::BAD);
        // The track is not looked up for an entry whose strings are missing.
        EXPECT_EQ(p.entry->m_TrackId, 0u);
        EXPECT_EQ(p.entry->Children().size(), 0u);
        // Nothing read beyond the entry: the string search stops at its end.
        EXPECT_EQ(test::OwnFindings(p.file->Path("moov.trak.mdia.minf.stbl.stts")), std::vector<std::string>());
    }
}

TEST(SubtitleSampleEntryBox, StringsEndAtTheEntry)
{
    // The namespace's NUL lies in the next box, not in the entry.
    test::EntryFile f;
    f.trackId = TRACK;
    f.handler = "subt";
    // The entry ends after "abc", at 19 bytes. A search that ran on would take in bytes of
    // whatever follows up to the next zero.
    f.entries = [&](test::ByteWriter& w) { w.Box("stpp", [&] { w.Zeros(6).U16(1).Str("abc"); }); };
    auto file = test::ParseEntryFile(f);
    auto* entry = dynamic_cast<SubtitleSampleEntryBox*>(file->Path(test::EntryPath("stpp")));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(test::OwnFindings(entry), (std::vector<std::string>{test::At(entry->ByteOffset() + 16, "stpp.1:")}));
    // The unterminated text must not be kept as a partial value, either.
    EXPECT_TRUE(entry->m_Namespace.empty());
}

TEST(SubtitleSampleEntryBox, ChildBoxes)
{
    // clang-format off
    struct Case {
        std::vector<std::string> children;
        // Unexpected types are reported before the count of 'btrt'. In the last case one 'free'
        // stands among three 'btrt', so the count covers all children and not just neighbouring
        // ones.
        std::vector<std::string> expected;  // all at the entry's offset
    } const cases[] = {
        {{}, {}},
        {{"btrt"}, {}},
        {{"btrt", "btrt"}, {"stpp.5:found 2 [btrt] boxes"}},
        {{"abcd"}, {"stpp.4:found box type [abcd]"}},
        {{"btrt", "free", "btrt", "btrt"}, {"stpp.4:found box type [free]", "stpp.5:found 3 [btrt] boxes"}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.children.size());
        Parsed p = ParseSubtitle([&](test::ByteWriter& w) {
            Strings(TTML, TEXT_SCHEMA, "")(w);
            for (const std::string& child : c.children)
                w.Box(child.c_str(), [&] { w.U32(0).U32(0).U32(0); });
        });
        ASSERT_NE(p.entry, nullptr);
        std::vector<std::string> expected;
        for (const std::string& finding : c.expected)
            expected.push_back(test::At(p.entry->ByteOffset(), finding));
        EXPECT_EQ(test::OwnFindings(p.entry), expected);
        // Children that caused a finding are still parsed and kept.
        EXPECT_EQ(p.entry->Children().size(), c.children.size());
    }
}

TEST(SubtitleSampleEntryBox, ImagesDecideTheMimeType)
{
    using Fragment = test::EntryFile::Fragment;
    // clang-format off
    struct Case {
        const char* name;
        std::string mime;
        // The fragments of the file in order, as track id and 'subs' writer; a null writer gives a
        // fragment without 'subs'.
        std::vector<Fragment> fragments;
        // True when the first sample of one of the track's fragments has more than one sub-sample.
        // Deltas add up to the sample number: {0, 1}, {1, 2} reaches sample 1 at the second entry
        // with 2 sub-samples, so there are images, whereas {2, 2} begins at sample 2 and says
        // nothing about sample 1.
        bool hasImages;
        // The MIME type must match the flag both ways: "image/png" exactly when images were found,
        // empty otherwise.
        const char* finding;  // at the entry's offset; null for none
    } const cases[] = {
        {"no fragments, no MIME type", "", {}, false, nullptr},
        {"no fragments, png", "image/png", {}, false, "stpp.8:no images present, expected empty string, found \"image/png\""},
        {"fragments without subs", "", {{TRACK, nullptr}, {TRACK, nullptr}}, false, nullptr},
        {"one sub-sample per sample", "", {{TRACK, Subs(0, {{1, 1}, {1, 1}})}}, false, nullptr},
        {"no sub-samples", "", {{TRACK, Subs(0, {{1, 0}})}}, false, nullptr},
        {"images in the first sample", "image/png", {{TRACK, Subs(0, {{1, 3}})}}, true, nullptr},
        {"images, version 1 records", "image/png", {{TRACK, Subs(1, {{1, 2}})}}, true, nullptr},
        {"images in a later fragment", "image/png", {{TRACK, Subs(0, {{1, 1}})}, {TRACK, Subs(0, {{1, 2}})}}, true, nullptr},
        {"images, empty MIME type", "", {{TRACK, Subs(0, {{1, 2}})}}, true,
         "stpp.8:images are present, expected \"image/png\", found \"\""},
        {"images, other MIME type", "image/jpeg", {{TRACK, Subs(0, {{1, 2}})}}, true,
         "stpp.8:images are present, expected \"image/png\", found \"image/jpeg\""},
        // Only the first sample of a fragment is looked at.
        {"images in the second sample only", "", {{TRACK, Subs(0, {{1, 1}, {1, 2}})}}, false, nullptr},
        {"first entry for sample 2", "", {{TRACK, Subs(0, {{2, 2}})}}, false, nullptr},
        {"first entry delta 0, then sample 1", "image/png", {{TRACK, Subs(0, {{0, 1}, {1, 2}})}}, true, nullptr},
        {"images in another track", "", {{TRACK + 1, Subs(0, {{1, 2}})}}, false, nullptr},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed p = ParseSubtitle(Strings(TTML, TEXT_SCHEMA, c.mime), c.fragments);
        ASSERT_NE(p.entry, nullptr);
        // Parsing has already settled the flag; no validation method has been called at this
        // point.
        EXPECT_EQ(p.entry->m_HasImages, c.hasImages);
        std::vector<std::string> expected;
        if (c.finding)
            expected.push_back(test::At(p.entry->ByteOffset(), c.finding));
        EXPECT_EQ(test::OwnFindings(p.entry), expected);
    }
}

// Many entries of one track: each learns whether any fragment holds images
// from records read about once in all, not once per entry.
TEST(SubtitleSampleEntryBox, ManyEntriesReadTheFragmentsOnce)
{
    // Looking through 30 fragments again for each of 20 entries would take 600 visits, far above
    // the limit of 2 * (20 + 30) = 100 reads checked at the end. Lowering these numbers would
    // narrow that gap and weaken the test.
    const size_t entries = 20, fragments = 30;
    for (bool images : {false, true}) {
        SCOPED_TRACE(images ? "images in the last fragment" : "no images");
        test::EntryFile f;
        f.trackId = TRACK;
        f.handler = "subt";
        // Has to agree with the number of boxes that the function below writes.
        f.entryCount = entries;
        f.entries = [&](test::ByteWriter& w) {
            for (size_t i = 0; i < entries; ++i)
                w.Box("stpp", [&] {
                    w.Zeros(6).U16(1);
                    Strings(TTML, TEXT_SCHEMA, images ? "image/png" : "")(w);
                });
        };
        // The first 29 fragments have one sub-sample each, so the answer depends on the last one
        // and the search cannot end early in either round.
        f.fragments.assign(fragments - 1, test::EntryFile::Fragment{TRACK, Subs(0, {{1, 1}})});
        f.fragments.push_back({TRACK, Subs(0, {{1, uint16_t(images ? 2 : 1)}})});
        // Declared before the file so that it is destroyed after it. A new store in each round
        // starts the count afresh.
        test::CountingRecordStore store;
        const std::unique_ptr<test::ParsedFile> file = test::ParseEntryFile(f, store);
        const std::vector<Box*> boxes = test::EntriesOfType(*file, "stpp");
        ASSERT_EQ(boxes.size(), entries);
        for (Box* box : boxes) {
            auto* entry = dynamic_cast<SubtitleSampleEntryBox*>(box);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->m_HasImages, images);
        }
        // An upper limit and not an exact number, which leaves room for a few extra reads per
        // entry and fragment but not for their product.
        EXPECT_LE(store.Reads(), 2 * (entries + fragments));
    }
}

TEST(SubtitleSampleEntryBox, CorruptSubSampleTables)
{
    // clang-format off
    struct Case {
        const char* name;
        // Each table promises more than it holds. The first claims 0xFFFFFFFF entries but ends
        // after one entry with a single 8-byte record, so the end of the data must stop the loop,
        // not the count. The second announces 1000 records, 8000 bytes, and supplies 4. The third
        // breaks off inside the sub-sample count of sample 1, and the byte 2 that is there must
        // not pass for a count of two.
        std::function<void(test::ByteWriter&)> subs;
    } const cases[] = {
        {"entry count of all ones", [](test::ByteWriter& w) { w.FullBox("subs", 0, 0, [&] { w.U32(0xFFFFFFFF).U32(0).U16(1).U16(5).U8(0).U8(0).U32(0); }); }},
        {"records cut short before sample 1", [](test::ByteWriter& w) { w.FullBox("subs", 0, 0, [&] { w.U32(2).U32(0).U16(1000).U32(0); }); }},
        {"entry cut short", [](test::ByteWriter& w) { w.FullBox("subs", 0, 0, [&] { w.U32(1).U32(1).U8(2); }); }},
        {"no entry count", [](test::ByteWriter& w) { w.FullBox("subs", 0, 0, [&] { w.U16(1); }); }},
        {"empty", [](test::ByteWriter& w) { w.Box("subs"); }},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed p = ParseSubtitle(Strings(TTML, TEXT_SCHEMA, ""), {{TRACK, c.subs}});
        ASSERT_NE(p.entry, nullptr);
        // A table that cannot be read counts as showing no images, so the empty MIME type is right
        // and the entry gets no finding.
        EXPECT_FALSE(p.entry->m_HasImages);
        EXPECT_EQ(test::OwnFindings(p.entry), std::vector<std::string>());
    }
}

TEST(SubtitleSampleEntryBox, NamespacesAgainstTheDocuments)
{
    const std::string styling = TTML + "#styling";
    const std::string smpte = "http://www.smpte-ra.org/schemas/2052-1/2010/smpte-tt";
    const std::string xsi = "http://www.w3.org/2001/XMLSchema-instance";
    // clang-format off
    struct Case {
        const char* name;
        // The namespace field of the entry, a list separated by blanks. The schema location is a
        // single file name in all cases, which is enough for one namespace; two listed namespaces
        // therefore also bring the stpp.10 finding.
        std::string ns;
        // The namespaces found in the track's documents. A listed name uses up its match, so the
        // same name listed twice is reported the second time. The xsi and "#styling" names may be
        // declared without being listed.
        std::set<std::string> declared;
        // Findings about namespaces come before those about the schema location, in the order in
        // which they are recorded.
        std::vector<std::string> expected;  // "W " marks a warning
    } const cases[] = {
        {"the TTML namespace alone", TTML, {TTML}, {}},
        {"declared but not listed", TTML, {TTML, smpte},
         {"stpp.6:Track 10001, expecting \"" + smpte + "\" to be included, found \"" + TTML + "\""}},
        {"listed but not declared", TTML + " " + smpte, {TTML},
         {"stpp.9:Track 10001, found \"" + smpte + "\" which does not appear in corresponding subtitle document",
          "stpp.10:Track 10001, expected namespace/schemaLocation pairs but found 1 items in schema_location"}},
        {"documents never read", TTML, {},
         {"stpp.9:Track 10001, found \"" + TTML + "\" which does not appear in corresponding subtitle document"}},
        {"builtin namespace listed", TTML + " " + xsi, {TTML, xsi},
         {"stpp.9:Track 10001, found prohibited namespace field:\"" + xsi + "\"",
          "stpp.10:Track 10001, expected namespace/schemaLocation pairs but found 1 items in schema_location"}},
        {"builtin namespace not listed", TTML, {TTML, xsi}, {}},
        {"ttml sub-namespace listed", TTML + " " + styling, {TTML, styling},
         {"W stpp.9:Track 10001, unexpected \"ttml#\" namespace: \"" + styling + "\"in namespace:\"" + TTML + " " + styling + "\"",
          "stpp.10:Track 10001, expected namespace/schemaLocation pairs but found 1 items in schema_location"}},
        {"ttml sub-namespace not listed", TTML, {TTML, styling}, {}},
        {"TTML namespace missing", smpte, {smpte},
         {"stpp.11:Track 10001, expected to find \"" + TTML + "\" in namespace field:\"" + smpte + "\"",
          "stpp.7:expecting \"" + TTML + " " + TEXT_SCHEMA + "\" to be included in schema_location=\"" + TEXT_SCHEMA + "\""}},
        {"TTML namespace listed twice", TTML + " " + TTML, {TTML},
         {"stpp.9:Track 10001, found \"" + TTML + "\" which does not appear in corresponding subtitle document",
          "stpp.10:Track 10001, expected namespace/schemaLocation pairs but found 1 items in schema_location"}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed p = ParseSubtitle(Strings(c.ns, TEXT_SCHEMA, ""));
        ASSERT_NE(p.entry, nullptr);
        // Parsing must leave no finding, so that what is compared below stems from the validation
        // call alone.
        ASSERT_EQ(test::OwnFindings(p.entry), std::vector<std::string>());
        // Replaces the whole set, so no name from the case before remains. It has to happen before
        // the call below, which compares the listed names with it.
        FileProperties::GlobalFileProperties().m_SubtitleNamespaces[TRACK] = c.declared;
        p.entry->ValidateNamespaceAndSchemaLocation();
        // Validation findings carry the reader's position at the time of the call and not the
        // offset of the entry, so the expected texts are built from it.
        const uint64_t position = p.entry->Reader()->BytePosition();
        std::vector<std::string> expected;
        for (const std::string& finding : c.expected) {
            // The mark is cut off before At inserts the position and then put back in front: "W
            // stpp.9:text" becomes "W " followed by At(position, "stpp.9:text"). Unmarked texts
            // are expected as errors.
            const bool warning = finding.compare(0, 2, "W ") == 0;
            expected.push_back((warning ? "W " : "E ") + test::At(position, warning ? finding.substr(2) : finding));
        }
        std::vector<std::string> found;
        for (const std::string& marked : test::MarkedFindings(*p.entry)) {
            // "E src.id@offset: detail" -> "E src.id@offset:detail", as At writes it
            const size_t colon = marked.find(": ");
            // Drops the blank after the first ": ", which is the one behind the offset. Later
            // colons in the message, such as the one in "namespace: ", stay as they are.
            found.push_back(marked.substr(0, colon + 1) + marked.substr(colon + 2));
        }
        EXPECT_EQ(found, expected);
    }
}

TEST(SubtitleSampleEntryBox, SchemaLocations)
{
    const std::string smpte = "http://www.smpte-ra.org/schemas/2052-1/2010/smpte-tt";
    const std::string url = "http://www.decellc.com/schemas/" + TEXT_SCHEMA;
    // clang-format off
    struct Case {
        const char* name;
        std::string ns;
        // One namespace may stand with a single item, whose last path part is compared with the
        // schema name. Otherwise the items must form pairs of namespace and location: 0 or 3 items
        // give stpp.10 and no further check, and a pair for a lone namespace is reported as
        // stpp.12.
        std::string schema;
        // Decides which schema file the TTML namespace needs, the image one or the text one. The
        // version in the name counts too: 1.0.6 does not satisfy 1.0.7.
        bool images;
        // A listed namespace without a pair gives one stpp.7. If it is the TTML namespace, a
        // second one follows, as its schema file is missing as well.
        std::vector<std::string> expected;
    } const cases[] = {
        {"one namespace, one schema URL", TTML, url, false, {}},
        {"one namespace, a bare file name", TTML, TEXT_SCHEMA, false, {}},
        {"one namespace, a Windows path", TTML, "C:\\schemas\\" + TEXT_SCHEMA, false, {}},
        {"one namespace, a pair", TTML, TTML + " " + url, false,
         {"stpp.12:Track 10001, namespace: \"" + TTML + "\", schema_location: \"" + TTML + " " + url + "\""}},
        {"one namespace, no schema", TTML, "", false,
         {"stpp.10:Track 10001, expected namespace/schemaLocation pairs but found 0 items in schema_location"}},
        {"one namespace, three items", TTML, "a b c", false,
         {"stpp.10:Track 10001, expected namespace/schemaLocation pairs but found 3 items in schema_location"}},
        {"two namespaces, three items", TTML + " " + smpte, TTML + " " + url + " x", false,
         {"stpp.10:Track 10001, expected namespace/schemaLocation pairs but found 3 items in schema_location"}},
        {"two namespaces, both paired", TTML + " " + smpte, TTML + " " + url + " " + smpte + " smpte-tt.xsd", false, {}},
        {"two namespaces, only the second paired", TTML + " " + smpte, smpte + " smpte-tt.xsd", false,
         {"stpp.7:expecting \"" + TTML + "\" to be included in schema_location=\"" + smpte + " smpte-tt.xsd\"",
          "stpp.7:expecting \"" + TTML + " " + TEXT_SCHEMA + "\" to be included in schema_location=\"" + smpte + " smpte-tt.xsd\""}},
        {"two namespaces, only the first paired", TTML + " " + smpte, TTML + " " + url, false,
         {"stpp.7:expecting \"" + smpte + "\" to be included in schema_location=\"" + TTML + " " + url + "\""}},
        {"text schema for an image track", TTML, url, true,
         {"stpp.7:expecting \"" + TTML + " " + IMAGE_SCHEMA + "\" to be included in schema_location=\"" + url + "\""}},
        {"image schema for an image track", TTML, "http://x/" + IMAGE_SCHEMA, true, {}},
        {"older schema version", TTML, "cff-tt-text-ttaf1-dfxp-1.0.6.xsd", false,
         {"stpp.7:expecting \"" + TTML + " " + TEXT_SCHEMA + "\" to be included in schema_location=\"cff-tt-text-ttaf1-dfxp-1.0.6.xsd\""}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<test::EntryFile::Fragment> fragments;
        // Two sub-samples in sample 1 make this an image track. The MIME type passed below has to
        // change along with it, or parsing itself would report stpp.8.
        if (c.images)
            fragments.push_back({TRACK, Subs(0, {{1, 2}})});
        Parsed p = ParseSubtitle(Strings(c.ns, c.schema, c.images ? "image/png" : ""), fragments);
        ASSERT_NE(p.entry, nullptr);
        ASSERT_EQ(p.entry->m_HasImages, c.images);
        ASSERT_EQ(test::OwnFindings(p.entry), std::vector<std::string>());
        std::vector<std::string> namespaces;
        // ValidateSchemaLocation takes the namespaces as a list, so the field is split here.
        // Calling it directly leaves out the comparison with declared namespaces, and the global
        // set need not be filled.
        split(c.ns, ' ', namespaces);
        p.entry->ValidateSchemaLocation(namespaces);
        std::vector<std::string> expected;
        for (const std::string& finding : c.expected)
            expected.push_back(test::At(p.entry->Reader()->BytePosition(), finding));
        EXPECT_EQ(test::OwnFindings(p.entry), expected);
    }
}

TEST(SubtitleSampleEntryBox, NothingToValidateWithoutTheStrings)
{
    // The payload ends after the namespace, so parsing has already recorded a finding. The test
    // therefore compares the number of errors before and after instead of expecting none.
    Parsed p = ParseSubtitle([](test::ByteWriter& w) { w.StrZ(TTML); });
    ASSERT_NE(p.entry, nullptr);
    const size_t before = p.entry->Errors().size();
    p.entry->ValidateNamespaceAndSchemaLocation();
    EXPECT_EQ(p.entry->Errors().size(), before);
}

// The text is split at '/' first and the last piece is taken; the backslash is tried only if that
// gives a single piece. In "dir/sub\\a.xsd" the slash decides, so the result keeps its backslash:
// "sub\\a.xsd".
TEST(SubtitleSampleEntryBox, FileBaseName)
{
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://www.example.com/schemas/a.xsd", "a.xsd"},
        {"a.xsd", "a.xsd"},
        {"dir\\sub\\a.xsd", "a.xsd"},
        {"dir/sub\\a.xsd", "sub\\a.xsd"},
        // A single piece at '/' sends the split to the backslash, which leaves the text whole.
        {"dir/", "dir/"},
        {"", ""},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(SubtitleSampleEntryBox::GetFileBaseName(c.first), c.second) << c.first;
}

}  // namespace
