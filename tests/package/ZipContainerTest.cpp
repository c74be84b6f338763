/*
 * Builds ZIP archives in memory with a test writer, often with one field altered, and checks what
 * ZipContainer reports and returns for them. A case fills a ZipWriter, Build() turns it into
 * bytes, and Parsed puts a BitReader and a container over those bytes and parses at once;
 * Findings() then flattens the container's errors into texts to compare. The container also counts
 * its findings in the global FileProperties registry, so the registry has to be reset before each
 * archive whose counts are checked. The later tests look at names, a member beyond 4 GiB read from
 * a real file, and the memory held.
 */
#include "package/ZipContainer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "core/ListedFindings.h"
#include "support/TempDir.h"
#include "support/ZipWriter.h"

namespace {

// A finding as "E CMPF.4:detail" ("W" for a warning).
std::vector<std::string> Findings(const ZipContainer& zip)
{
    std::vector<std::string> texts;
    // Every severity other than SEVERITY_ERROR comes out as "W". The order of m_Errors is kept, so
    // comparing whole lists also checks the order in which findings were made.
    for (const Error& e : zip.m_Errors)
        texts.push_back(std::string(e.GetSeverity() == SEVERITY_ERROR ? "E " : "W ") + e.SourceToStr() + "." +
                        std::to_string(e.Id()) + ":" + e.AdditionalInfo());
    return texts;
}

// Keeps an archive's bytes, reader and container alive together. The reader points into bytes and
// the container is given the address of reader, so a copied or moved Parsed would still refer to
// the old object: use it where it was constructed.
struct Parsed {
    // Members are initialized in the order they are declared: bytes must come before reader,
    // reader before zip, and zip before ok, whose initializer runs Parse().
    std::vector<uint8_t> bytes;
    BitReader reader;
    ZipContainer zip;
    // Result of Parse(). It can be true while zip.m_Errors holds errors, so tests check the two
    // separately.
    bool ok;
    explicit Parsed(std::vector<uint8_t> archive)
        : bytes(std::move(archive)), reader(bytes.data(), bytes.size()), zip(&reader), ok(zip.Parse())
    {
    }
};

class ZipContainerTest : public testing::Test {
protected:
    // Findings are counted in a process-wide registry. Resetting it on both sides keeps counts
    // from leaking in from an earlier test or out to a later one.
    void SetUp() override { FileProperties::GlobalFileProperties().Reset(); }
    void TearDown() override { FileProperties::GlobalFileProperties().Reset(); }
};

// An extra field block whose payload is `size` zero bytes. That is enough where only the tag and
// the length matter; for tag 0x0001 the zeros are read as 64-bit values.
std::vector<uint8_t> Extra(uint16_t tag, size_t size)
{
    return test::ZipExtraBlock(tag, std::vector<uint8_t>(size, 0));
}

// A member written with a data descriptor after its data.
test::ZipMember& Described(test::ZipWriter& w, const std::string& name, const std::string& data)
{
    test::ZipMember& m = w.Add(name, data);
    // Bit 3 of the general purpose flags announces the descriptor. The flag and the descriptor
    // itself are separate settings of the writer, so both are needed for a consistent member.
    m.flags = 8;
    m.dataDescriptor = true;
    // The reference reaches into the writer, so later changes still take effect at Build(). The
    // cases here finish with one member before they add the next.
    return m;
}

// Both sizes of the member's local header set to `size`.
test::ZipMember& SetLocalSizes(test::ZipMember& m, uint32_t size)
{
    // The writer uses the two local sizes only with this flag set; the central directory keeps the
    // sizes of the data, which is how a case makes the two headers disagree.
    m.localSizesSet = true;
    m.localCompressedSize = m.localUncompressedSize = size;
    return m;
}

TEST_F(ZipContainerTest, StoredPackageIsReadAndLookedUp)
{
    test::ZipWriter w;
    w.Add("TableOfContents.xml", "<TableOfContents/>");
    w.Add("urn%3Adece%3Apid/");
    w.Add("urn%3Adece%3Apid/video.uvv", std::string(1000, 'v'));
    Parsed p(w.Build());
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.zip.m_Errors.empty());
    EXPECT_EQ(p.zip.GetFileCount(), 3u);

