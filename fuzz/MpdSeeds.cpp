// Writes the seed corpus of the MPD fuzzer into a directory: Live
// presentations with segment templates and timelines, On-Demand ones with
// SegmentBase and content protection, and descriptions of absurd segment
// counts, templates and values, of segment durations of 0 and of byte ranges.
// Everything is generated.

#include <string>
#include <vector>

#include "SeedCorpus.h"
#include "support/MpdSchemas.h"

namespace {

// Holds a document as text so that it can be built by joining strings; main turns it into the byte
// form that the corpus writer takes.
struct Seed {
    std::string m_Name;
    std::string m_Bytes;
};

const std::string LIVE = "urn:mpeg:dash:profile:isoff-live:2011";
const std::string ON_DEMAND = "urn:mpeg:dash:profile:isoff-on-demand:2011";
const std::string SEQNO = "http://www.uvcentral.com/schema/2014/11/profiles/dash/SEQNO_1";

// Fixes the presentation at 12 seconds and static, so a seed varies only in its profiles and body.
// The profiles are pasted between quotes without escaping, so they must hold no double quote.
std::string Mpd(const std::string& profiles, const std::string& body)
{
    return test::MpdDocument("id=\"urn:dece:presentationid:eidr-s:12\" mediaPresentationDuration=\"PT12S\" "
                             "profiles=\"" + profiles + "\" type=\"static\"",
                             body);
}

// The bodies are raw strings, so their quotes need no escapes and their line breaks become part of
// the document, where they also separate attributes. A body must not contain a closing parenthesis
// followed by a double quote, which would end the string early.
std::vector<Seed> Corpus()
{
    std::vector<Seed> seeds;
    // Video segments last 4000000 / 1000000 = 4 s, so 12 s takes three. In the audio timeline
    // r="2" means two repeats: three segments of 192000 reach 576000, which is 12 s at 48000. The
    // entries after it, one of them with the open-ended r="-1", therefore start at or past the end
    // of the presentation.
    seeds.push_back({"live-number", Mpd(LIVE, R"(<Period start="PT0.0S"><AdaptationSet id="0" contentType="video"
 segmentAlignment="true" bitstreamSwitching="true" startWithSAP="1" maxWidth="640" maxHeight="360">
<Representation id="0" mimeType="video/mp4" codecs="avc1.64001e" bandwidth="800000" width="640" height="360">
<SegmentTemplate timescale="1000000" duration="4000000" initialization="init-stream$RepresentationID$.m4s"
 media="chunk-stream$RepresentationID$-$Number%05d$.m4s" startNumber="1"/></Representation>
<Representation id="1" codecs="avc1.64001e" bandwidth="400000" width="320" height="180"><FramePacking
 schemeIdUri="urn:mpeg:dash:14496:10:frame_packing_arrangement_type:2011" value="3"/></Representation>
</AdaptationSet><AdaptationSet id="1" contentType="audio" group="5"><Role value="main"/>
<Representation id="2" codecs="mp4a.40.2" bandwidth="96000"><SegmentTemplate timescale="48000"
 initialization="init-$RepresentationID$.m4s" media="$RepresentationID$-$Time$.m4s"><SegmentTimeline>
<S t="0" d="192000" r="2"/><S d="1024"/><S d="96000" r="-1"/></SegmentTimeline></SegmentTemplate>
</Representation></AdaptationSet></Period>)")});
    // Byte ranges include both ends, so the index here is 100 bytes long, from 800 to 899.
    seeds.push_back({"on-demand-cenc", Mpd(ON_DEMAND, R"(<Period id="p0" duration="PT12S">
<AdaptationSet id="v" contentType="video" subsegmentAlignment="true" group="1">
<ContentProtection schemeIdUri="urn:mpeg:dash:mp4protection:2011" value="cenc"
 cenc:default_KID="00112233-4455-6677-8899-aabbccddeeff"/>
<Representation id="video1" codecs="avc3.64001f" startWithSAP="1" bandwidth="500000"><BaseURL>v1.mp4</BaseURL>
<SegmentBase indexRange="800-899" indexRangeExact="true" timescale="90000"/></Representation>
</AdaptationSet></Period>)")});
    // The two profiles are joined by a comma, as the attribute is a list. The second Period gives
    // neither start nor duration, so it follows from the first: it runs from 6 s to 12 s, three
    // segments of 2 s. Its template stands at Period level and has to be inherited by the
    // Representation, giving names such as v_000001.uvv.
    seeds.push_back({"csf-seqno", Mpd(LIVE + "," + SEQNO, R"(<Period id="a" duration="PT6S"/><Period>
<SegmentTemplate media="$RepresentationID$_$Number%06d$.uvv" initialization="$RepresentationID$_init.mp4"
 startNumber="1" timescale="1" duration="2"/><AdaptationSet><Representation id="v" codecs="hev1.1.6.L93"
 width="1920" height="1080"/></AdaptationSet></Period>)")});
    // Ten hours in segments of 1/90000 s makes 3240000000 segments, more than a signed 32-bit
    // count holds, and the repeat count 2147483648 is one past that same limit. The second S also
    // steps back in time, from 5 to 1.
    seeds.push_back({"absurd", Mpd(LIVE, R"(<Period duration="PT10H"><AdaptationSet maxWidth="1920px" width="abc">
<SegmentTemplate media="$Number%99d$$Bandwidth#$Foo$" timescale="90000" duration="1"/>
<Representation id="a" codecs="" bandwidth="-1" startWithSAP="9" codingDependency="yes" maxPlayoutRate="1e999">
<SegmentTemplate><SegmentTimeline><S t="5" d="1" r="2147483648"/><S t="1" d="0" r="-1"/></SegmentTimeline>
</SegmentTemplate></Representation></AdaptationSet></Period>)")});
    // A doubled dollar sign stands for a plain one, so the media template gives ../x/$1 for number
    // 1. The timescale of 0 would be a divisor in any conversion to seconds.
    seeds.push_back({"templates", Mpd(LIVE, R"(<Period duration="PT1e400S" start="P2D"><AdaptationSet>
<Representation id="x" codecs="ec-3"><SegmentTemplate media="../$RepresentationID$/$$$Number$" duration="4"
 timescale="0"/><BaseURL>/abs/</BaseURL></Representation></AdaptationSet></Period>)")});
    // Three ways to a duration that never advances: a0 inherits duration 0, a1 has 1001 timeline
    // segments all at time 0, and a2 has a negative duration beside a timeline whose last entry,
    // with d="0", is to repeat until the Period ends.
    seeds.push_back({"zero-durations", Mpd(LIVE, R"(<Period id="p" duration="PT10S"><AdaptationSet id="a">
<SegmentTemplate media="$RepresentationID$-$Number$.m4s" timescale="90000" duration="0"/>
<Representation id="a0" codecs="mp4a.40.2" bandwidth="128000"/><Representation id="a1" codecs="mp4a.40.2">
<SegmentTemplate media="$Time$.m4s" timescale="1000"><SegmentTimeline><S t="0" d="0" r="1000"/>
</SegmentTimeline></SegmentTemplate></Representation><Representation id="a2" codecs="mp4a.40.2">
<SegmentTemplate media="$Number$.m4s" duration="-4"><SegmentTimeline><S t="0" d="2000" r="2"/><S d="0" r="-1"/>
</SegmentTimeline></SegmentTemplate></Representation></AdaptationSet></Period>)")});
    // Only v1 has ranges that fit together, 0-799 and then 800-899. The others end before they
    // start (9-8), hold no number, are empty, lack an end (1000-) or exceed 64 bits.
    seeds.push_back({"byte-ranges", Mpd(ON_DEMAND, R"(<Period id="p" duration="PT12S"><SegmentBase indexRange="9-8">
<RepresentationIndex range="x"/></SegmentBase><AdaptationSet id="v" subsegmentAlignment="true">
<SegmentBase><Initialization range="0-799"/></SegmentBase>
<Representation id="v1" codecs="avc3.64001f" bandwidth="500000"><BaseURL>v1.mp4</BaseURL>
<SegmentBase indexRange="800-899" indexRangeExact="true"><Initialization range="0-799"/></SegmentBase>
</Representation><Representation id="v2" codecs="avc3.64001f" bandwidth="900000"><BaseURL>v2.mp4</BaseURL>
<SegmentList duration="4" indexRange=""><Initialization sourceURL="i.mp4" range="0-99999999999999999999"/>
<SegmentURL mediaRange="100-999" indexRange="100-199"/><SegmentURL mediaRange="1000-"/></SegmentList>
</Representation></AdaptationSet></Period>)")});
    // A template's timeline, then timelines in lists (and one out of its
    // place), and SegmentBase files that no BaseURL names.
    seeds.push_back({"timelines-in-lists", Mpd(LIVE, R"(<Period id="p" duration="PT12S"><AdaptationSet id="0">
<Representation id="v" codecs="avc1.64001f"><SegmentTemplate media="v-$Time$.m4s" timescale="12800">
<SegmentTimeline><S t="0" d="51200" r="2"/></SegmentTimeline></SegmentTemplate></Representation>
<Representation id="w" codecs="avc1.64001f"><SegmentList timescale="44100"><SegmentTimeline><S d="1" r="-1"/>
</SegmentTimeline><SegmentURL media="w-1.m4s"/></SegmentList></Representation></AdaptationSet>
<AdaptationSet id="1"><SegmentBase indexRange="0-100"/><BaseURL>sound/</BaseURL><SegmentTimeline><S d="2"/>
</SegmentTimeline><Representation id="2" codecs="mp4a.40.2"/><Representation codecs="mp4a.40.2"/>
</AdaptationSet></Period>)")});
    // Each level resolves against the one above: media/ and ./p1/ give media/p1/, then ../v/x.mp4
    // gives media/v/x.mp4. A relative URL replaces the last path part, so r// leads to media/v/r//
    // and .. leads to media/.
    seeds.push_back({"base-url-levels", Mpd(LIVE, R"(<BaseURL>media/</BaseURL><Period id="p" duration="PT12S">
<BaseURL>./p1/</BaseURL><AdaptationSet id="0" contentType="video"><BaseURL>../v/x.mp4</BaseURL>
<Representation id="r" codecs="avc1.64001e" bandwidth="100000"><BaseURL>r//</BaseURL><SegmentTemplate
 timescale="1" duration="4" initialization="init.mp4" media="$Number$.m4s"/></Representation>
<Representation id="b" codecs="avc1.64001e"><BaseURL>..</BaseURL><SegmentBase/></Representation>
</AdaptationSet></Period>)")});
    // Covers references that do not simply extend their parent: a second BaseURL at the same
    // level, c:d/ whose start reads as a scheme, more steps up than there are directories, a full
    // URL, and one that starts with // and takes over only the scheme.
    seeds.push_back({"base-url-absolute", Mpd(ON_DEMAND, R"(<BaseURL>http://cdn.example.com/a/</BaseURL>
<BaseURL>/srv/b/</BaseURL><Period id="p" duration="PT12S"><BaseURL>c:d/</BaseURL><AdaptationSet id="0">
<BaseURL>../../../../e/</BaseURL><Representation id="v" codecs="mp4a.40.2"><BaseURL>https://h/f.mp4</BaseURL>
<SegmentBase/></Representation><Representation id="w" codecs="mp4a.40.2"><BaseURL>//host/g.mp4</BaseURL>
<SegmentBase/></Representation></AdaptationSet></Period>)")});
    // Segments that start later than 0: a timeline from S@t=504, and numbered
    // segments from an offset inherited on another clock.
    seeds.push_back({"late-start", Mpd(LIVE, R"(<Period id="p" duration="PT8.008S"><AdaptationSet id="0">
<SegmentTemplate timescale="1000" presentationTimeOffset="21" duration="2002"/>
<Representation id="v" codecs="avc1.42c01e"><SegmentTemplate timescale="24000" presentationTimeOffset="504"
 initialization="init.mp4" media="segment-$Number$.m4s" startNumber="1"><SegmentTimeline>
<S t="504" d="48048" r="3"/></SegmentTimeline></SegmentTemplate></Representation>
<Representation id="n" codecs="avc1.42c01e"><SegmentTemplate media="n-$Number$.m4s"/></Representation>
<Representation id="b" codecs="mp4a"><BaseURL>b.mp4</BaseURL><SegmentBase presentationTimeOffset="18446744073709551615"
 timescale="7"/></Representation></AdaptationSet></Period>)")});
    seeds.push_back({"not-mpd", "<?xml version=\"1.0\"?>\n<Other/>\n"});
    // The cut keeps at most the first 200 characters, so the document ends without its closing
    // tags.
    seeds.push_back({"cut", Mpd(LIVE, "<Period><AdaptationSet>").substr(0, 200)});
    seeds.push_back({"doctype-http",
                     "<?xml version=\"1.0\"?>\n<!DOCTYPE MPD SYSTEM \"http://127.0.0.1:9/x.dtd\">\n<MPD/>\n"});
    seeds.push_back({"empty", ""});
    // The length is given because the bytes include a zero, at which a string made from the
    // literal alone would stop after 4 bytes. The 14 are the 13 written out and the literal's own
    // closing zero.
    seeds.push_back({"random", std::string("\x8f\x13<\xfe\x00MPD\x7f\xc3>\x01\xa9", 14)});
    // Namespace declarations in Periods inside each other, past the bound
    // on those in force at once.
    std::string declarations;
    // The Periods stay open while the next level is added, so 300 declarations are in force in the
    // innermost. Level and index both go into the prefix, p0x0 to p2x99, so no declaration repeats
    // or hides another.
    for (int level = 0; level < 3; ++level) {
        declarations += "<Period";
        for (int i = 0; i < 100; ++i)
            declarations += " xmlns:p" + std::to_string(level) + "x" + std::to_string(i) + "=\"u\"";
        declarations += ">";
    }
    // The three closing tags must match the number of levels in the loop above for the document to
    // be well formed.
    seeds.push_back({"namespaces-past-bound", Mpd(LIVE, declarations + "</Period></Period></Period>")});
    return seeds;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<fuzz::Seed> seeds;
    // Copying from begin to end keeps zero bytes inside a document, which the seed of random bytes
    // relies on.
    for (const Seed& seed : Corpus())
        seeds.push_back({seed.m_Name, std::vector<uint8_t>(seed.m_Bytes.begin(), seed.m_Bytes.end())});
    return fuzz::WriteSeedCorpus(argc, argv, seeds);
}
