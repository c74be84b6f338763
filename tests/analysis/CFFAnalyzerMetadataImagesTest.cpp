// The images the metadata references, from end to end through the
// verifier: stored images written into the data directory and checked
// against their references and headers, URL references, missing items and
// the recommended resolutions.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "subtitles/ImageFileWriter.h"
#include "support/ByteWriter.h"
#include "support/Ffmpeg.h"
#include "support/MetadataSchemas.h"
#include "support/MetadataWriter.h"
#include "support/SampleContainer.h"
#include "support/TempDir.h"
#include "support/VerifierOutput.h"

namespace {

// Builds sample containers whose metadata names images, runs the verifier on them and compares the
// image findings it reports, and in some tests the files it writes, with expected values. An
// ImageCase describes one run: the references become metadata XML, and the images and items go
// into the movie's metadata box. The fixture's Run assembles the container, starts the verifier
// and returns its parsed output. ImageFindings then reduces that output to "code: detail" texts,
// while Placed fills the run's directory and box offsets into the expected ones. Both lists are
// compared as vectors, so the order of findings matters as much as their text.
struct ImageCase {
    const char* name;
    // References of the required metadata, each in a RequiredImages entry of
    // the size the run is given.
    std::vector<std::string> required;
    // These go into OptionalImages entries, which carry no size. A case with nothing in required
    // therefore gives the metadata no resolution at all, which is why such cases expect "FILE.46:
    // ".
    std::vector<std::string> optional;
    std::vector<test::MetadataImage> images;
    std::vector<std::string> findings;  // "code: detail" of the image rules
    // An empty name skips the file comparison; it does not assert that nothing was written.
    std::string written;                // the file expected under metadata/Required, when any
    // Read only when written is not empty, so cases without images can leave it at 0.
    size_t writtenImage = 0;            // its bytes: images[writtenImage]
    // ArtReference texts of an optional metadata document, when any.
    std::vector<std::string> art = {};
    // Items located by extents of their own instead of one per image.
    std::vector<test::MetadataItem> items = {};
};

// The size is pasted in as raw markup after the reference, so it may hold more than Width and
// Height. RecommendedResolutions uses this to close the entry and open a second one within a
// single size string.
std::string RequiredImages(const std::vector<std::string>& references, const std::string& size)
{
    std::string text;
    for (const std::string& reference : references)
        text += "<RequiredImages><TrackReference>" + reference + "</TrackReference>" + size + "</RequiredImages>\n";
    return text;
}

// Keeps the verifier's order and drops codes outside the list, so findings about other parts of
// the sample container don't disturb the comparisons. A finding without detail becomes its code
// followed by a colon and a space, as in "FILE.46: ". A new image rule has to be added to the list
// before a test here can see it.
std::vector<std::string> ImageFindings(const test::VerifierOutput& out)
{
    static const char* const CODES[] = {"FILE.37", "FILE.38", "FILE.39", "FILE.46", "FILE.47", "FILE.48", "FILE.51",
                                        "FILE.52", "FILE.53", "FILE.54", "FILE.55", "FILE.56", "FILE.58", "FILE.59",
                                        "FILE.60", "FILE.64", "FILE.74"};
    std::vector<std::string> found;
    for (const test::ReportFinding& f : out.findings)
        for (const char* code : CODES)
            if (f.code == code)
                found.push_back(f.code + ": " + f.detail);
    return found;
}

class CFFAnalyzerMetadataImagesTest : public testing::Test {
protected:
    // The schemas are written anew for each test because gtest makes a fresh fixture per test; Run
    // hands their directory to the verifier with -m.
    void SetUp() override { test::WriteMetadataSchemas(m_Schemas.Path()); }