    // The offset returned is that of the data, not of the local header. Here the first member
    // takes 30 + 19 + 18 = 67 bytes and the folder 30 + 17 = 47, so the video's header is at 114
    // and its data, after 30 + 26 bytes, at 170.
    uint64_t offset = 0, size = 0;
    uint32_t crc = 0;
    ASSERT_TRUE(p.zip.GetFileInfo("urn%3Adece%3Apid/video.uvv", offset, size, crc));
    EXPECT_EQ(size, 1000u);
    EXPECT_EQ(crc, test::ZipCrc32(std::string(1000, 'v')));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.bytes.data() + offset), 3), "vvv");
    EXPECT_FALSE(p.zip.GetFileInfo("urn%3adece%3apid/video.uvv", offset, size, crc)) << "names compare exactly";

    // A folder: every output set, but no data.
    std::string name;
    // Lookup by index returns false both for a folder and for an index past the end. Only the
    // outputs tell them apart: the folder's name and zero size are filled in, while index 3 of 3
    // members leaves the name as it was.
    EXPECT_FALSE(p.zip.GetFileInfo(1, name, offset, size, crc));
    EXPECT_EQ(name, "urn%3Adece%3Apid/");
    EXPECT_EQ(size, 0u);
    name = "unchanged";
    EXPECT_FALSE(p.zip.GetFileInfo(3, name, offset, size, crc));
    EXPECT_EQ(name, "unchanged");

    std::ostringstream report;
    p.zip.PrintFileInfo(report);
    EXPECT_NE(report.str().find("size=\"1000\" name=\"urn%3Adece%3Apid/video.uvv\"/>"), std::string::npos);
    EXPECT_EQ(report.str().find("size=\"0\""), std::string::npos) << "folders are not listed";
}

