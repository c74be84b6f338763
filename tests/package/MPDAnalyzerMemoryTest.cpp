// What the MPD mode keeps in memory for each segment of a presentation once
// the segment is analysed: measured as the heap a run leaves in use, with
// everything the end of the run still needs held (the analyzer, the MPD's
// records, the outputs waiting for the end check), over presentations of n
// and of 2n segments, so that what every run keeps anyway cancels out.

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ConfigOptions.h"
#include "core/OutputFile.h"
#include "package/MPDAnalyzer.h"
#include "support/MpdSchemas.h"
#include "support/SegmentedPresentation.h"
#include "support/TempDir.h"

// The sanitizers' allocator counts its own heap, where mallinfo2 sees none.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

// The bytes of the heap in use now, as the allocator of the build counts them.
size_t HeapInUse()
{
    if (__sanitizer_get_current_allocated_bytes)
        return __sanitizer_get_current_allocated_bytes();
    return mallinfo2().uordblks;
}

class MPDAnalyzerMemoryTest : public testing::Test {
protected:
    void SetUp() override
    {
        ::mkdir(Schemas().c_str(), 0777);
        test::WriteMpdSchemas(Schemas());
    }
    std::string Schemas() const { return m_Dir.File("schemas"); }

    // The heap a run of the MPD mode on a presentation of `segments`
    // one-fragment segments leaves in use while what it kept is still held.
    size_t KeptBy(uint32_t segments)
    {
        const std::string name = "p" + std::to_string(segments) + "-" + std::to_string(m_Runs++);
        const std::string mpd = test::WriteSegmentedPresentation(m_Dir.File(name), segments, 1);
        const std::string out = m_Dir.File("out-" + name);
        EXPECT_EQ(::mkdir(out.c_str(), 0777), 0);
        ConfigOptions options;
        options.SetFilename(mpd.c_str());
        options.SetSchemaDirectory(Schemas().c_str());
        options.m_OutputDirectory = out;
        options.m_AnalyzeMPDFileSet = true;
        EXPECT_TRUE(options.CreateActiveBitReader(false));
        size_t kept = 0;
        {
            // The outputs of the run stay held for an end check around it,
            // as they are held for the MPD's own until its run ends.
            const OutputFile::Scope around;
            const size_t before = HeapInUse();
            MPDAnalyzer analyzer(options);
            testing::internal::CaptureStdout();
            EXPECT_EQ(analyzer.Analyze(), 0);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(analyzer.m_MediaFiles.size(), segments);
            kept = HeapInUse() - before;
        }
        test::ClearMpdRecords();
        return kept;
    }

    test::TempDir m_Dir;
    unsigned m_Runs = 0;
};

// A presentation of 100,000 segments a Representation, up to 400,000 media
// files, must be analysed within the memory of any other input: what stays
// of a segment until the end of the run is its records, the track data the
// checks across the files compare, the directories made for its outputs and
// those outputs waiting for the end check, some 1.1 KB. Its report section
// is written as it is taken, and the outputs and directories are kept
// without a copy of names they share: a segment kept 1.5 KB and more.
TEST_F(MPDAnalyzerMemoryTest, ASegmentKeepsFewBytesOnceAnalysed)
{
    const uint32_t segments = 50;
    // A first run pays what a run pays once in a process.
    KeptBy(5);
    const size_t few = KeptBy(segments);
    const size_t many = KeptBy(2 * segments);
    ASSERT_GT(many, few);
    const size_t perSegment = (many - few) / segments;
    RecordProperty("BytesKeptPerSegment", std::to_string(perSegment));
    EXPECT_LE(perSegment, 1300u);
}

}  // namespace
