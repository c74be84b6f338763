/*
 * Builds small files holding an 'emsg' box in memory, parses them, and compares the box's recorded
 * properties and findings with expected texts. The first test drives a table of payloads through
 * the same steps, covering complete, unterminated, truncated and wrongly versioned boxes. The
 * second puts a well-formed box inside 'moov' to check the rule about its parent. Offsets in
 * expected findings count from the start of the built file, so they shift with whatever is written
 * before the box.
 */
#include "boxes/EventMessageBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/BoxFindings.h"
#include "support/ParsedFile.h"
#include "support/TrackFixture.h"

namespace {

using Texts = std::vector<std::string>;

TEST(EventMessageBox, RecordsWhatItReads)
{
    const struct {
        const char* name;
        // Version 1 yields a finding, yet the fields are still expected in the same order and
        // layout as for version 0.
        unsigned version;
        std::function<void(test::ByteWriter&)> payload;  // after version and flags
        Texts properties;                                // after offset, size, type, version, flags
        // The strings start at offset 12, after an 8-byte header and 4 bytes of version and flags.
        // With "urn:x" and its terminator taking 6 bytes, the value search is reported at 18. An
        // unterminated "abcd..." gives timescale 0x61626364 = 1633837924; the four integers use 16
        // of its 20 bytes, leaving 4 as message data.
        Texts findings;                                  // "src.id@offset:detail"
    } cases[] = {
        {"strings, times and message data", 0,
         [](test::ByteWriter& w) {
             // StrZ ends a string with a zero byte while Str does not, so "hello" counts as
             // exactly 5 message bytes.
             w.StrZ("urn:example:event").StrZ("1").U32(90000).U32(4500).U32(180000).U32(7).Str("hello");
         },
         {"scheme_id_uri=urn:example:event", "value=1", "timescale=90000", "presentationTimeDelta=4500",
          "eventDuration=180000", "id=7", "numMsgDataBytes=5"},
         {}},
        {"empty strings and no message data", 0,
         [](test::ByteWriter& w) { w.StrZ("").StrZ("").U32(1).U32(2).U32(3).U32(4); },
         {"scheme_id_uri=", "value=", "timescale=1", "presentationTimeDelta=2", "eventDuration=3", "id=4",
          "numMsgDataBytes=0"},
         {}},
        // Without a terminator the reader stays put: the value is read from
        // the same place and the integers from the string's bytes.
        {"scheme_id_uri without a terminator", 0,
         [](test::ByteWriter& w) { w.Str("abcdefghijklmnopqrst"); },
         {"timescale=1633837924", "presentationTimeDelta=1701209960", "eventDuration=1768581996",
          "id=1835954032", "numMsgDataBytes=4"},
         {"TERM.1@12:", "TERM.1@12:"}},
        {"value without a terminator", 0,
         [](test::ByteWriter& w) { w.StrZ("urn:x").Str("0123456789abcdefXY"); },
         {"scheme_id_uri=urn:x", "timescale=808530483", "presentationTimeDelta=875902519",
          "eventDuration=943284578", "id=1667523942", "numMsgDataBytes=2"},
         {"TERM.1@18:"}},
        {"too short for the integers", 0, [](test::ByteWriter& w) { w.StrZ("a").StrZ("b").U32(1).U16(2); },
         {"scheme_id_uri=a", "value=b"}, {"BOX .4@0:[emsg] box, found 10 too few bytes"}},
        {"nothing after version and flags", 0, [](test::ByteWriter&) {}, {},
         {"TERM.1@12:", "TERM.1@12:", "BOX .4@0:[emsg] box, found 16 too few bytes"}},
        {"version 1", 1, [](test::ByteWriter& w) { w.StrZ("u").StrZ("v").U32(1).U32(2).U32(3).U32(4); },
         {"scheme_id_uri=u", "value=v", "timescale=1", "presentationTimeDelta=2", "eventDuration=3", "id=4",
          "numMsgDataBytes=0"},
         {"BOX .5@0:[emsg] box version is 1, expected 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        w.FullBox("emsg", c.version, 0, [&] { c.payload(w); });
        w.Box("skip");  // the next box: a string search must stop at the end of the 'emsg'
        test::ParsedFile file(w);
        Box* emsg = file.Path("emsg");
        ASSERT_NE(emsg, nullptr);
        EXPECT_EQ(test::OwnFindings(emsg), c.findings);  // the box is at offset 0
        const Texts properties = test::PropertyTexts(*emsg);
        // Skips the five leading properties common to all cases; the iterator arithmetic needs at
        // least that many to be present.
        EXPECT_EQ(Texts(properties.begin() + 5, properties.end()), c.properties);
        // The top-level loop found no difference between the box's end and where its parse ended.
        EXPECT_EQ(test::OwnFindings(&file.Analyzer()), Texts());
        // Finding the following box shows that parsing resumed at the right place even after a
        // malformed 'emsg'.
        EXPECT_NE(file.Path("skip"), nullptr);
    }
}

TEST(EventMessageBox, BelongsAtTheTopLevel)
{
    test::ByteWriter w;
    // The 'moov' header takes 8 bytes, which puts the 'emsg' at the offset 8 expected below.
    w.Box("moov", [&] { w.FullBox("emsg", 0, 0, [&] { w.StrZ("u").StrZ("v").U32(1).U32(2).U32(3).U32(4); }); });
    test::ParsedFile file(w);
    EXPECT_EQ(test::OwnFindings(file.Path("moov.emsg")),
              Texts{test::At(8, "FILE.10:[emsg] box expects (file) as parent, found [moov]")});
}

}  // namespace