TEST_F(ZipContainerTest, Structures)
{
    // `parses` and `findings` are independent: some errors leave the archive readable and others
    // refuse it. A mismatch of sizes in a local header is an error with Parse() still true, the
    // same mismatch in the central directory makes it false.
    const struct {
        const char* name;
        std::function<void(test::ZipWriter&)> build;
        bool parses;
        std::vector<std::string> findings;
    } cases[] = {
        {"comment that ends the file", [](test::ZipWriter& w) { w.Add("a.xml", "x"); w.comment = "a comment"; }, true, {}},
        {"bytes after the end record: the record is found, the archive refused",
         [](test::ZipWriter& w) { w.Add("a.xml", "x"); w.appended = "12345"; }, false,
         {"E CMPF.2:record size invalid (5 bytes follow it)"}},
        {"an end record signature inside the comment",
         [](test::ZipWriter& w) { w.Add("a.xml", "x"); w.comment = std::string("PK\x05\x06", 4) + std::string(30, 'c'); },
         true, {}},
        {"a record inside the comment that also ends the file",
         [](test::ZipWriter& w) {
             // The decoy fits by signature and by length: its 22 bytes and the 3 of "abc" stop
             // exactly at the end of the file. The reader must still settle on the real record,
             // which starts 22 bytes before this comment.
             w.Add("a.xml", "x");
             // Signature, disks, one entry, directory size, an offset that
             // points nowhere, and a comment of 3 bytes that ends the file.
             w.comment = std::string("PK\x05\x06\0\0\0\0\x01\0\x01\0\0\0\0\0\xff\xff\xff\x7f\x03\0abc", 25);
         },
         true, {}},
        {"an end record signature inside stored data",
         [](test::ZipWriter& w) { w.Add("a.xml", std::string("PK\x05\x06", 4) + std::string(18, '\0')); }, true, {}},
        {"deflated member",
         [](test::ZipWriter& w) {
             // The compressed size of 2 matches the two bytes stored, so the data still fits in
             // its place. Method and sizes are checked one after the other, and the first error
             // does not hide the second.
             test::ZipMember& m = w.Add("a.xml", "xx");
             m.method = 8;
             m.sizesSet = true;
             m.compressedSize = 2;
             m.uncompressedSize = 9;
         },
         false,
         {"E CMPF.4:compression method != 0", "E CMPF.4:compressed size (00000002) != uncompressed size (00000009)"}},
        {"encrypted member", [](test::ZipWriter& w) { w.Add("a.xml", "x").flags = 1; }, false,
         {"E CMPF.4:flags - file is encrypted"}},
        {"disk number start", [](test::ZipWriter& w) { w.Add("a.xml", "x").diskStart = 2; }, false,
         {"E CMPF.4:disk number start != 0"}},
        {"data descriptor", [](test::ZipWriter& w) { Described(w, "a.xml", "xyz"); },
         // The local header's zero sizes stand for the descriptor's; the
         // central directory holds the real ones, as it must.
         true, {}},
        {"data descriptors, and local headers that hold sizes or a CRC all the same",
         [](test::ZipWriter& w) {
             // As Info-ZIP's zip -0 -fd writes a stored member: CRC 0, the real sizes.
             SetLocalSizes(Described(w, "a.xml", "xyz"), 3);
             // This member has zeros in its local header, as a descriptor allows, and gives no
             // warning. The two warnings expected belong to a.xml and c.xml.
             Described(w, "b.xml", "abc");
             // Only the CRC is set here and the local sizes stay 0, yet the warning is the same
             // one that speaks of sizes.
             test::ZipMember& crc = Described(w, "c.xml", "def");
             crc.localCrcSet = true;
             crc.localCrc = test::ZipCrc32("def");
         },
         true, {"W CMPF.5:sizes != 0 when using data descriptor", "W CMPF.5:sizes != 0 when using data descriptor"}},
        {"a data descriptor after escaped local sizes whose ZIP64 block holds zeros (Python's zipfile to a stream)",
         [](test::ZipWriter& w) {
             // 0xFFFFFFFF in a 32-bit size means that the value is in the ZIP64 block. The 16 zero
             // bytes there are two 64-bit sizes of 0, so the resolved sizes are zero and no
             // warning is due; testing the raw fields against 0 would give one.
             test::ZipMember& m = SetLocalSizes(Described(w, "a.xml", "xyz"), 0xFFFFFFFF);
             m.localExtra = Extra(0x0001, 16);
         },
         true, {}},
        {"local sizes that differ",
         [](test::ZipWriter& w) {
             // One finding is expected, although the compressed size of 2 also differs from the 3
             // in the central directory: sizes that disagree with each other are not reported a
             // second time against the directory.
             test::ZipMember& m = w.Add("a.xml", "abc");
             m.localSizesSet = true;
             m.localCompressedSize = 2;
             m.localUncompressedSize = 3;
         },
         true, {"E CMPF.5:compressed size (00000002) != uncompressed size (00000003)"}},
        {"local sizes equal, but not to the central directory's",
         [](test::ZipWriter& w) {
             test::ZipMember& m = w.Add("a.xml", "abc");
             m.localSizesSet = true;
             m.localCompressedSize = m.localUncompressedSize = 0x7AC353;
         },
         true,
         {"E CMPF.5:size in local header (007AC353) != size in central directory (compressed 00000003, uncompressed "
          "00000003)"}},
        {"local zero sizes without a data descriptor",
         [](test::ZipWriter& w) {
             test::ZipMember& m = w.Add("a.xml", "abc");
             // The sizes are left at their default of 0. Without flag bit 3 nothing excuses a
             // zero, so it is compared with the central directory's 3 like any other value.
             m.localSizesSet = true;
         },
         true,
         {"E CMPF.5:size in local header (00000000) != size in central directory (compressed 00000003, uncompressed "
          "00000003)"}},
        {"extended timestamp and Info-ZIP unix blocks",
         [](test::ZipWriter& w) {
             test::ZipMember& m = w.Add("a.xml", "x");
             m.centralExtra = Extra(0x5455, 5);
             const std::vector<uint8_t> ux = Extra(0x7875, 11);
             // The blocks lie back to back in one field, so the second warning also shows that the
             // reader steps over the first block by its declared size.
             m.centralExtra.insert(m.centralExtra.end(), ux.begin(), ux.end());
         },
         true, {"W CMPF.4:unhandled extra field: 5455", "W CMPF.4:unhandled extra field: 7875"}},
        {"a 16-byte UNIX block, then the next block from the right place",
         [](test::ZipWriter& w) {
             test::ZipMember& m = w.Add("a.xml", "x");
             // The UNIX block has 12 bytes of fixed fields, and the other 4 are variable data. A
             // reader that moved on by 12 would look for the next tag inside the zeros and miss
             // the 5455 block.
             m.centralExtra = Extra(0x000d, 16);
             const std::vector<uint8_t> ut = Extra(0x5455, 1);
             m.centralExtra.insert(m.centralExtra.end(), ut.begin(), ut.end());
         },
         true, {"W CMPF.4:unhandled extra field: 5455"}},
        {"a UNIX block too short for its times",
         [](test::ZipWriter& w) { w.Add("a.xml", "x").centralExtra = Extra(0x000d, 5); }, false,
         {"E CMPF.4:cannot read -UNIX Extra Field", "E CMPF.4:cannot read extra field"}},
        {"an NTFS block with its times", [](test::ZipWriter& w) {
             test::ByteWriter b;
             // The layout an NTFS block needs: 4 reserved bytes, attribute tag 1, attribute size
             // 24 and three 64-bit times, 32 bytes in all. The next case has only 12 zero bytes
             // and is refused.
             b.U32LE(0).U16LE(1).U16LE(24).U64LE(1).U64LE(2).U64LE(3);
             w.Add("a.xml", "x").centralExtra = test::ZipExtraBlock(0x000a, b.Vector());
         },
         true, {}},
        {"an NTFS block whose size disagrees", [](test::ZipWriter& w) {
             w.Add("a.xml", "x").centralExtra = Extra(0x000a, 12);
         },
         false, {"E CMPF.4:cannot read -NTFS Extra Field", "E CMPF.4:cannot read extra field"}},
        {"a block larger than the rest of the field",
         [](test::ZipWriter& w) {
             test::ZipMember& m = w.Add("a.xml", "x");
             m.centralExtra = Extra(0x5455, 4);
             // Byte 2 is the low byte of the block's size, after the two bytes of the tag. It now
             // claims 40 (0x28) bytes where 4 follow. This is an error but the archive still
             // parses, unlike a known block whose contents cannot be read.
             m.centralExtra[2] = 40;
         },
         true, {"E CMPF.4:extensible data field tag size not valid - tag:5455, size:0028"}},
        {"an extra field that ends inside a block header",
         [](test::ZipWriter& w) { w.Add("a.xml", "x").centralExtra = {0x55, 0x54, 0x01}; }, true,
         {"E CMPF.4:extensible data field tag size not valid - 3 bytes left, too few for a block header"}},
        {"a ZIP64 block that is not used up",
         [](test::ZipWriter& w) { w.Add("a.xml", "x").centralExtra = Extra(0x0001, 8); }, false,
         {"E CMPF.4:cannot read -Zip64 Extended Information Extra Field", "E CMPF.4:cannot read extra field"}},
        {"local flags differ",
         [](test::ZipWriter& w) {
             test::ZipMember& m = w.Add("a.xml", "x");
             m.localFlagsSet = true;
             m.localFlags = 2;
         },
         false, {"E CMPF.5:flags inconsistent"}},
        {"local method differs",
         [](test::ZipWriter& w) {
             test::ZipMember& m = w.Add("a.xml", "x");
             m.localMethodSet = true;
             m.localMethod = 8;
         },
         false, {"E CMPF.5:compression method inconsistent"}},
        {"ZIP64 archive", [](test::ZipWriter& w) {
             w.zip64End = true;
             // Only a.xml carries ZIP64 sizes; b.xml has plain 32-bit ones. A ZIP64 end record
             // must not make the reader expect ZIP64 blocks in every entry.
             w.Add("a.xml", "abc").zip64 = true;
             w.Add("b.xml", "de");
         },
         true, {}},
        {"ZIP64 sizes in the local header only (Python's force_zip64)", [](test::ZipWriter& w) {
             w.Add("a.xml", "abc").zip64LocalOnly = true;
         },
         true, {}},
        {"ZIP64 of the uncompressed size only in the central directory (Info-ZIP's -fz)", [](test::ZipWriter& w) {
             // A ZIP64 block holds values only for the header fields that are escaped, so here it
             // has one size and not two. A reader that took a fixed pair would run past the block;
             // one that ignores leftovers would miss the error in the case of the unused block
             // above.
             w.Add("a.xml", "abc").zip64UncompressedOnly = true;
         },
         true, {}},
        {"ZIP64 real sizes that differ", [](test::ZipWriter& w) {
             w.zip64End = true;
             test::ZipMember& m = w.Add("a.xml", "abc");
             m.zip64 = true;
             // The real sizes are 2 and 3. They can be compared only after the ZIP64 block is
             // read, and the message then pads them to 16 places instead of the 8 hex digits of
             // 32-bit sizes.
             m.zip64CompressedSize = 2;
         },
         false, {"E CMPF.4:compressed size (               2) != uncompressed size (               3)"}},
    };
    for (const auto& c : cases) {
        // SetUp() runs once for the whole table, so each case needs its own reset. It must come
        // before Parsed is constructed, since that is when findings are counted.
        FileProperties::GlobalFileProperties().Reset();
        test::ZipWriter w;
        c.build(w);
        Parsed p(w.Build());
        EXPECT_EQ(p.ok, c.parses) << c.name;
        EXPECT_EQ(Findings(p.zip), c.findings) << c.name;
        // Every finding is counted once.
        const FileProperties& registry = FileProperties::GlobalFileProperties();
        // The list and the registry must agree: a finding reported twice to one of them, or to
        // only one, shows up here.
        EXPECT_EQ(registry.m_ErrorCount + registry.m_WarningCount, p.zip.m_Errors.size()) << c.name;
    }
}

