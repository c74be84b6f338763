#pragma once

// The table-driven check that stts, stsc and stco share: each reads an
// entry_count, checks it against the bytes left and steps over its table, so
// each case gives a payload, the count's property text and the findings, and
// the box must end where it says, leaving its siblings in the sample table.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/TrackFixture.h"

namespace test {

struct EntryCountCase {
    const char* name;
    unsigned version;
    std::function<void(ByteWriter&)> payload;  // after version and flags
    const char* entryCount;                    // the property's text; null when not read
    std::vector<Expected> expected;
};

template <class TableBox>
void CheckEntryCountCases(const char* type, const std::vector<EntryCountCase>& cases)
{
    for (const EntryCountCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = ParseSampleTable(type, [&](ByteWriter& w) { w.FullBox(type, c.version, 0, [&] { c.payload(w); }); });
        ASSERT_TRUE(file->Pass1());
        auto* box = dynamic_cast<TableBox*>(file->Path(std::string("moov.trak.mdia.minf.stbl.") + type));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(OwnFindings(box), InBox(box, c.expected));
        if (c.entryCount) {
            EXPECT_EQ(box->Find("entry_count").StringValue(), c.entryCount);
            EXPECT_EQ(std::to_string(box->m_EntryCount), c.entryCount);
        } else {
            EXPECT_EQ(box->Find("entry_count").Type(), Property::BAD);
        }
        // Whatever the count, the box ends where it says and its siblings are read.
        Box* stbl = file->Path("moov.trak.mdia.minf.stbl");
        EXPECT_EQ(OwnFindings(stbl), std::vector<std::string>());
        EXPECT_EQ(stbl->Children().size(), 5u);
    }
}

}  // namespace test