    // The sample container whose movie 'meta' carries the images and a
    // required metadata document naming them.
    test::VerifierOutput Run(const ImageCase& c, const std::string& size = "<Width>800</Width><Height>1200</Height>")
    {
        std::string body = RequiredImages(c.required, size);
        for (const std::string& reference : c.optional)
            body += "<OptionalImages><TrackReference>" + reference + "</TrackReference></OptionalImages>\n";
        body += "<TrackMetadata><Track><Video/><TrackReference>1</TrackReference></Track></TrackMetadata>";
        const std::string document = test::MetadataDocument("MetadataMovie", body);
        test::SampleLayout layout;
        // The lambda captures the case and the document by reference. Both outlive its use, as
        // BuildSampleContainer is called further down in this same function.
        layout.movieMetadata = [&](test::ByteWriter& w) {
            test::MetadataBoxFields fields = test::MetadataBoxFields::Required(document);
            fields.images = c.images;
            fields.items = c.items;
            test::WriteMetadataBox(w, fields);
        };
        std::string tail;
        for (const std::string& reference : c.art)
            tail += "<ArtReference>" + reference + "</ArtReference>\n";
        // The file-level metadata is set only when the case has art references; otherwise the
        // layout keeps its default there.
        if (!tail.empty())
            layout.fileMetadata = [&](test::ByteWriter& w) {
                test::WriteMetadataBox(w, test::MetadataBoxFields::Optional(test::MetadataDocument("MetadataTail", tail)));
            };
        // The counter gives each run of a test its own input and output directory (images0.uvu and
        // out-images0.uvu, then images1.uvu), so files written for one case can't be mistaken for
        // those of the next.
        const std::string name = "images" + std::to_string(m_Runs++) + ".uvu";
        const std::string input = m_Dir.Write(name, test::BuildSampleContainer(layout));
        m_InputSize = std::filesystem::file_size(input);
        return test::RunVerifierOn(input, m_Dir.File("out-" + name), {"-m", m_Schemas.Path()});
    }