TEST_F(ZipContainerTest, RealSizesOfZip64AndDataDescriptorMembers)
{
    test::ZipWriter w;
    w.zip64End = true;
    w.Add("a.uvv", "0123456789").zip64 = true;
    test::ZipMember& d = w.Add("b.uvv", "abcdef");
    d.flags = 8;
    d.dataDescriptor = true;
    w.Add("c.uvv", "xyz").zip64LocalOnly = true;
    w.Add("d.uvv", "uvwxyz!").zip64UncompressedOnly = true;
    Parsed p(w.Build());
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.zip.m_IsZip64);
    // Four ways to state a size: ZIP64 in both headers, a descriptor after zero local sizes, ZIP64
    // in the local header only, and ZIP64 for the uncompressed size only. The lengths all differ,
    // so a value taken from the wrong member is noticed.
    const struct {
        const char* name;
        uint64_t size;
        uint32_t crc;
    } expected[] = {
        {"a.uvv", 10, test::ZipCrc32("0123456789")},
        {"b.uvv", 6, test::ZipCrc32("abcdef")},
        {"c.uvv", 3, test::ZipCrc32("xyz")},
        {"d.uvv", 7, test::ZipCrc32("uvwxyz!")},
    };
    for (const auto& e : expected) {
        uint64_t offset = 0, size = 0;
        uint32_t crc = 0;
        ASSERT_TRUE(p.zip.GetFileInfo(e.name, offset, size, crc)) << e.name;
        EXPECT_EQ(size, e.size) << e.name;
        EXPECT_EQ(crc, e.crc) << e.name;
    }
}

