/*
 * Checks the registry of facts that the parser gathers about a media file, in two parts. The reset
 * part fills a registry with Dirty, calls Reset and compares it with an untouched one through
 * ExpectResetState; one macro list drives both that comparison and a compile-time check that the
 * list is complete. The query part looks up tracks, movie fragments, brands, profiles and track ID
 * ranges. Its inputs are movies written in memory and parsed, which fill the global registry, or
 * registries filled by hand. Parsed boxes belong to the ParsedFile, so it has to stay alive while
 * a registry's box lists are in use.
 */
#include "core/FileProperties.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "boxes/TrackBox.h"
#include "core/BitReader.h"
#include "core/Utilities.h"
#include "package/MPDMetadata.h"
#include "support/ParsedFile.h"
#include "support/RandomAccessFixture.h"
#include "support/TempDir.h"
#include "support/TrackWriter.h"
#include "video/AVCDecoderConfigurationRecord.h"
#include "video/hevc/HEVCDecoderConfigurationRecord.h"

namespace {

// Gives a distinct pointer for each small number, to be stored and compared but never read
// through, as no box lives there. The factor 16 keeps the addresses aligned and apart: FakeBox(1)
// is 16, FakeBox(2) is 32. The same number gives the same pointer each time, while 0 would give
// null, which could not be told from an unset member.
Box* FakeBox(uintptr_t n)
{
    return reinterpret_cast<Box*>(n * 16);
}

// Gives every member a value other than its fresh one. A member added to
// the registry is added here and to FILE_PROPERTIES_MEMBERS (and to Reset).
void Dirty(FileProperties& r)
{
    // Each value from here on has to differ from the one a new registry starts with. If a SAME
    // member were given its fresh value, the comparison would pass even when Reset forgot it; if a
    // KEPT member were, the EXPECT_NE in ExpectResetState would fail.
    r.m_ErrorCount = 3;
    r.m_WarningCount = 4;
    r.m_PrintedMessageCount = 5;
    // Two findings of one kind past a bound of one: a kind met, one not listed.
    r.m_ListedFindings = ListedFindings(1);
    for (int i = 0; i < 2; ++i)
        r.m_ListedFindings.Admit(Error(fourCC('f', 't', 'y', 'p'), 7, SEVERITY_ERROR, 0, nullptr));
    // Reset keeps this one, so it must not be 0, the fresh value that the FreshValues test pins.
    r.m_FileKind = FILE_KIND_UVV;
    r.m_LastFragmentSequenceNumber = 9;
    r.m_FragmentSequenceError = true;
    r.m_LastTopLevelBox = FakeBox(1);
    r.m_MoovFreeBoxOffset = 12;
    r.m_PsshTotalSize = 99;
    r.m_VideoTrafAvcnCount = 2;
    r.m_AacTwoChannelEntryCount = 1;
    r.m_AacTwoChannelTrackId = 2;
    r.m_VideoSampleEntryType = fourCC('a', 'v', 'c', '1');
    r.m_MediaProfile = MediaProfiles::HD_MEDIA_PROFILE;
    r.m_MajorBrand = fourCC('c', 'c', 'f', 'f');
    r.m_MinorVersion = 7;
    // The fresh value is 1, so zero is the changed one here.
    r.m_AllTrafsHaveTfhd = 0;
    r.m_MovieTimescale = 1000;
    r.m_AudioTrackEncrypted = true;
    r.m_VideoTrackEncrypted = true;
    r.m_AudioKID = "a";
    r.m_VideoKID = "v";
    r.m_DefaultIVSize = 8;
    r.m_APID = "apid";
    r.m_BaseLocation = "base";
    r.m_PurchaseLocation = "purchase";
    r.m_MovieItemLocationBox = reinterpret_cast<ItemLocationBox*>(FakeBox(2));
    r.m_FileItemLocationBox = reinterpret_cast<ItemLocationBox*>(FakeBox(3));
    r.m_MaxTrackDuration = 100;
    r.m_MaxTrackId = 3;
    r.m_VideoTrackId = 1;
    r.m_VideoTrackBox = reinterpret_cast<TrackBox*>(FakeBox(4));
    r.m_HandlerTypes[1] = fourCC('v', 'i', 'd', 'e');
    // The value may be null: indexing adds the key, and one key is enough to make the container
    // unequal to an empty one.
    r.m_StreamPreprocessEntries[2] = nullptr;
    r.m_SampleEntries[2] = nullptr;
    // The registry owns its record: the reset deletes it.
    static const uint8_t payload[8] = {};
    // Static because the two records built from this reader outlive the call; they stay in the
    // registry until it is reset.
    static BitReader payloadReader(payload, sizeof payload);
    // Frees any record already held before the pointer is overwritten, so dirtying a registry
    // twice leaks none. Deleting a null pointer does nothing.
    delete r.m_AvcConfigRecord;
    r.m_AvcConfigRecord = new AVCDecoderConfigurationRecord(&payloadReader, sizeof payload, nullptr);
    delete r.m_HevcConfigRecord;
    r.m_HevcConfigRecord = new HEVCDecoderConfigurationRecord(&payloadReader, sizeof payload, nullptr);
    r.m_AbortedAudioTrackIds.push_back(2);
    r.m_CheckDtsBitrates = true;
    r.m_MetadataTrackLanguages[1] = "en";
    r.m_MetadataSubtitleFormats[3] = "Text";
    r.m_MetadataSubtitleTypes[3] = {"Normal"};
    r.m_MetadataImageReferences["Chapter"] = {"a.png"};
    r.m_RequiredImageSizes.push_back({1, 2});
    r.m_OptionalImageSizes.push_back({3, 4});
    r.m_ContentId = "cid";
    r.m_MetadataAudioChannels[2] = 5.1f;
    r.m_MetadataTrackIds.push_back(1);
    r.m_MetadataAudioTrackCount = 1;
    r.m_MetadataVideoTrackCount = 1;
    r.m_MetadataSubtitleTrackCount = 1;
    r.m_ExpectedAssetId = "asset";
    r.m_MetadataTrackTypes[1] = "Video";
    r.m_ExpectedTrackWidths[1] = 1920;
    r.m_ExpectedTrackHeights[1] = 1080;
    r.m_ExpectedTrackKIDs[1] = "kid";
    r.m_IsPackageMediaFile = true;
    r.m_MPDPeriods.push_back(new MPDPeriodMetadata());
    r.m_AdaptationSetGroups["1"] = 1;
    r.m_IsOnDemandProfile = true;
    r.m_StartWithSAP = 1;
    r.m_PresentationMediaIndex = 2;
    r.m_AdaptationSetKID = "kid";
    r.m_KIDHeldToAdaptationSet = "kid";
    r.m_TrackDecodeTimes[1] = 10;
    r.m_StartDecodeTimes[1] = 10;
    // Static because the registry stores only the address, which must still be valid after this
    // function returns.
    static std::vector<FileProperties::DecodeTimeCheck> checks;
    r.m_DecodeTimeChecks = &checks;
    r.m_FragmentStartTimes.Set(1, 10);
    r.m_FragmentDecodeTimes.Set(1, 10);
    r.m_FragmentHeaders.Set(1, FileProperties::FragmentHeader{8, 1});
    r.m_TrexDefaultDurations[1] = 1;
    r.m_TrexDefaultSizes[1] = 1;
    r.m_TrafCounts[1] = 1;
    r.m_TfraCounts[1] = 1;
    r.m_AudioFormats[2] = fourCC('m', 'p', '4', 'a');
    r.m_MediaTimescales[1] = 90000;
    r.m_FrameRateNumerators[1] = 24000;
    r.m_FrameRateDenominators[1] = 1001;
    r.m_EditLists[1] = nullptr;
    r.m_ParserContexts[2] = nullptr;
    r.m_MoofRandomAccessCounts[80] = 1;
    r.m_LongestAVDuration = 12.5;
    // A single null entry makes the list longer than a fresh one; no real box is needed, as only
    // the lists are compared.
    r.m_EditListBoxes.push_back(nullptr);
    r.m_RandomAccessBoxes.push_back(nullptr);
    r.m_SchemaSHA1s["md.xsd"] = "ABC";
    r.m_SubtitleNamespaces[3].insert("urn:x");
    r.m_SubtitleNamespacesUnknown.insert(3);
    r.m_SubtitleForcedFlags[3] = true;
    r.m_SubtitleDescriptionDirectory = "/subs";
    r.m_HaveSubtitleDescriptions = true;
    r.m_SubtitleTrackDescriptions.push_back(nullptr);
    r.m_CurrentSubtitleDescription = reinterpret_cast<SubtitleAnalyzerTrackMetadata*>(FakeBox(6));
    r.m_PackageSubtitleDescriptions.push_back(new SubtitleAnalyzerTrackMetadata());
    r.m_CompatibleBrands.push_back("cfd4");
    r.m_ContentCodecs.push_back("avc1");
    r.m_ContentProfiles.push_back(fourCC('c', 'f', 'h', 'd'));
    r.m_BoxCounts[fourCC('f', 'r', 'e', 'e')] = 2;
    r.m_TrackBoxes.push_back(FakeBox(7));
    r.m_MovieFragmentBoxes.push_back(FakeBox(8));
    // Static because the index is handed the address of this box and the registry outlives the
    // call.
    static TrackBox track(nullptr, "trak", nullptr);
    r.m_TrackIndex.Find({&track}, 1, 1);
    r.m_MovieFragmentStore = reinterpret_cast<MovieFragmentRecordStore*>(FakeBox(10));
    r.m_MovieFragmentRecords[0] = MovieFragmentRecord();
    r.m_MovieFragmentIndex.Add(MovieFragmentRecord());
    r.m_MediaDataBoxes.push_back(FakeBox(9));
    r.m_InconsistentEncryptionTrackIds.insert(1);
    // A table past the room for the listing: some entries listed, the listing stopped.
    bool stopped = false;
    // The callback offers the same item over and over until take returns false, so the loop ends
    // only when the listing refuses more. That moves both the text used and the stopped flag,
    // which ExpectResetState compares later.
    r.m_MapListing.Admit(
        MapListing::MAX_TEXT,
        [](const std::function<bool(uint64_t)>& take) {
            while (take(MapListing::ItemText(0, 8, 8))) {
            }
        },
        "file.uvu", 100, false, stopped);
    // A file read, and the lines of a box counted.
    r.m_MapListing.AddInput(uint64_t(1) << 40);
    r.m_MapListing.CountLines(100);
}

// Every data member of the registry in the order it is declared, with what
// Reset does to it: SAME (given its fresh value again), KEPT (survives from
// one media file to the next) or OWN (checked on a line of its own).
#define FILE_PROPERTIES_MEMBERS(SAME, KEPT, OWN) \
    SAME(m_ErrorCount)                                                           \
    SAME(m_WarningCount)                                                         \
    SAME(m_PrintedMessageCount)                                                  \
    OWN(m_ListedFindings)                                                        \
    KEPT(m_FileKind)                                                             \
    SAME(m_LastFragmentSequenceNumber)                                           \
    SAME(m_FragmentSequenceError)                                                \
    SAME(m_LastTopLevelBox)                                                      \
    SAME(m_MoovFreeBoxOffset)                                                    \
    SAME(m_PsshTotalSize)                                                        \
    SAME(m_VideoTrafAvcnCount)                                                   \
    SAME(m_AacTwoChannelEntryCount)                                              \
    SAME(m_AacTwoChannelTrackId)                                                 \
    SAME(m_VideoSampleEntryType)                                                 \
    SAME(m_MediaProfile)                                                         \
    SAME(m_MajorBrand)                                                           \
    SAME(m_MinorVersion)                                                         \
    SAME(m_AllTrafsHaveTfhd)                                                     \
    SAME(m_MovieTimescale)                                                       \
    SAME(m_AudioTrackEncrypted)                                                  \
    SAME(m_VideoTrackEncrypted)                                                  \
    SAME(m_AudioKID)                                                             \
    SAME(m_VideoKID)                                                             \
    SAME(m_DefaultIVSize)                                                        \
    SAME(m_APID)                                                                 \
    SAME(m_BaseLocation)                                                         \
    SAME(m_PurchaseLocation)                                                     \
    SAME(m_MovieItemLocationBox)                                                 \
    SAME(m_FileItemLocationBox)                                                  \
    SAME(m_MaxTrackDuration)                                                     \
    SAME(m_MaxTrackId)                                                           \
    SAME(m_VideoTrackId)                                                         \
    SAME(m_VideoTrackBox)                                                        \
    SAME(m_HandlerTypes)                                                         \
    SAME(m_StreamPreprocessEntries)                                              \
    SAME(m_SampleEntries)                                                        \
    SAME(m_AvcConfigRecord)                                                      \
    SAME(m_HevcConfigRecord)                                                     \
    SAME(m_AbortedAudioTrackIds)                                                 \
    SAME(m_CheckDtsBitrates)                                                     \
    SAME(m_MetadataTrackLanguages)                                               \
    KEPT(m_MetadataSubtitleFormats)                                              \
    SAME(m_MetadataSubtitleTypes)                                                \
    SAME(m_MetadataImageReferences)                                              \
    SAME(m_RequiredImageSizes)                                                   \
    SAME(m_OptionalImageSizes)                                                   \
    SAME(m_ContentId)                                                            \
    SAME(m_MetadataAudioChannels)                                                \
    SAME(m_MetadataTrackIds)                                                     \
    SAME(m_MetadataAudioTrackCount)                                              \
    SAME(m_MetadataVideoTrackCount)                                              \
    SAME(m_MetadataSubtitleTrackCount)                                           \
    SAME(m_ExpectedAssetId)                                                      \
    SAME(m_MetadataTrackTypes)                                                   \
    SAME(m_ExpectedTrackWidths)                                                  \
    SAME(m_ExpectedTrackHeights)                                                 \
    KEPT(m_ExpectedTrackKIDs)                                                    \
    SAME(m_IsPackageMediaFile)                                                   \
    KEPT(m_MPDPeriods)                                                           \
    KEPT(m_AdaptationSetGroups)                                                  \
    SAME(m_IsOnDemandProfile)                                                    \
    SAME(m_StartWithSAP)                                                         \
    KEPT(m_PresentationMediaIndex)                                               \
    KEPT(m_AdaptationSetKID)                                                     \
    SAME(m_KIDHeldToAdaptationSet)                                               \
    SAME(m_TrackDecodeTimes)                                                     \
    SAME(m_StartDecodeTimes)                                                     \
    SAME(m_DecodeTimeChecks)                                                     \
    SAME(m_FragmentStartTimes)                                                   \
    SAME(m_FragmentDecodeTimes)                                                  \
    SAME(m_FragmentHeaders)                                                      \
    SAME(m_TrexDefaultDurations)                                                 \
    SAME(m_TrexDefaultSizes)                                                     \
    SAME(m_TrafCounts)                                                           \
    SAME(m_TfraCounts)                                                           \
    SAME(m_AudioFormats)                                                         \
    SAME(m_MediaTimescales)                                                      \
    SAME(m_FrameRateNumerators)                                                  \
    SAME(m_FrameRateDenominators)                                                \
    SAME(m_EditLists)                                                            \
    SAME(m_ParserContexts)                                                       \
    SAME(m_MoofRandomAccessCounts)                                               \
    SAME(m_LongestAVDuration)                                                    \
    SAME(m_EditListBoxes)                                                        \
    SAME(m_RandomAccessBoxes)                                                    \
    SAME(m_SchemaSHA1s)                                                          \
    SAME(m_SubtitleNamespaces)                                                   \
    SAME(m_SubtitleNamespacesUnknown)                                            \
    SAME(m_SubtitleForcedFlags)                                                  \
    KEPT(m_SubtitleDescriptionDirectory)                                         \
    SAME(m_HaveSubtitleDescriptions)                                             \
    SAME(m_SubtitleTrackDescriptions)                                            \
    SAME(m_CurrentSubtitleDescription)                                           \
    KEPT(m_PackageSubtitleDescriptions)                                          \
    SAME(m_CompatibleBrands)                                                     \
    SAME(m_ContentCodecs)                                                        \
    SAME(m_ContentProfiles)                                                      \
    SAME(m_BoxCounts)                                                            \
    SAME(m_TrackBoxes)                                                           \
    OWN(m_TrackIndex)                                                            \
    SAME(m_MovieFragmentBoxes)                                                   \
    SAME(m_MovieFragmentStore)                                                   \
    OWN(m_MovieFragmentRecords)                                                  \
    OWN(m_MovieFragmentIndex)                                                    \
    SAME(m_MediaDataBoxes)                                                       \
    SAME(m_InconsistentEncryptionTrackIds)                                       \
    OWN(m_MapListing)

// The members listed above, laid out as the registry lays out its own. A
// member added to the registry, and not to the list, makes the registry
// larger than this whatever its types measure on a given library: the list,
// Dirty and Reset are then to be extended.
struct ListedMembers {
    // Stands for the vtable pointer of the registry, so that sizeof counts it here too. It needs
    // no definition, since no object of this struct is ever made and only its size is asked for.
    virtual ~ListedMembers();
// Turns an entry of the list into a member of the same name and type: SAME(m_ErrorCount) becomes a
// member m_ErrorCount of whatever type the registry gives it. A type changed in the registry is
// therefore followed here by itself, and a name no longer in the registry stops the build.
#define DECLARE(member) decltype(FileProperties::member) member;
    // All three roles get the same macro, because how Reset treats a member has no bearing on its
    // size.
    FILE_PROPERTIES_MEMBERS(DECLARE, DECLARE, DECLARE)
#undef DECLARE
};
// The entries must keep the declared order, as padding depends on it. On a 64-bit platform two
// bools side by side before a pointer take 8 bytes with their padding, but two bools that each
// stand before a pointer take 16, so a list in another order could differ in size with no member
// left out.
static_assert(sizeof(ListedMembers) == sizeof(FileProperties),
              "a member of FileProperties is not listed in FILE_PROPERTIES_MEMBERS");

// Every member of a reset registry equals the fresh one, except the members
// that survive from one media file to the next, which keep what they had.
void ExpectResetState(const FileProperties& r, const FileProperties& fresh, bool keptDirty)
{
// The name goes into the message because all these checks expand in one place, and only the name
// tells which member failed.
#define SAME(member) EXPECT_EQ(r.member, fresh.member) << #member;
// With keptDirty set, the registry has been through Dirty and Reset, so a kept member must still
// differ from the fresh one. Without it both registries are new and must agree. The inequality
// shows that the member was not given its fresh value again, not that it holds exactly what it
// had.
#define KEPT(member)                                      \
    if (keptDirty) {                                      \
        EXPECT_NE(r.member, fresh.member) << #member;     \
    } else {                                              \
        EXPECT_EQ(r.member, fresh.member) << #member;     \
    }
// Expands to nothing: the members marked OWN are compared through their counts and accessors after
// the list.
#define OWN(member)
    // One use of the list yields a check for each SAME and KEPT member. A member whose entry moves
    // from SAME to KEPT needs a dirty value in Dirty for the check to hold.
    FILE_PROPERTIES_MEMBERS(SAME, KEPT, OWN)
#undef SAME
#undef KEPT
#undef OWN
    EXPECT_EQ(r.m_ListedFindings.Kinds(), fresh.m_ListedFindings.Kinds()) << "m_ListedFindings";
    // Dirty admitted two findings of one kind with a bound of one, so state left behind in the
    // listing would show in these counts.
    EXPECT_EQ(r.m_ListedFindings.Unlisted(), fresh.m_ListedFindings.Unlisted()) << "m_ListedFindings";
    EXPECT_EQ(r.m_ListedFindings.NoteDue(), fresh.m_ListedFindings.NoteDue()) << "m_ListedFindings";
    // The index is checked through the lookup that uses it: with its list of tracks empty again, a
    // reset registry has to give the same answer as a new one.
    EXPECT_EQ(r.TrackBoxById(1), fresh.TrackBoxById(1)) << "m_TrackIndex";
    // Only the number of records is compared. Dirty put in exactly one, so anything left behind
    // makes the sizes differ.
    EXPECT_EQ(r.m_MovieFragmentRecords.size(), fresh.m_MovieFragmentRecords.size()) << "m_MovieFragmentRecords";
    EXPECT_EQ(r.m_MovieFragmentIndex.Count(), fresh.m_MovieFragmentIndex.Count()) << "m_MovieFragmentIndex";
    // The listing keeps two tallies, one of text and one of lines, each with its own stopped flag.
    // Both have to start over, or one file's output would eat into the room of the next.
    EXPECT_EQ(r.m_MapListing.Used(), fresh.m_MapListing.Used()) << "m_MapListing";
    EXPECT_EQ(r.m_MapListing.Stopped(), fresh.m_MapListing.Stopped()) << "m_MapListing";
    EXPECT_EQ(r.m_MapListing.LinesUsed(), fresh.m_MapListing.LinesUsed()) << "m_MapListing";
    EXPECT_EQ(r.m_MapListing.LinesRoom(), fresh.m_MapListing.LinesRoom()) << "m_MapListing";
    EXPECT_EQ(r.m_MapListing.LinesStopped(), fresh.m_MapListing.LinesStopped()) << "m_MapListing";
}

// Pins starting values that are not plain zeros, along with the file kind, which is. The reset
// test compares only with another fresh registry, so a wrong starting value would pass there on
// both sides; here it is caught.
TEST(FileProperties, FreshValues)
{
    const FileProperties r;
    EXPECT_EQ(r.m_VideoSampleEntryType, fourCC('n', 'o', 'n', 'e'));
    EXPECT_EQ(r.m_MediaProfile, 1u);
    EXPECT_EQ(r.m_LastFragmentSequenceNumber, 0xFFFFFFFFu);
    EXPECT_EQ(r.m_VideoTrafAvcnCount, 0xFFFFu);
    EXPECT_EQ(r.m_DefaultIVSize, 0xFF);
    EXPECT_EQ(r.m_StartWithSAP, -1);
    EXPECT_EQ(r.m_AllTrafsHaveTfhd, 1u);
    EXPECT_EQ(r.m_FileKind, 0u);
}

// Runs Dirty, Reset and the comparison in that order, then compares two untouched registries as a
// control.
TEST(FileProperties, ResetGivesFreshValuesAndKeepsWhatSurvivesAFile)
{
    const FileProperties fresh;
    FileProperties r;
    Dirty(r);
    r.Reset();
    ExpectResetState(r, fresh, true);
    // The kept members hold what the previous media file left.
    EXPECT_EQ(r.m_MetadataSubtitleFormats.at(3), "Text");
    // The comparison above proves only that kept members differ from fresh ones, so the exact
    // values that Dirty wrote are checked for two of them.
    EXPECT_EQ(r.m_FileKind, uint32_t(FILE_KIND_UVV));

    // A fresh registry matches itself under the same comparison.
    FileProperties other;
    // With false, the kept members must be equal as well. This shows that the comparison itself
    // reports no difference between two new registries, as it might if a member were left without
    // a starting value.
    ExpectResetState(other, fresh, false);
}

// The lines come out by the numeric value of the type, not in the order the boxes were met. 'free'
// comes before 'ftyp' because the two first differ at the second letter, where r is below t, and
// its two occurrences share one line with the count 2.
TEST(FileProperties, BoxCountsInFourCCOrder)
{
    FileProperties r;
    for (const char* type : {"ftyp", "free", "moov", "free"})
        r.IncrementBoxCount(fourCC(type[0], type[1], type[2], type[3]));
    // The bytes of this type are not printable, so it is shown as XXXX. As the smallest value it
    // is printed first, although it was counted last.
    r.IncrementBoxCount(0x00000001u);
    test::TempDir dir;
    const std::string path = dir.File("box_counts.txt");
    FILE* f = std::fopen(path.c_str(), "w");
    r.PrintBoxCounts(f);
    // Closing flushes the buffered text, so it has to come before the file is read back.
    std::fclose(f);
    EXPECT_EQ(test::TempDir::Read(path), "[XXXX] - 1\n[free] - 2\n[ftyp] - 1\n[moov] - 1\n");
}

TEST(FileProperties, MediaProfiles)
{
    using namespace MediaProfiles;
    struct Case {
        uint32_t value;
        const char* text;
    } const cases[] = {
        {UNK_MEDIA_PROFILE, "cf??"},  {PD_MEDIA_PROFILE, "cfpd"},    {SD_MEDIA_PROFILE, "cfsd"},
        {HD_MEDIA_PROFILE, "cfhd"},   {XHD_MEDIA_PROFILE, "cfxd"},   {UHD_MEDIA_PROFILE, "cfud"},
        {QHD_MEDIA_PROFILE, "scqd"},  {HDR10_MEDIA_PROFILE, "cfh1"}, {DV_MEDIA_PROFILE, "cfdv"},
        {HDR12_MEDIA_PROFILE, "cfh2"}, {AD_MEDIA_PROFILE, "cfad"},   {64, "cf??"},
        {3, "cf??"},                  {HD_MEDIA_PROFILE | SD_MEDIA_PROFILE, "cf??"},
    };
    FileProperties r;
    for (const auto& c : cases) {
        // The member form reads this field, while the static form takes the value as an argument;
        // both have to give the same text.
        r.m_MediaProfile = c.value;
        EXPECT_EQ(r.ProfileToString(), c.text) << c.value;
        EXPECT_EQ(FileProperties::ProfileToString(MEDIA_PROFILE(c.value)), c.text) << c.value;
        const char* t = c.text;
        const MEDIA_PROFILE parsed = FileProperties::EnumMediaProfile(fourCC(t[0], t[1], t[2], t[3]));
        EXPECT_EQ(parsed, std::string(c.text) == "cf??" ? UNK_MEDIA_PROFILE : MEDIA_PROFILE(c.value)) << c.text;
    }
    EXPECT_EQ(FileProperties::EnumMediaProfile(fourCC('c', 'f', 'z', 'z')), UNK_MEDIA_PROFILE);

    r.m_MediaProfile = QHD_MEDIA_PROFILE;
    EXPECT_TRUE(r.isProfileType(QHD_MEDIA_PROFILE));
    EXPECT_FALSE(r.isProfileType(HD_MEDIA_PROFILE));
    r.m_MediaProfile = HD_MEDIA_PROFILE | SD_MEDIA_PROFILE;
    // The whole value is compared, not a single bit: HD combined with SD is not of type HD,
    // although the HD bit is set.
    EXPECT_FALSE(r.isProfileType(HD_MEDIA_PROFILE));
    EXPECT_EQ(FileProperties::mediaProfile4CCs.size(), 10u);
    EXPECT_EQ(FileProperties::mediaProfile4CCs[5], "scqd");
}

TEST(FileProperties, CompatibleBrandsAreCaseSensitive)
{
    FileProperties r;
    // The first entry differs from the streaming brand in case alone, which must be enough to keep
    // it from matching.
    r.m_CompatibleBrands = {"CFD4", "iso6"};
    EXPECT_FALSE(r.HasCompatibleBrand(FileProperties::STREAMING_BRAND));
    r.m_CompatibleBrands.push_back("cfd4");
    EXPECT_TRUE(r.HasCompatibleBrand(FileProperties::STREAMING_BRAND));
    // A brand has to match as a whole: 'cfd' is only the beginning of the 'cfd4' in the list.
    EXPECT_FALSE(r.HasCompatibleBrand("cfd"));
}

// Both ends of each range belong to it, so the test probes the first and last ID and the neighbour
// on either side. The ranges adjoin without overlap: 49 is primary video and 50 secondary, 99 is
// still video and 100 is primary audio.
TEST(FileProperties, TrackGroupBounds)
{
    struct Case {
        bool (*test)(uint32_t);
        uint32_t first, last;
    } const cases[] = {
        {FileProperties::IsPrimaryVideo, 1, 49},           {FileProperties::IsSecondaryVideo, 50, 99},
        {FileProperties::IsPrimaryAudio, 100, 999},        {FileProperties::IsSecondaryAudio, 1000, 1999},
        {FileProperties::IsTertiaryAudio, 2000, 9999},     {FileProperties::IsPrimarySubtitle, 10000, 10999},
        {FileProperties::IsSecondarySubtitle, 11000, 11999},
    };
    for (const auto& c : cases) {
        // No first ID is 0, so the subtraction cannot wrap round; for primary video it gives 0,
        // which is in no range.
        EXPECT_FALSE(c.test(c.first - 1)) << c.first;
        EXPECT_TRUE(c.test(c.first)) << c.first;
        EXPECT_TRUE(c.test(c.last)) << c.last;
        EXPECT_FALSE(c.test(c.last + 1)) << c.last;
    }
    EXPECT_FALSE(FileProperties::IsPrimaryVideo(0));
}

// Track queries over a parsed movie: tracks 2 (video), an empty 'trak',
// 1 (sound), a 'trak' whose only child is a media box, 3 (subtitle).
class FilePropertiesTracks : public testing::Test {
protected:
    // Writes the movie, parses it and then takes over the list of tracks. Parsing must come first,
    // since it is what fills the global registry. Only the list of boxes is copied, so the other
    // members of m_Registry keep their fresh values.
    void SetUp() override
    {
        test::ByteWriter w;
        w.Box("moov", [&] {
            test::WriteMovieHeader(w, 4);
            test::WriteTrack(w, test::VideoTrack(2));
            // This track has no children at all, so it has neither an ID nor a handler.
            w.Box("trak");
            test::WriteTrack(w, test::SoundTrack(1));
            // This one has a handler but no track header: it can be found by type but not by ID.
            w.Box("trak", [&] { w.Box("mdia", [&] { test::WriteHandler(w, "soun", "Sound"); }); });
            test::WriteTrack(w, test::SubtitleTrack(3));
        });
        m_File.reset(new test::ParsedFile(w));
        for (size_t i = 0; i < 5; ++i)
            m_Tracks.push_back(test::TrackAt(*m_File, i));
        m_Registry.m_TrackBoxes = FileProperties::GlobalFileProperties().m_TrackBoxes;
    }