    test::TempDir m_Dir;
    test::TempDir m_Schemas;
    int m_Runs = 0;
    // The size of the last input run.
    uint64_t m_InputSize = 0;
};

// The files of a directory, by name, with their sizes.
std::map<std::string, uint64_t> FileSizes(const std::string& directory)
{
    // Subdirectories are not entered. The iterator throws when the directory doesn't exist, so a
    // run that wrote nothing at all fails the test instead of comparing as empty.
    std::map<std::string, uint64_t> sizes;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        if (entry.is_regular_file())
            sizes[entry.path().filename().string()] = entry.file_size();
    return sizes;
}

// The texts with the run's data directory in place of %DIR%, and the
// offsets of its 'iloc' and 'idat' in place of %ILOC% and %IDAT%.
std::vector<std::string> Placed(std::vector<std::string> texts, const test::VerifierOutput& out)
{
    // A box that isn't found gives an empty string for its offset, so an expected text that uses
    // the placeholder fails to match instead of crashing the test.
    const test::MapNode* iloc = out.boxMap.FindBox("iloc");
    const test::MapNode* idat = out.boxMap.FindBox("idat");
    for (std::string& text : texts) {
        for (const auto& place : {std::make_pair(std::string("%DIR%"), out.dataDirectory),
                                  std::make_pair(std::string("%ILOC%"), iloc ? iloc->Attribute("offset") : ""),
                                  std::make_pair(std::string("%IDAT%"), idat ? idat->Attribute("offset") : "")}) {
            // Only the first occurrence of each placeholder in a text is replaced, so an expected
            // text can name the directory or an offset once.
            const size_t at = text.find(place.first);
            if (at != std::string::npos)
                text.replace(at, place.first.size(), place.second);
        }
    }
    return texts;
}

const std::string URN = "urn:dece:container:metadataimageindex:";

TEST_F(CFFAnalyzerMetadataImagesTest, References)
{
    const std::vector<uint8_t> png = test::PngFile(800, 1200);
    const std::vector<uint8_t> jpeg = test::JpegFile(800, 1200);
    // The entries are positional, in the field order of ImageCase. Item number 65539 is 65536 + 3:
    // cut to 16 bits it would become 3, an item that is stored, so the case shows that the number
    // isn't wrapped. The extension of the reference decides the file name: JPEG bytes under png
    // still land in image3.png, PNG keeps its capitals, and jpeg becomes jpg.
    const ImageCase cases[] = {
        {"stored PNG", {URN + "3.png"}, {}, {{3, png}}, {}, "image3.png", 0},
        {"stored JPEG under jpeg", {URN + "3.jpeg"}, {}, {{3, jpeg}}, {}, "image3.jpg", 0},
        {"JPEG bytes under png", {URN + "3.png"}, {}, {{3, jpeg}},
         {"FILE.60: File: %DIR%/metadata/Required/image3.png expected 0x89504e470d0a1a0a, found 0xffd8ffe000104a46",
          "FILE.48: [idat] box offset: %IDAT%, [idat] image format: 'jpg', image index: 3, metadata image reference "
          "type: 'png'"},
         "image3.png", 0},
        {"PNG in capitals", {URN + "4.PNG"}, {}, {{4, png}}, {"FILE.47: <ext> in <TrackReference> is 'PNG'"}, "image4.PNG", 0},
        {"item not listed", {URN + "7.png"}, {}, {{3, png}},
         {"FILE.37: [iloc] box offset: %ILOC%, RequiredImages image reference: \"" + URN + "7.png\""}, "", 0},
        {"item number past any item ID", {URN + "65539.png"}, {}, {{3, png}},
         {"FILE.37: [iloc] box offset: %ILOC%, RequiredImages image reference: \"" + URN + "65539.png\""}, "", 0},
        {"no extension", {URN + "3"}, {}, {{3, png}},
         {"FILE.38: image reference expected to be of form: \"" + URN + "<index>.<ext>\", found \"" + URN + "3\""}, "", 0},
        {"path in the extension", {URN + "3.png/x"}, {}, {{3, png}},
         {"FILE.48: [idat] box offset: %IDAT%, [idat] image format: 'png', image index: 3, metadata image reference "
          "type: 'png/x'",
          "FILE.47: <ext> in <TrackReference> is 'png/x'"},
         "", 0},
        {"neither URN nor URL", {"image.png"}, {}, {},
         {"FILE.38: image reference expected to be of form: \"" + URN + "<index>.<ext>\", or to be a URL. Found "
          "\"image.png\""},
         "", 0},
        {"URLs", {"http://example.com/a.png", "https://example.com/a.gif"}, {"ftp://example.com/b.gif"}, {},
         {"FILE.47: Image type unrecognized in: \"https://example.com/a.gif\"",
          "FILE.54: Image type unrecognized in: \"ftp://example.com/b.gif\""},
         "", 0},
        {"optional image without a file-level item location", {}, {URN + "2.png"}, {},
         {"FILE.53: OptionalImages image reference: \"" + URN + "2.png\"", "FILE.46: "}, "", 0},
        {"art references of the optional metadata", {}, {}, {},
         {"FILE.54: Image type unrecognized in: \"http://example.com/a.gif\"",
          "FILE.53: ArtReference image reference: \"" + URN + "1.png\"", "FILE.46: "},
         "", 0, {"http://example.com/a.gif", URN + "1.png"}},
    };
    for (const ImageCase& c : cases) {
        const test::VerifierOutput out = Run(c);
        // The verifier is expected to exit with 0 even when it reports findings, so a nonzero
        // status means the run itself failed. The assertion then ends the whole test, as the later
        // checks would have no output to work on.
        ASSERT_EQ(out.run.status, 0) << c.name << out.run.out << out.run.err;
        EXPECT_EQ(ImageFindings(out), Placed(c.findings, out)) << c.name;
        if (!c.written.empty()) {
            const std::vector<uint8_t>& bytes = c.images[c.writtenImage].bytes;
            // The stored bytes must come out unchanged, including when their format disagrees with
            // the extension.
            EXPECT_EQ(test::TempDir::Read(out.dataDirectory + "/metadata/Required/" + c.written),
                      std::string(bytes.begin(), bytes.end()))
                << c.name;
        }
    }
}

// The 57 bytes are the 8 of the signature, 25 of the header chunk (13 of data and 12 of framing),
// and 12 of framing for each of the other two chunks. The total is 10 * 1024 * 1024 + 1, one byte
// more than 10 MiB.
TEST_F(CFFAnalyzerMetadataImagesTest, ImageOfMoreThanTenMegabytes)
{
    // Signature, header chunk, one data chunk and the end chunk: 57 bytes
    // besides the data.
    const std::vector<uint8_t> large =
        test::PngFile(800, 1200, {{"IDAT", std::vector<uint8_t>(10485761 - 57)}, test::PngIend()});
    const ImageCase c = {"large", {URN + "3.png"}, {}, {{3, large}}, {}, "", 0};
    // Guards the arithmetic above: if PngFile laid out its chunks differently, the image could
    // fall on the other side of the limit and the finding would mean something else.
    ASSERT_EQ(c.images[0].bytes.size(), 10485761u);
    const test::VerifierOutput out = Run(c);
    ASSERT_EQ(out.run.status, 0) << out.run.err;
    // No FILE.74 is expected although the image exceeds 4 MiB, because the size of the input,
    // which contains the image, is added to the disk allowance.
    EXPECT_EQ(ImageFindings(out), std::vector<std::string>{"FILE.56: Image sized 10485761 found."});
}

TEST_F(CFFAnalyzerMetadataImagesTest, AnImageIsWrittenNoLargerThanItsData)
{
    // One item of 1,024 extents, each the whole data: the image they make
    // is the data 1,024 times over, and is written as the data once. It is
    // checked all the same, on the data.
    const std::vector<uint8_t> png = test::PngFile(800, 1200);
    const std::vector<uint8_t> jpeg = test::JpegFile(800, 1200);
    const struct {
        const char* name;
        std::vector<uint8_t> data;
        std::vector<std::string> findings;
    } cases[] = {
        {"PNG", png, {}},
        {"JPEG bytes under png", jpeg,
         {"FILE.60: File: %DIR%/metadata/Required/image1.png expected 0x89504e470d0a1a0a, found 0xffd8ffe000104a46",
          "FILE.48: [idat] box offset: %IDAT%, [idat] image format: 'jpg', image index: 1, metadata image reference "
          "type: 'png'"}},
    };
    for (const auto& t : cases) {
        const uint32_t size = uint32_t(t.data.size());
        ImageCase c = {t.name, {URN + "1.png"}, {}, {{1, t.data}}, {}, "", 0};
        // An extent is an offset and a length within [idat]. All 1,024 are the same pair, so the
        // item names 1024 * size bytes while the box stores just size.
        c.items = {{1, std::vector<std::pair<uint32_t, uint32_t>>(1024, {0, size})}};
        const test::VerifierOutput out = Run(c);
        ASSERT_EQ(out.run.status, 0) << t.name << out.run.err;
        std::vector<std::string> findings = t.findings;
        // The finding about the shortened write comes before those of the signature and format
        // checks, hence the insertion at the front. The product is computed in 32 bits, so the
        // data must stay below 4 MiB.
        findings.insert(findings.begin(), "FILE.74: %DIR%/metadata/Required/image1.png is written up to byte " +
                                              std::to_string(size) + " of the " + std::to_string(1024 * size) +
                                              " its extents name, as many as [idat] holds: they name its bytes more "
                                              "than once. It is checked on the " + std::to_string(size) +
                                              " bytes of it that lie one after another in [idat] from its start");
        EXPECT_EQ(ImageFindings(out), Placed(findings, out)) << t.name;
        // The sizes first: a copy of the image 1,024 times over is not shown.
        const std::string written = test::TempDir::Read(out.dataDirectory + "/metadata/Required/image1.png");
        ASSERT_EQ(written.size(), t.data.size()) << t.name;
        EXPECT_EQ(written, std::string(t.data.begin(), t.data.end())) << t.name;
    }
}

// For the large image, 4 MiB holds exactly 16 copies of 262,144 bytes, and the input's own size
// adds the 17th. For the small one, 4 MiB gives 1,024 blocks of 4 KiB; the remaining 44 files need
// an input of at least 180,224 bytes. The counts are computed from the actual input size, so a
// change in the sample container shifts them without breaking the test.
TEST_F(CFFAnalyzerMetadataImagesTest, TheImagesOfAFileTakeNoMoreDiskThanItAndFourMebibytes)
{
    // Each image is counted at its blocks of 4 KiB: the items of the data
    // of 256 KiB all naming it write 17 of them (the file holds a little
    // more than 256 KiB), and the names of one image of a few bytes under
    // 1,200 extensions 1,068 files (the document of their references
    // makes the file larger). The others are checked but not written: the
    // signature of the large one is broken, so that each of its images
    // shows its check.
    std::vector<uint8_t> large =
        test::PngFile(800, 1200, {{"IDAT", std::vector<uint8_t>(262144 - 57)}, test::PngIend()});
    large[0] = 0x88;
    const std::vector<uint8_t> small = test::PngFile(800, 1200);
    const struct {
        const char* name;
        std::vector<uint8_t> data;
        size_t items;
        size_t extensions;
    } cases[] = {
        {"64 items of the same data", large, 64, 1},
        {"one image under 1,200 names", small, 1, 1200},
    };
    for (const auto& t : cases) {
        ImageCase c = {t.name, {}, {}, {{1, t.data}}, {}, "", 0};
        std::vector<std::string> names;
        for (size_t i = 1; i <= t.items; ++i) {
            // Each item gets an ID of its own but the same extent, so the container stores the
            // data once however many items name it.
            c.items.push_back({uint16_t(i), {{0, uint32_t(t.data.size())}}});
            for (size_t e = 0; e < t.extensions; ++e) {
                // Gives "5.png" for the fifth item in the first case, and "1.p0" to "1.p1199" in
                // the second. The names are collected in the order of the references, which is the
                // order the verifier is expected to write in.
                const std::string name = std::to_string(i) + "." + (t.extensions == 1 ? "png" : "p" + std::to_string(e));
                c.required.push_back(URN + name);
                names.push_back("image" + name);
            }
        }
        const test::VerifierOutput out = Run(c);
        ASSERT_EQ(out.run.status, 0) << t.name << out.run.err;
        // Rounds up to whole blocks of 4,096 bytes: 262,144 is already 64 blocks and stays as it
        // is, while an image of 100 bytes would count as 4,096.
        const uint64_t blocks = (t.data.size() + 4095) / 4096 * 4096;
        // m_InputSize is set by Run, so this has to come after it. The cast makes the sum 64 bits
        // wide.
        const uint64_t allowed = (uint64_t(4) << 20) + m_InputSize;
        const size_t written = size_t(allowed / blocks);
        // Makes sure the allowance runs out within the case; otherwise names[written] wouldn't
        // exist and no FILE.74 would be expected.
        ASSERT_LT(written, names.size()) << t.name;
        // Files are compared at their real length, not at their size in blocks. An extra file
        // beyond the allowance fails the comparison just as a missing one does.
        std::map<std::string, uint64_t> expectedFiles;
        for (size_t i = 0; i < written; ++i)
            expectedFiles[names[i]] = t.data.size();
        EXPECT_EQ(FileSizes(out.dataDirectory + "/metadata/Required"), expectedFiles) << t.name;

        std::vector<std::string> expected;
        for (size_t i = 0; i < names.size(); ++i) {
            // The notice is expected once, ahead of the check of the first image that isn't
            // written. The images after it still contribute their FILE.60 when their signature is
            // broken.
            if (i == written)
                expected.push_back("FILE.74: %DIR%/metadata/Required/" + names[i] +
                                   " and the images of this file after it are checked but not written: the metadata "
                                   "images written take " + std::to_string(written * blocks) + " bytes of disk, of the " +
                                   std::to_string(allowed) +
                                   " that those of this run may take (the files whose images they are, and 4194304 "
                                   "bytes more); each is checked on the bytes of it that lie one after another in "
                                   "[idat] from its start");
            if (t.extensions == 1)
                expected.push_back("FILE.60: File: %DIR%/metadata/Required/" + names[i] +
                                   " expected 0x89504e470d0a1a0a, found 0x88504e470d0a1a0a");
        }
        // Narrows the findings to the codes predicted here, leaving out others such as those about
        // extensions. FILE.59 is let through although none is expected, so that one appearing
        // fails the test.
        std::vector<std::string> found;
        for (const std::string& finding : ImageFindings(out))
            if (finding.compare(0, 8, "FILE.74:") == 0 || finding.compare(0, 8, "FILE.59:") == 0 ||
                finding.compare(0, 8, "FILE.60:") == 0)
                found.push_back(finding);
        EXPECT_EQ(found, Placed(expected, out)) << t.name;
    }
}

TEST_F(CFFAnalyzerMetadataImagesTest, RecommendedResolutions)
{
    // The first case closes its RequiredImages entry and opens another, giving two resolutions
    // with a single reference. The second shows that a width of 840 is accepted beside 800, and
    // the third that swapping width and height doesn't satisfy the rule.
    const struct {
        const char* name;
        std::string sizes;
        std::vector<std::string> findings;
    } cases[] = {
        {"800 x 1200 and 1920 x 1080",
         "<Width>800</Width><Height>1200</Height></RequiredImages><RequiredImages><Width>1920</Width><Height>1080</Height>",
         {}},
        {"840 x 1200", "<Width>840</Width><Height>1200</Height>", {}},
        {"1200 x 800 alone", "<Width>1200</Width><Height>800</Height>", {"FILE.46: "}},
    };
    for (const auto& c : cases) {
        // A URL ending in png needs no stored image and raises no finding of its own, so whatever
        // is reported comes from the sizes.
        const ImageCase images = {c.name, {"http://example.com/a.png"}, {}, {}, {}, "", 0};
        const test::VerifierOutput out = Run(images, c.sizes);
        ASSERT_EQ(out.run.status, 0) << out.run.err;
        EXPECT_EQ(ImageFindings(out), c.findings) << c.name;
    }
}

}  // namespace