TEST_F(ZipContainerTest, HostileArchivesEndInAFinding)
{
    const struct {
        const char* name;
        // Returns finished bytes instead of filling a writer, because some cases are raw bytes or
        // are patched after Build().
        std::function<std::vector<uint8_t>()> build;
        std::string finding;
    } cases[] = {
        {"empty file", [] { return std::vector<uint8_t>(); }, "E CMPF.2:record not found"},
        {"truncated end record", [] { return std::vector<uint8_t>{'P', 'K', 5, 6, 0, 0, 0, 0, 1, 0}; },
         "E CMPF.2:record not found"},
        {"comment length past the end of the file",
         [] {
             test::ZipWriter w;
             w.Add("a.xml", "x");
             std::vector<uint8_t> bytes = w.Build();
             // The last two bytes of an end record without a comment are the comment length, low
             // byte first. It now says 255 with nothing after it, so the record no longer fits the
             // file and is not accepted.
             bytes[bytes.size() - 2] = 0xFF;
             return bytes;
         },
         "E CMPF.2:record not found"},
        {"central directory offset past the file",
         [] {
             test::ZipWriter w;
             w.Add("a.xml", "x");
             w.centralDirectoryOffsetSet = true;
             // The archive has 36 bytes of member and 51 of directory, which puts the end record
             // at 87. The offset is far beyond that and must be rejected before anything is read
             // there.
             w.centralDirectoryOffset = 0x7FFFFFF0;
             return w.Build();
         },
         "E CMPF.4:central directory offset (2147483632) lies past the end of central directory record (87)"},
        {"entry count of 65535 with 3 entries",
         [] {
             test::ZipWriter w;
             w.Add("a.xml", "x");
             w.Add("b.xml", "y");
             w.Add("c.xml", "z");
             w.entryCountSet = true;
             // 65535 is the escape that sends the reader to the ZIP64 end record. This writer adds
             // none, so the search for its locator fails and the 65535 is not used as a count.
             w.entryCount = 65535;
             return w.Build();
         },
         "E CMPF.3:locator not found"},
        {"entry count larger than the entries",
         [] {
             test::ZipWriter w;
             w.Add("a.xml", "x");
             w.entryCountSet = true;
             // After the one real entry the reader looks for a second and meets the end record,
             // whose signature is the one in the finding.
             w.entryCount = 3;
             return w.Build();
         },
         "E CMPF.4:bad signature (06054B50)"},
        {"ZIP64 end record of size < 44",
         [] {
             test::ZipWriter w;
             w.zip64End = true;
             // The record's size field does not count the signature or itself, which leaves 44
             // bytes of fixed fields as the least possible value.
             w.zip64RecordSize = 20;
             w.Add("a.xml", "x");
             return w.Build();
         },
         "E CMPF.3:record size invalid (20)"},
        {"ZIP64 end record of terabytes",
         [] {
             test::ZipWriter w;
             w.zip64End = true;
             // 2^42 is the 4398046511104 of the finding. It must be refused on its value alone,
             // before it serves as a length.
             w.zip64RecordSize = uint64_t(1) << 42;
             w.Add("a.xml", "x");
             return w.Build();
         },
         "E CMPF.3:record size invalid (4398046511104)"},
        {"member data overlapping another's",
         [] {
             test::ZipWriter w;
             w.Add("a.xml", "x");
             test::ZipMember& b = w.Add("a.xml", "x");
             b.offsetSet = true;
             // Both entries now point to the same local header. Name and data are identical, so
             // the headers agree and only the overlap can give it away.
             b.offset = 0;
             return w.Build();
         },
         "E CMPF.5:'a.xml' overlaps the data of 'a.xml'"},
        {"a member whose local header is the table of contents'",
         [] {
             test::ZipWriter w;
             w.Add("TableOfContents.xml", "<TableOfContents/>");
             test::ZipMember& m = w.Add("folder/video.uvv", std::string(40, 'v'));
             m.offsetSet = true;
             m.offset = 0;
             return w.Build();
         },
         "E CMPF.5:'folder/video.uvv' overlaps the data of 'TableOfContents.xml'"},
        {"member data running into the central directory",
         [] {
             test::ZipWriter w;
             test::ZipMember& m = w.Add("a.xml", "x");
             m.sizesSet = true;
             // The data starts at 35 and would end at 1035, while the central directory starts at
             // 36.
             m.compressedSize = m.uncompressedSize = 1000;
             return w.Build();
         },
         "E CMPF.5:data of 'a.xml' (1000 bytes) runs into the central directory at 36"},
        {"local header offset inside the central directory",
         [] {
             test::ZipWriter w;
             test::ZipMember& m = w.Add("a.xml", "x");
             m.offsetSet = true;
             m.offset = 40;
             return w.Build();
         },
         "E CMPF.5:local header offset (40) does not lie before the central directory (36)"},
        {"local header that is not one",
         [] {
             test::ZipWriter w;
             w.prefix = std::string(64, '\0');
             test::ZipMember& m = w.Add("a.xml", "x");
             m.offsetSet = true;
             // Offset 2 falls within the 64 zero bytes put in front, so the signature there reads
             // as 0.
             m.offset = 2;
             return w.Build();
         },
         "E CMPF.5:bad signature (00000000)"},
    };
    for (const auto& c : cases) {
        FileProperties::GlobalFileProperties().Reset();
        Parsed p(c.build());
        EXPECT_FALSE(p.ok) << c.name;
        const std::vector<std::string> findings = Findings(p.zip);
        // The finding only has to be among those reported, unlike the exact lists of the other
        // tables: one bad field may cause further findings.
        EXPECT_NE(std::find(findings.begin(), findings.end(), c.finding), findings.end())
            << c.name << ": " << testing::PrintToString(findings);
    }
}

