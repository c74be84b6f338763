// Writes the seed corpus of the ZIP reader fuzzer: packages of the shapes the
// reader knows (folders, ZIP64, data descriptors, extra fields of each kind,
// comments) and the faults of its bad-input tests (overlapping members,
// duplicate names, links, central directory sizes that disagree), all made by
// the test writer.

#include <functional>
#include <string>
#include <vector>

#include "SeedCorpus.h"
#include "support/ZipWriter.h"

namespace {

using fuzz::Seed;

// Each seed gets a fresh writer, so nothing set for one archive carries over into the next.
// `build` only fills the writer; the bytes are made by Build() after it returns, so fields set
// after the last Add still count.
Seed Make(const std::string& name, const std::function<void(test::ZipWriter&)>& build)
{
    test::ZipWriter w;
    build(w);
    return {name, w.Build()};
}

// The well-formed base that many seeds extend: two XML documents, a folder entry without data (its
// name ends in a slash) and a 64-byte media member. TableOfContents.xml has to stay the first
// member, since a later seed points at offset 0 to overlap it.
void Package(test::ZipWriter& w)
{
    w.Add("TableOfContents.xml", "<TableOfContents/>");
    w.Add("urn%3Adece%3Apid/");
    w.Add("urn%3Adece%3Apid/MovieMetadata.xml", "<MetadataMovie/>");
    w.Add("urn%3Adece%3Apid/video.uvv", std::string(64, 'v'));
}

std::vector<Seed> Corpus()
{
    std::vector<Seed> seeds;
    seeds.push_back(Make("package", Package));
    seeds.push_back(Make("package-comment", [](test::ZipWriter& w) {
        Package(w);
        w.comment = "comment";
    }));
    seeds.push_back(Make("appended", [](test::ZipWriter& w) {
        Package(w);
        w.appended = "trailing";
    }));
    seeds.push_back(Make("zip64", [](test::ZipWriter& w) {
        w.zip64End = true;
        w.Add("a.uvv", "0123456789").zip64 = true;
        w.Add("b.xml", "<x/>").zip64LocalOnly = true;
    }));
    seeds.push_back(Make("data-descriptor", [](test::ZipWriter& w) {
        test::ZipMember& m = w.Add("a.uvv", "abcdef");
        // Bit 3 of the ZIP general purpose flags says that CRC and sizes follow the data.
        m.flags = 8;
        m.dataDescriptor = true;
    }));
    seeds.push_back(Make("extra-fields", [](test::ZipWriter& w) {
        test::ZipMember& m = w.Add("a.xml", "x");
        test::ByteWriter ntfs;
        // The NTFS layout: 4 reserved bytes, then attribute tag 1 of 24 bytes, which are three
        // 8-byte times; 32 bytes in all.
        ntfs.U32LE(0).U16LE(1).U16LE(24).U64LE(1).U64LE(2).U64LE(3);
        const std::vector<std::vector<uint8_t>> blocks = {
            test::ZipExtraBlock(0x000a, ntfs.Vector()), test::ZipExtraBlock(0x000d, std::vector<uint8_t>(16, 1)),
            test::ZipExtraBlock(0x5455, std::vector<uint8_t>(5, 2)), test::ZipExtraBlock(0x7875, std::vector<uint8_t>(11, 3))};
        for (const auto& b : blocks)
            m.centralExtra.insert(m.centralExtra.end(), b.begin(), b.end());
        // Only the 0x5455 block goes into the local header, so it differs from the central entry,
        // which has all four.
        m.localExtra = blocks[2];
    }));
    seeds.push_back(Make("deflated", [](test::ZipWriter& w) {
        test::ZipMember& m = w.Add("a.xml", "xx");
        // Method 8 is deflate, but the two bytes are plain text: only the headers claim
        // compression, from 2 bytes to 9.
        m.method = 8;
        m.sizesSet = true;
        m.compressedSize = 2;
        m.uncompressedSize = 9;
    }));
    seeds.push_back(Make("zip64-record-size", [](test::ZipWriter& w) {
        w.zip64End = true;
        // The fixed part of this record counts 44 bytes after its size field, so 20 is too short.
        w.zip64RecordSize = 20;
        w.Add("a.xml", "x");
    }));
    seeds.push_back(Make("entry-count", [](test::ZipWriter& w) {
        Package(w);
        w.entryCountSet = true;
        // 65535 is the 16-bit marker that refers a reader to the ZIP64 record, while the package
        // has four members and no ZIP64 end is asked for.
        w.entryCount = 65535;
    }));
    seeds.push_back(Make("overlap", [](test::ZipWriter& w) {
        w.Add("a.xml", "x");
        test::ZipMember& b = w.Add("b.xml", "y");
        b.offsetSet = true;
        // Offset 0 is where a.xml begins, so both entries claim the same bytes.
        b.offset = 0;
    }));
    seeds.push_back(Make("names", [](test::ZipWriter& w) {
        for (const char* name : {"../up.xml", "/root.xml", "a\\b.xml"})
            w.Add(name, "x");
    }));
    seeds.push_back(Make("overlap-table-of-contents", [](test::ZipWriter& w) {
        Package(w);
        test::ZipMember& m = w.Add("urn%3Adece%3Apid/audio.uva", std::string(32, 'a'));
        m.offsetSet = true;
        m.offset = 0;
    }));
    seeds.push_back(Make("duplicate-name", [](test::ZipWriter& w) {
        Package(w);
        // Same name as the package's video but 16 bytes instead of 64, so the two entries differ
        // in length and content.
        w.Add("urn%3Adece%3Apid/video.uvv", std::string(16, 'w'));
    }));
    seeds.push_back(Make("second-table-of-contents", [](test::ZipWriter& w) {
        Package(w);
        w.Add("TableOfContents.xml", "<TableOfContents>other</TableOfContents>");
    }));
    seeds.push_back(Make("symbolic-link", [](test::ZipWriter& w) {
        Package(w);
        // The upper 16 bits are the Unix mode: 0xA1FF is octal 120777, a symbolic link, whose
        // target is the member's data.
        w.Add("urn%3Adece%3Apid/link.uvv", "../../etc/passwd").externalAttributes = 0xA1FF0000;
    }));
    seeds.push_back(Make("central-directory-size", [](test::ZipWriter& w) {
        Package(w);
        w.centralDirectorySizeSet = true;
        // A single central directory entry takes at least 46 bytes, so 7 cannot hold even one.
        w.centralDirectorySize = 7;
    }));
    seeds.push_back(Make("zip64-central-directory-size", [](test::ZipWriter& w) {
        w.zip64End = true;
        Package(w);
        w.centralDirectorySizeSet = true;
        // 2^40 does not fit the 32-bit size field, hence the ZIP64 end; the cast keeps the shift
        // within a 64-bit type.
        w.centralDirectorySize = uint64_t(1) << 40;
    }));
    return seeds;
}

}  // namespace

int main(int argc, char** argv)
{
    return fuzz::WriteSeedCorpus(argc, argv, Corpus());
}