    // Owns the tree that the pointers in m_Tracks and m_Registry lead into. It is declared first,
    // so it is destroyed last, after both of them.
    std::unique_ptr<test::ParsedFile> m_File;
    std::vector<Box*> m_Tracks;  // in file order
    FileProperties m_Registry;
};

TEST_F(FilePropertiesTracks, TrackBoxById)
{
    // The registry lists the tracks without a header too, in file order, so the positions used in
    // these tests run from 0 to 4 and differ from the track IDs: ID 1 is at position 2.
    ASSERT_EQ(m_Registry.m_TrackBoxes, m_Tracks);
    EXPECT_EQ(m_Registry.TrackBoxById(2), m_Tracks[0]);
    EXPECT_EQ(m_Registry.TrackBoxById(1), m_Tracks[2]);
    EXPECT_EQ(m_Registry.TrackBoxById(3), m_Tracks[4]);
    // No track has this ID, and the answer is null rather than the nearest track.
    EXPECT_EQ(m_Registry.TrackBoxById(4), nullptr);
    // The tracks without a header never match, not even the ID 0.
    EXPECT_EQ(m_Registry.TrackBoxById(0), nullptr);
    EXPECT_TRUE(m_Tracks[1]->Children().empty());
    // An empty list.
    FileProperties empty;
    EXPECT_EQ(empty.TrackBoxById(2), nullptr);
}

// The output vector is added to and not cleared: an entry placed there beforehand stays in front.
// That entry is also the last track, so it appears twice in the result and duplicates are not
// dropped.
TEST_F(FilePropertiesTracks, GetTracksAppendsInFileOrder)
{
    Box* sentinel = m_Tracks[4];
    std::vector<Box*> out = {sentinel};
    m_Registry.GetTracks(out);
    std::vector<Box*> expected = {sentinel};
    expected.insert(expected.end(), m_Tracks.begin(), m_Tracks.end());
    EXPECT_EQ(out, expected);
}

TEST_F(FilePropertiesTracks, GetTracksByType)
{
    // Positions in m_Tracks, not track IDs. The type 0 finds nothing, though the track at position
    // 1 has no handler: a missing handler is not taken for a type of zero.
    const struct {
        uint32_t type;
        std::vector<size_t> tracks;
    } cases[] = {
        {fourCC('v', 'i', 'd', 'e'), {0}},
        {fourCC('s', 'o', 'u', 'n'), {2, 3}},  // a handler is all it takes
        {fourCC('s', 'u', 'b', 't'), {4}},
        {fourCC('c', 'f', 'm', 'd'), {}},
        {0, {}},
    };
    for (const auto& c : cases) {
        // Starts with an entry already in place, to show that results are appended even when no
        // track matches.
        std::vector<Box*> out = {nullptr};
        m_Registry.GetTracksByType(c.type, out);
        std::vector<Box*> expected = {nullptr};
        for (size_t i : c.tracks)
            expected.push_back(m_Tracks[i]);
        EXPECT_EQ(out, expected) << fourCC(c.type);
    }
}

// First means first in the file, not lowest ID: the result is the track with ID 2, although the
// file also has one with ID 1.
TEST_F(FilePropertiesTracks, GetFirstTrack)
{
    EXPECT_EQ(m_Registry.GetFirstTrack(), m_Tracks[0]);
    FileProperties empty;
    EXPECT_EQ(empty.GetFirstTrack(), nullptr);
}

// The order is by track ID. A box whose ID cannot be read, for want of a header, compares false on
// either side, and so does a null first argument.
TEST_F(FilePropertiesTracks, CompareTrakBoxesByTrackId)
{
    Box* id2 = m_Tracks[0];
    Box* bare = m_Tracks[1];
    Box* id1 = m_Tracks[2];
    Box* noHeader = m_Tracks[3];
    Box* id3 = m_Tracks[4];
    EXPECT_FALSE(FileProperties::CompareTrakBoxesByTrackId(id2, id1));
    EXPECT_TRUE(FileProperties::CompareTrakBoxesByTrackId(id1, id2));
    // std::sort requires that no element come before itself; a comparison that answered true for
    // equal IDs would break that.
    EXPECT_FALSE(FileProperties::CompareTrakBoxesByTrackId(id1, id1));
    for (Box* without : {bare, noHeader}) {
        EXPECT_FALSE(FileProperties::CompareTrakBoxesByTrackId(without, id1));
        EXPECT_FALSE(FileProperties::CompareTrakBoxesByTrackId(id1, without));
    }
    EXPECT_FALSE(FileProperties::CompareTrakBoxesByTrackId(nullptr, id1));
    // Only the three boxes with an ID are sorted here, starting from 3, 2, 1.
    std::vector<Box*> sorted = {id3, id2, id1};
    std::sort(sorted.begin(), sorted.end(), FileProperties::CompareTrakBoxesByTrackId);
    EXPECT_EQ(sorted, (std::vector<Box*>{id1, id2, id3}));
}

TEST_F(FilePropertiesTracks, EntriesThatAreNotTrackBoxesAreSkipped)
{
    // Only the factory fills the list, but a box of another class must never
    // be taken for a track.
    Box other(nullptr, "trak", nullptr);
    // Put at the very front, so that each query meets this box before any real track. It has the
    // type 'trak' but is a plain Box, so the type alone must not decide.
    m_Registry.m_TrackBoxes.insert(m_Registry.m_TrackBoxes.begin(), &other);
    // GetFirstTrack looks at the first entry alone: it gives null here and does not go on to the
    // real track behind it. The queries below pass over the entry and carry on.
    EXPECT_EQ(m_Registry.GetFirstTrack(), nullptr);
    std::vector<Box*> out;
    m_Registry.GetTracks(out);
    EXPECT_EQ(out, m_Tracks);
    out.clear();
    m_Registry.GetTracksByType(fourCC('v', 'i', 'd', 'e'), out);
    EXPECT_EQ(out, (std::vector<Box*>{m_Tracks[0]}));
    EXPECT_EQ(m_Registry.TrackBoxById(2), m_Tracks[0]);
    // One side that is not a track box is enough to make the comparison false.
    EXPECT_FALSE(FileProperties::CompareTrakBoxesByTrackId(&other, m_Tracks[0]));
}

// Finds the positions of the fragments that belong to a track. The file has five: tracks 1 and 2,
// track 2 alone, no track fragment, one without a header, and track 1 alone.
TEST(FileProperties, MovieFragmentsForTrackID)
{
    test::ByteWriter w;
    // Writes one fragment with a track fragment for each ID given, in that order; an empty list
    // gives a fragment with only its own header.
    auto fragment = [&](const std::vector<uint32_t>& trafTracks) {
        w.Box("moof", [&] {
            w.FullBox("mfhd", 0, 0, [&] { w.U32(1); });
            for (uint32_t id : trafTracks)
                w.Box("traf", [&] { w.FullBox("tfhd", 0, 0, [&] { w.U32(id); }); });
        });
    };
    fragment({1, 2});
    fragment({2});
    fragment({});
    w.Box("moof", [&] { w.Box("traf", [&] { w.Box("tfdt"); }); });  // a track fragment without header
    fragment({1});
    test::ParsedFile file(w, FILE_KIND_OTHER);
    const std::vector<Box*> moofs = file.Boxes();
    ASSERT_EQ(moofs.size(), 5u);
    // A reference to the global registry that the parse above has filled. The file object must
    // live on while it is used, since the lists point to its boxes.
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    ASSERT_EQ(registry.m_MovieFragmentBoxes, moofs);

    // Only the first track fragment of each fragment counts; `out` is appended to.
    std::vector<size_t> out = {99};
    // Track 1 leads the fragments at 0 and 4, and both positions go behind the 99 already in the
    // vector.
    registry.MovieFragmentsForTrackID(1, out);
    EXPECT_EQ(out, (std::vector<size_t>{99, 0, 4}));
    out.clear();
    // The fragment at 0 holds track 2 as well, but as its second track fragment, so only the one
    // at 1 is found.
    registry.MovieFragmentsForTrackID(2, out);
    EXPECT_EQ(out, (std::vector<size_t>{1}));
    out.clear();
    // Neither the fragment without a track fragment nor the one whose track fragment has no header
    // counts as track 0.
    registry.MovieFragmentsForTrackID(0, out);
    EXPECT_EQ(out, std::vector<size_t>());
    FileProperties empty;
    empty.MovieFragmentsForTrackID(1, out);
    EXPECT_EQ(out, std::vector<size_t>());
}

// The index by track takes each fragment once its tree has filed its record,
// in the order of the list, and goes on with the fragments listed later.
TEST(FileProperties, TheIndexTakesEachFragmentOnceItsTreeIsRead)
{
    // This registry is filled by hand, without a parse, so the test decides the order in which the
    // records arrive.
    FileProperties registry;
    MovieFragmentRecord one;
    // Marks the record as having a track fragment header. The default record filed near the end of
    // this test lacks the mark and is not found under track 1.
    one.m_Facts = MovieFragmentRecord::TRACK_FRAGMENT_HEADER;
    one.m_TrackId = 1;
    Box* outer = FakeBox(1);
    Box* inner = FakeBox(2);
    registry.m_MovieFragmentBoxes = {outer, inner};
    // A fragment nested in another is read first: the index waits for both.
    registry.FileMovieFragmentRecord(inner, one);
    std::vector<size_t> out;
    // The inner fragment is at position 1 and its record is there, but position 0 has none yet.
    // The index goes through the list in order, so it stops at 0 and reports nothing, not even the
    // inner one.
    registry.MovieFragmentsForTrackID(1, out);
    EXPECT_EQ(out, std::vector<size_t>());
    // Filling position 0 removes the obstacle, so the next query takes in both fragments, in list
    // order and not in the order they were filed.
    registry.FileMovieFragmentRecord(outer, one);
    registry.MovieFragmentsForTrackID(1, out);
    EXPECT_EQ(out, (std::vector<size_t>{0, 1}));
    EXPECT_EQ(registry.MovieFragmentsByTrack().Count(), 2u);

    // A box the list does not hold files nothing.
    registry.FileMovieFragmentRecord(FakeBox(3), one);
    // Still the two records from before: a box is looked up in the list first, and an unknown one
    // leaves the records as they were.
    EXPECT_EQ(registry.m_MovieFragmentRecords.size(), 2u);

    // Later fragments, one whose record is in the store.
    struct Store : MovieFragmentRecordStore {
        MovieFragmentRecord m_Record;
        // Gives the same record whatever position is asked for, so a fragment fetched from the
        // store always belongs to track 1 here.
        MovieFragmentRecord Get(size_t) override { return m_Record; }
    } store;
    store.m_Record = one;
    registry.m_MovieFragmentStore = &store;
    // Position 2 has no box and no filed record; its record comes from the store, which is why it
    // is found under track 1 below.
    registry.m_MovieFragmentBoxes.push_back(nullptr);
    registry.m_MovieFragmentBoxes.push_back(FakeBox(4));
    // The same number gives the same pointer, so this matches the entry just added at position 3.
    // Its default record names no track, so the position is missing from the result.
    registry.FileMovieFragmentRecord(FakeBox(4), MovieFragmentRecord());
    out.clear();
    registry.MovieFragmentsForTrackID(1, out);
    EXPECT_EQ(out, (std::vector<size_t>{0, 1, 2}));
    // Counts the fragments the index has gone through, not those with a track: 0, 1 and 2 belong
    // to track 1, and 3 is counted too.
    EXPECT_EQ(registry.MovieFragmentsByTrack().Count(), 4u);
}

}  // namespace