// What a package must not hold, though the archive reads: each gets one
// finding, and the archive stays usable (a name is looked up as its first
// copy).
TEST_F(ZipContainerTest, PackageFaultsThatLeaveTheArchiveReadable)
{
    const struct {
        const char* name;
        std::function<void(test::ZipWriter&)> build;
        std::vector<std::string> findings;
    } cases[] = {
        {"a member name twice",
         [](test::ZipWriter& w) {
             // The first member takes 30 + 19 + 18 = 67 bytes, which is the offset in the finding.
             // A repeated TableOfContents.xml gets its own code, CMPF.13, in the next case.
             w.Add("TableOfContents.xml", "<TableOfContents/>");
             w.Add("folder/video.uvv", "first");
             w.Add("folder/video.uvv", "second");
         },
         {"E CMPF.4:duplicate member name 'folder/video.uvv': only the first, at offset 67, is used"}},
        {"a second TableOfContents.xml",
         [](test::ZipWriter& w) {
             w.Add("TableOfContents.xml", "<TableOfContents/>");
             w.Add("folder/video.uvv", "v");
             w.Add("TableOfContents.xml", "<TableOfContents>other</TableOfContents>");
         },
         {"E CMPF.13:a second TableOfContents.xml: only the first, at offset 0, is verified"}},
        {"a symbolic link (zip -y)",
         [](test::ZipWriter& w) {
             w.Add("TableOfContents.xml", "<TableOfContents/>");
             // For a UNIX host the upper 16 bits hold the file mode: 0xA1FF is a symbolic link
             // with permissions 0777. The link's target is stored as the member's data.
             w.Add("folder/video.uvv", "../../etc/passwd").externalAttributes = 0xA1FF0000;
         },
         {"E CMPF.4:'folder/video.uvv' is a symbolic link, not a file"}},
        {"a directory and a file of UNIX mode are no links",
         [](test::ZipWriter& w) {
             // 0x41ED is a directory of mode 0755 and 0x81A4 a regular file of mode 0644. The file
             // type has to be compared as a whole: the regular file's 0x8000 is also one of the
             // bits in a link's 0xA000.
             w.Add("folder/").externalAttributes = 0x41ED0010;
             w.Add("folder/a.xml", "x").externalAttributes = 0x81A40000;
         },
         {}},
        {"link bits from a host that is not UNIX",
         [](test::ZipWriter& w) {
             test::ZipMember& m = w.Add("a.xml", "x");
             // The high byte of this field names the host system, and 0 is not UNIX. The same
             // attribute bits then say nothing about links.
             m.versionMadeBy = 0x0014;
             m.externalAttributes = 0xA1FF0000;
         },
         {}},
        {"a central directory size larger than its entries",
         [](test::ZipWriter& w) {
             w.Add("a.xml", "x");
             w.centralDirectorySizeSet = true;
             // One entry takes 46 + 5 = 51 bytes. The entries are read by their count and the
             // declared size is checked against what they took, so a wrong size is an error but
             // loses no member.
             w.centralDirectorySize = 100;
         },
         {"E CMPF.2:central directory size (100) != the 51 bytes of its 1 entries"}},
        {"an entry count that leaves entries out",
         [](test::ZipWriter& w) {
             w.Add("a.xml", "x");
             w.Add("b.xml", "y");
             w.entryCountSet = true;
             w.entryCount = 1;
         },
         {"E CMPF.2:central directory size (102) != the 51 bytes of its 1 entries"}},
        {"a ZIP64 central directory size that disagrees",
         [](test::ZipWriter& w) {
             w.zip64End = true;
             w.Add("a.xml", "x");
             w.centralDirectorySizeSet = true;
             w.centralDirectorySize = 7;
         },
         {"E CMPF.3:central directory size (7) != the 51 bytes of its 1 entries"}},
    };
    for (const auto& c : cases) {
        FileProperties::GlobalFileProperties().Reset();
        test::ZipWriter w;
        c.build(w);
        Parsed p(w.Build());
        EXPECT_TRUE(p.ok) << c.name;
        EXPECT_EQ(Findings(p.zip), c.findings) << c.name;
        const FileProperties& registry = FileProperties::GlobalFileProperties();
        EXPECT_EQ(registry.m_ErrorCount + registry.m_WarningCount, p.zip.m_Errors.size()) << c.name;
    }

    // The first copy of a name is the one looked up.
    test::ZipWriter w;
    // The copies differ in length, 5 against 7 bytes, so the size alone tells which one was found.
    w.Add("a.xml", "first");
    w.Add("a.xml", "second!");
    Parsed p(w.Build());
    uint64_t offset = 0, size = 0;
    uint32_t crc = 0;
    ASSERT_TRUE(p.zip.GetFileInfo("a.xml", offset, size, crc));
    EXPECT_EQ(size, 5u);
}

