/*
 * Parses 'm4ds' boxes under a chosen parent and checks which descriptor is read, what is reported
 * and where the reader stops. One descriptor at most is taken from the box; bytes after it, or a
 * descriptor whose tag has no class, are reported as skipped. A wrong parent adds a finding but
 * does not keep the descriptor from being read.
 */
#include "sampledesc/Mpeg4ExtensionDescriptorsBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/DescriptorWriter.h"
#include "support/ParsedFile.h"

namespace {

using Strings = std::vector<std::string>;

TEST(Mpeg4ExtensionDescriptorsBox, Rules)
{
    // The DBG! findings in the table depend on this object; the factory test below has none of
    // either.
    test::DebugFindings debug;
    const auto language = [](test::ByteWriter& w) { test::Descriptor(w, 0x43, [&] { w.Str("eng"); }); };
    const struct {
        const char* name;
        const char* parent;
        std::function<void(test::ByteWriter&)> payload;
        Strings expected;
        // Compared as a prefix, so a row may stop after the offset. That offset counts from the
        // start of the data, where the box begins at byte 8, so a descriptor behind the 8-byte box
        // header is at 16. Findings count from the box instead, hence @8.
        const char* tree;
    } cases[] = {
        {"under avc1",
         "avc1",
         language,
         {"DBG!.3@0:Mpeg4ExtensionDescriptorsBox"},
         "LanguageDescrTag=[offset=16,descriptor_tag=67,expandable_size=3,language=eng]"},
        {"under encv", "encv", language, {"DBG!.3@0:Mpeg4ExtensionDescriptorsBox"}, "LanguageDescrTag=[offset=16,"},
        {"under hev1",
         "hev1",
         language,
         {"FILE.10@0:[m4ds] box expects [acv1] or [encv] as parent, found [hev1]",
          "DBG!.3@0:Mpeg4ExtensionDescriptorsBox"},
         "LanguageDescrTag=[offset=16,"},
        {"only the first descriptor is read",
         "avc1",
         [&](test::ByteWriter& w) {
             // Each copy takes 5 bytes, namely tag, size and three characters, so the second one
             // makes up the 5 skipped.
             language(w);
             language(w);
         },
         {"DBG!.3@0:Mpeg4ExtensionDescriptorsBox", "DESC.2@0: bytes skipped 5"},
         "LanguageDescrTag=[offset=16,"},
        {"no descriptor",
         "avc1",
         [](test::ByteWriter&) {},
         {"DBG!.3@0:Mpeg4ExtensionDescriptorsBox"},
         "(no descriptor)"},
        {"tag without class",
         "avc1",
         [](test::ByteWriter& w) { w.U8(0xFF).U8(0); },
         {"DBG!.3@0:Mpeg4ExtensionDescriptorsBox", "DESC.2@0: bytes skipped 2"},
         "(no descriptor)"},
        {"rare descriptor's findings are the box's",
         "avc1",
         [](test::ByteWriter& w) { test::Descriptor(w, 0x7F, [&] { w.U8(0); }); },
         {"DBG!.3@0:Mpeg4ExtensionDescriptorsBox", "DBG!.3@8:ExtensionDescriptor", "exds.1@8:number of bytes: 1"},
         "ExtensionDescrTag=[offset=16,descriptor_tag=127,expandable_size=1]"},
    };
    for (const auto& c : cases) {
        test::ByteWriter w;
        w.Box("m4ds", [&] { c.payload(w); });
        test::ParsedDescriptorBox m4ds(w, c.parent, 0);
        EXPECT_TRUE(m4ds.Parsed()) << c.name;
        EXPECT_EQ(m4ds.Findings(), c.expected) << c.name;
        EXPECT_EQ(m4ds.Tree().rfind(c.tree, 0), 0u) << c.name << ": " << m4ds.Tree();
        // Holds for the rows with leftover bytes too: skipping moves the reader to the end of the
        // box.
        EXPECT_EQ(m4ds.ReaderEnd(), w.Size()) << c.name;
    }
}

TEST(Mpeg4ExtensionDescriptorsBox, IsCreatedByTheFactory)
{
    test::ByteWriter w;
    w.Box("m4ds", [&] { test::Descriptor(w, 0x43, [&] { w.Str("eng"); }); });
    test::ParsedFile file(w);
    EXPECT_NE(dynamic_cast<const Mpeg4ExtensionDescriptorsBox*>(file.Path("m4ds")), nullptr);
    // At the top of the file the box has no sample entry as its parent, which is what FILE.10
    // reports.
    EXPECT_EQ(file.Findings(), Strings{"FILE.10"});
}

}  // namespace
