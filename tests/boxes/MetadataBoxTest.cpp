#include "boxes/MetadataBox.h"

#include "boxes/ItemLocationBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "support/BoxFindings.h"
#include "support/MetadataWriter.h"
#include "support/ParsedFile.h"

namespace {

const std::string DOCUMENT = "<MetadataMovie/>";

// The 'meta' of a 'moov' that holds nothing else, at offset 8.
test::ByteWriter InMovie(const std::function<void(test::ByteWriter&)>& meta)
{
    test::ByteWriter w;
    w.Box("moov", [&] { meta(w); });
    return w;
}

// A 'meta' at the top level, at offset 0.
test::ByteWriter AtTopLevel(const std::function<void(test::ByteWriter&)>& meta)
{
    test::ByteWriter w;
    meta(w);
    return w;
}

void WriteMeta(test::ByteWriter& w, const test::MetadataBoxFields& f)
{
    test::WriteMetadataBox(w, f);
}

TEST(MetadataBox, RequiredMetadataBox)
{
    test::ParsedFile file(InMovie([](test::ByteWriter& w) { WriteMeta(w, test::MetadataBoxFields::Required(DOCUMENT)); }));
    const Box* meta = file.Path("moov.meta");
    ASSERT_NE(dynamic_cast<const MetadataBox*>(meta), nullptr);
    EXPECT_EQ(test::OwnFindings(meta), std::vector<std::string>());
    EXPECT_EQ(meta->Find("hdlr_count").StringValue(), "1");
    EXPECT_EQ(meta->Find("xml_count").StringValue(), "1");
    EXPECT_EQ(meta->Find("iloc_count").StringValue(), "1");
    EXPECT_EQ(meta->Find("idat_count").StringValue(), "0");
    EXPECT_EQ(static_cast<Box*>(FileProperties::GlobalFileProperties().m_MovieItemLocationBox), file.Path("moov.meta.iloc"));
}

TEST(MetadataBox, Rules)
{
    using Fields = test::MetadataBoxFields;
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const struct {
        const char* name;
        test::ByteWriter bytes;
        uint32_t fileKind;
        const char* path;
        std::vector<std::string> findings;
    } cases[] = {
        {"required metadata in a single-track file",
         InMovie([](test::ByteWriter& w) { WriteMeta(w, Fields::Required(DOCUMENT)); }), FILE_KIND_UVA, "moov.meta",
         {"meta.4@20:"}},
        {"optional metadata at its size limit",
         AtTopLevel([](test::ByteWriter& w) {
             w.FullBox("meta", 0, 0, [&] {
                 test::WriteMetadataHandler(w, "Optional Metadata");
                 test::WriteXmlBox(w, DOCUMENT + std::string(1, '\0'));
                 w.Box("free", [&] { w.Zeros(262144 - 12 - 50 - 8 - 8 - DOCUMENT.size() - 1 - 4); });
             });
         }),
         FILE_KIND_UVU, "meta", {}},
        {"optional metadata one byte over",
         AtTopLevel([](test::ByteWriter& w) {
             w.FullBox("meta", 0, 0, [&] {
                 test::WriteMetadataHandler(w, "Optional Metadata");
                 test::WriteXmlBox(w, DOCUMENT + std::string(1, '\0'));
                 w.Box("free", [&] { w.Zeros(262145 - 12 - 50 - 8 - 8 - DOCUMENT.size() - 1 - 4); });
             });
         }),
         FILE_KIND_UVU, "meta", {"meta.2@0:size is 262145"}},
        {"item data before the item locations",
         InMovie([&](test::ByteWriter& w) {
             w.FullBox("meta", 0, 0, [&] {
                 test::WriteMetadataHandler(w, "Required Metadata");
                 test::WriteXmlBox(w, DOCUMENT + std::string(1, '\0'));
                 w.Box("idat", [&] { w.Bytes(png); });
                 test::WriteItemLocation(w, {{1, png}});
             });
         }),
         FILE_KIND_UVU, "moov.meta", {"meta.3@115:last box: [iloc]"}},
        {"item data without item locations at the top level",
         AtTopLevel([&](test::ByteWriter& w) {
             w.FullBox("meta", 0, 0, [&] {
                 test::WriteMetadataHandler(w, "Optional Metadata");
                 test::WriteXmlBox(w, DOCUMENT + std::string(1, '\0'));
                 w.Box("idat", [&] { w.Bytes(png); });
             });
         }),
         FILE_KIND_UVU, "meta", {"meta.1@0:Found 0 [iloc] boxes, expected 1 since an [idat] box is present"}},
        {"no handler, two documents, no item locations in the movie",
         InMovie([](test::ByteWriter& w) {
             w.FullBox("meta", 0, 0, [&] {
                 test::WriteXmlBox(w, DOCUMENT + std::string(1, '\0'));
                 test::WriteXmlBox(w, DOCUMENT + std::string(1, '\0'));
             });
         }),
         FILE_KIND_UVU, "moov.meta",
         {"meta.1@8:Found 0 [hdlr] boxes, expected 1", "meta.1@8:Found 2 [xml ] boxes, expected 1",
          "meta.1@8:Found 0 [iloc] boxes, expected 1"}},
        {"two item data and two item location boxes at the top level",
         AtTopLevel([&](test::ByteWriter& w) {
             w.FullBox("meta", 0, 0, [&] {
                 test::WriteMetadataHandler(w, "Optional Metadata");
                 test::WriteXmlBox(w, DOCUMENT + std::string(1, '\0'));
                 test::WriteItemLocation(w, {{1, png}});
                 test::WriteItemLocation(w, {{1, png}});
                 w.Box("idat", [&] { w.Bytes(png); });
                 w.Box("idat", [&] { w.Bytes(png); });
             });
         }),
         FILE_KIND_UVU, "meta",
         {"meta.1@0:Found 2 [idat] boxes, expected 0 or 1", "meta.1@0:Found 2 [iloc] boxes, expected 0 or 1"}},
        {"version 1", InMovie([](test::ByteWriter& w) {
             w.FullBox("meta", 1, 0, [&] {
                 test::WriteMetadataHandler(w, "Required Metadata");
                 test::WriteXmlBox(w, DOCUMENT + std::string(1, '\0'));
                 test::WriteItemLocation(w, {});
             });
         }),
         FILE_KIND_UVU, "moov.meta", {"BOX .5@8:[meta] box version is 1, expected 0"}},
        {"inside a track", InMovie([](test::ByteWriter& w) {
             w.Box("trak", [&] { WriteMeta(w, Fields::Required(DOCUMENT)); });
         }),
         FILE_KIND_UVU, "moov.trak.meta", {"FILE.10@16:[meta] box expects [moov] or (file) as parent, found [trak]"}},
    };
    for (const auto& c : cases) {
        test::ParsedFile file(c.bytes, c.fileKind, false);
        EXPECT_EQ(test::OwnFindings(file.Path(c.path)), c.findings) << c.name;
    }
}

TEST(MetadataBox, ItemDataBeforeItsLocationsHasNoSibling)
{
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    test::ParsedFile file(InMovie([&](test::ByteWriter& w) {
        w.FullBox("meta", 0, 0, [&] {
            test::WriteMetadataHandler(w, "Required Metadata");
            test::WriteXmlBox(w, DOCUMENT + std::string(1, '\0'));
            w.Box("idat", [&] { w.Bytes(png); });
            test::WriteItemLocation(w, {{1, png}});
        });
    }));
    EXPECT_EQ(test::OwnFindings(file.Path("moov.meta.idat")), (std::vector<std::string>{"idat.2@99:"}));
}

}  // namespace