TEST_F(ZipContainerTest, NamesAreReadAsStored)
{
    // The reader keeps every name as the archive gives it (the analyzer
    // decides what it may write); a name of the greatest length included.
    test::ZipWriter w;
    // 65535 is the most that the 16-bit name length can express.
    const std::string longest(65535, 'n');
    // The explicit length of 8 keeps the zero byte and what follows it; built from the literal
    // alone, the string would stop at "nul".
    const std::vector<std::string> names = {"../escape.xml", "/absolute.xml", "a\\b.xml", std::string("nul\0.xml", 8),
                                            longest};
    for (const std::string& name : names)
        w.Add(name, "x");
    Parsed p(w.Build());
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.zip.GetFileCount(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        std::string name;
        uint64_t offset = 0, size = 0;
        uint32_t crc = 0;
        EXPECT_TRUE(p.zip.GetFileInfo(i, name, offset, size, crc));
        EXPECT_EQ(name, names[i]);
    }
}

TEST_F(ZipContainerTest, MemberOfMoreThan4GiBInASparseFile)
{
    // The archive is written around a hole: the headers declare 5 GiB of
    // data, which the file holds as a hole the reader never touches.
    test::TempDir dir;
    // 5368709127 bytes, more than 32 bits hold. The extra 7 keeps the low half from being a round
    // number, so a truncated size would not pass for another plausible one.
    const uint64_t size = (uint64_t(5) << 30) + 7;
    test::ByteWriter local;
    std::vector<uint8_t> localZip64;
    {
        test::ByteWriter z;
        z.U64LE(size).U64LE(size);
        localZip64 = test::ZipExtraBlock(0x0001, z.Vector());
    }
    // Written by hand because the data is never produced. The header is 30 bytes, 7 of name and a
    // 20-byte ZIP64 block, so localEnd is 57.
    local.U32LE(0x04034b50).U16LE(45).U16LE(0).U16LE(0).U16LE(0).U16LE(0x21).U32LE(0x12345678);
    local.U32LE(0xFFFFFFFF).U32LE(0xFFFFFFFF).U16LE(7).U16LE(localZip64.size()).Str("big.uvv").Bytes(localZip64);
    const uint64_t localEnd = local.Size();
    const std::string path = dir.File("big.uvz");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, local.Data(), localEnd, 0), ssize_t(localEnd));
    test::ByteWriter directory;
    // The directory follows the declared data, at 57 + 5368709127 = 5368709184. This offset needs
    // ZIP64 as well.
    const uint64_t cdOffset = localEnd + size;
    std::vector<uint8_t> extra;
    {
        test::ByteWriter z;
        // The block has a third value here, the local header offset of 0, because the central
        // entry escapes that field too. The order is fixed: uncompressed size, compressed size,
        // offset.
        z.U64LE(size).U64LE(size).U64LE(0);
        extra = test::ZipExtraBlock(0x0001, z.Vector());
    }
    directory.U32LE(0x02014b50).U16LE(0x031e).U16LE(45).U16LE(0).U16LE(0).U16LE(0).U16LE(0x21).U32LE(0x12345678);
    directory.U32LE(0xFFFFFFFF).U32LE(0xFFFFFFFF).U16LE(7).U16LE(extra.size()).U16LE(0).U16LE(0).U16LE(0).U32LE(0);
    directory.U32LE(0xFFFFFFFF).Str("big.uvv").Bytes(extra);
    const uint64_t cdSize = directory.Size();
    // Where the ZIP64 end record will start. It is taken now because the locator has to state it,
    // and directory.Size() grows with the records appended next.
    const uint64_t record = cdOffset + cdSize;
    directory.U32LE(0x06064b50).U64LE(44).U16LE(45).U16LE(45).U32LE(0).U32LE(0).U64LE(1).U64LE(1).U64LE(cdSize).U64LE(cdOffset);
    directory.U32LE(0x07064b50).U32LE(0).U64LE(record).U32LE(1);
    directory.U32LE(0x06054b50).U16LE(0).U16LE(0).U16LE(0xFFFF).U16LE(0xFFFF).U32LE(0xFFFFFFFF).U32LE(0xFFFFFFFF).U16LE(0);
    // Writing far past the current end leaves a gap that takes up no real space on file systems
    // with sparse files and reads as zeros.
    ASSERT_EQ(::pwrite(fd, directory.Data(), directory.Size(), off_t(cdOffset)), ssize_t(directory.Size()));
    ::close(fd);

    BitReader reader(path.c_str());
    ASSERT_TRUE(reader.IsOpen());
    ZipContainer zip(&reader);
    ASSERT_TRUE(zip.Parse());
    EXPECT_TRUE(zip.m_Errors.empty());
    uint64_t offset = 0, found = 0;
    uint32_t crc = 0;
    ASSERT_TRUE(zip.GetFileInfo("big.uvv", offset, found, crc));
    EXPECT_EQ(found, size);
    EXPECT_EQ(offset, localEnd);
    // The CRC is a made-up value, and it comes back just as the headers declare it: parsing does
    // not compute it from the data.
    EXPECT_EQ(crc, 0x12345678u);
}

