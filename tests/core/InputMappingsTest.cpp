// The table of the input mappings that the handler of SIGBUS guards: a run
// never reads a mapping that the handler does not know of.

#include "core/InputMappings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/BitReader.h"
#include "core/RunFailure.h"
#include "support/TempDir.h"

namespace {

// One input more than the table holds, mapped at once: the run ends with
// the reason, instead of reading the last one unguarded (a cut of it would
// then end the process by SIGBUS, without a word).
TEST(InputMappings, MoreInputsThanTheTableHoldsEndTheRun)
{
    test::TempDir dir;
    const std::string path = dir.Write("input.uvu", std::string(100, 'y'));
    std::vector<std::unique_ptr<BitReader>> readers;
    testing::internal::CaptureStderr();
    const int status = StatusOfRun([&] {
        for (int i = 0; i <= InputMappings::SLOTS; ++i)
            readers.emplace_back(new BitReader(path.c_str()));
        return 0;
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failure to map input file " + path + ": too many input files are mapped at once\n");
    EXPECT_EQ(status, -1);
    EXPECT_EQ(readers.size(), size_t(InputMappings::SLOTS));
    // The readers made read their files; once they are gone, a new one is
    // guarded again.
    EXPECT_EQ(readers.back()->ReadByte(), 'y');
    readers.clear();
    BitReader again(path.c_str());
    EXPECT_EQ(again.ReadByte(), 'y');
}

}  // namespace