namespace {

TEST_F(CFFAnalyzerMetadataImagesTest, ImagesMadeByFfmpeg)
{
    SKIP_WITHOUT_FFMPEG();
    const std::string png = m_Dir.File("cover.png");
    const std::string jpeg = m_Dir.File("cover.jpg");
    // One frame of 800 x 1200 matches the size Run puts in the metadata by default, so the
    // resolution rule stays quiet.
    ASSERT_TRUE(test::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=800x1200", "-frames:v", "1"}, png));
    ASSERT_TRUE(test::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=800x1200", "-frames:v", "1", "-c:v", "mjpeg",
                              "-pix_fmt", "yuvj420p"},
                             jpeg));
    const auto bytes = [](const std::string& path) {
        const std::string text = test::TempDir::Read(path);
        return std::vector<uint8_t>(text.begin(), text.end());
    };
    // The references name the items by their IDs, 1 and 2, and the extensions agree with the
    // formats; that is why no image finding is expected below.
    const ImageCase c = {"ffmpeg", {URN + "1.png", URN + "2.jpg"}, {}, {{1, bytes(png)}, {2, bytes(jpeg)}}, {}, "", 0};
    const test::VerifierOutput out = Run(c);
    ASSERT_EQ(out.run.status, 0) << out.run.err;
    EXPECT_EQ(ImageFindings(out), std::vector<std::string>());
    EXPECT_EQ(test::TempDir::Read(out.dataDirectory + "/metadata/Required/image1.png"), test::TempDir::Read(png));
    EXPECT_EQ(test::TempDir::Read(out.dataDirectory + "/metadata/Required/image2.jpg"), test::TempDir::Read(jpeg));
}

}  // namespace