TEST_F(ZipContainerTest, AMemberTakesAFewDozenBytesBesidesItsName)
{
    // A package under 64 MB holds some 650,000 one-byte members: their
    // records, names and index took 457 MiB, each member's name copied
    // four times and its headers' fields kept whether anything reads them
    // or not. What each member holds now is its values and its name once.
    const size_t members = 4000;
    test::ZipWriter w;
    uint64_t nameBytes = 0;
    for (size_t i = 0; i < members; ++i) {
        // Each name is 31 characters, which fits with its terminator; "%%" gives the single "%" of
        // the stored name.
        char name[40];
        std::snprintf(name, sizeof name, "urn%%3Adece%%3Afolder/m%06zu.bin", i);
        nameBytes += std::string(name).size();
        w.Add(name, "x");
    }
    Parsed p(w.Build());
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.zip.GetFileCount(), members);
    // With 4000 members the limit is 400000 bytes and 124000 for the names. A second copy of each
    // name would use up 31 of a member's 100 bytes.
    EXPECT_LE(p.zip.BytesHeld(), members * 100 + nameBytes);
    // Every member is still found by its name, the first of a name first.
    uint64_t offset = 0, size = 0;
    uint32_t crc = 0;
    EXPECT_TRUE(p.zip.GetFileInfo("urn%3Adece%3Afolder/m003999.bin", offset, size, crc));
    EXPECT_EQ(size, 1u);
    EXPECT_FALSE(p.zip.GetFileInfo("urn%3Adece%3Afolder/m004000.bin", offset, size, crc));
}

TEST_F(ZipContainerTest, FindingsOfItsMembersAreHeldUpToTheBoundOnFindingsInMemory)
{
    // A finding for each of hundreds of thousands of members (a name
    // given twice, an extra field not known) was each held, and held again
    // by the package's own list: once as many are held as any mode holds,
    // one of a kind already listed is counted and not kept.
    FileProperties& registry = FileProperties::GlobalFileProperties();
    const uint64_t bound = 50;
    // Set before the archive is parsed, because Parsed reports its findings while it is being
    // constructed.
    registry.m_ListedFindings = ListedFindings(ListedFindings::PER_KIND, ListedFindings::REPORT_BYTES, bound);
    const size_t members = 300;
    test::ZipWriter w;
    for (size_t i = 0; i < members; ++i)
        w.Add("a.xml", "x").centralExtra = Extra(0x5455, 1);
    Parsed p(w.Build());
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(registry.m_WarningCount, members);
    // The first a.xml is no duplicate, so 300 members give 299 errors. The registry counts each
    // finding whether or not the container keeps it.
    EXPECT_EQ(registry.m_ErrorCount, members - 1);
    // The warnings up to the bound, and the first of the duplicate names,
    // the first of its kind.
    const std::vector<std::string> findings = Findings(p.zip);
    // 50 warnings fill the bound; the other 250 are of a kind already listed and are only counted.
    // The first duplicate name is a new kind and is kept beyond the bound, which makes 51, while
    // the other 298 are dropped.
    EXPECT_EQ(findings.size(), bound + 1);
    EXPECT_EQ(findings.back(), "E CMPF.4:duplicate member name 'a.xml': only the first, at offset 0, is used");
    // Puts a default list back, so that the bound of 50 does not stay in the shared registry.
    registry.m_ListedFindings = ListedFindings();
}

}  // namespace
