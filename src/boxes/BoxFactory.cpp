#include "boxes/BoxFactory.h"

#include <algorithm>
#include <iterator>

#include "boxes/AssetInformationBox.h"
#include "boxes/BaseLocationBox.h"
#include "boxes/ChunkOffsetBox.h"
#include "boxes/ContentInformationBox.h"
#include "boxes/DataEntryUrlBox.h"
#include "boxes/DataInformationBox.h"
#include "boxes/DataReferenceBox.h"
#include "boxes/DecodingTimeToSampleBox.h"
#include "boxes/EditBox.h"
#include "boxes/EditListBox.h"
#include "boxes/EventMessageBox.h"
#include "boxes/FiletypeBox.h"
#include "boxes/FreeSpaceBox.h"
#include "boxes/HandlerReferenceBox.h"
#include "boxes/ItemDataBox.h"
#include "boxes/ItemLocationBox.h"
#include "boxes/MediaDataBox.h"
#include "boxes/MediaHeaderBox.h"
#include "boxes/MediaInformationBox.h"
#include "boxes/MetadataBox.h"
#include "boxes/MovieBox.h"
#include "boxes/MovieExtendsBox.h"
#include "boxes/MovieExtendsHeaderBox.h"
#include "boxes/MovieFragmentBox.h"
#include "boxes/MovieFragmentHeaderBox.h"
#include "boxes/MovieFragmentRandomAccessBox.h"
#include "boxes/MovieFragmentRandomAccessOffsetBox.h"
#include "boxes/MovieHeaderBox.h"
#include "boxes/ObjectDescriptorBox.h"
#include "boxes/ProgressiveDownloadInfoBox.h"
#include "boxes/SampleDescriptionBox.h"
#include "boxes/SampleSizeBox.h"
#include "boxes/SampleSizeCompactBox.h"
#include "boxes/SampleTableBox.h"
#include "boxes/SampleToChunkBox.h"
#include "boxes/SegmentIndexBox.h"
#include "boxes/SoundMediaHeaderBox.h"
#include "boxes/SubSampleInformationBox.h"
#include "boxes/SubtitleMediaHeaderBox.h"
#include "boxes/SyncSampleBox.h"
#include "boxes/TrackBox.h"
#include "boxes/TrackExtendsBox.h"
#include "boxes/TrackFragmentBaseMediaDecodeTimeBox.h"
#include "boxes/TrackFragmentBox.h"
#include "boxes/TrackFragmentHeaderBox.h"
#include "boxes/TrackFragmentRandomAccessBox.h"
#include "boxes/TrackFragmentRunBox.h"
#include "boxes/TrackHeaderBox.h"
#include "boxes/TrackMediaInformationBox.h"
#include "boxes/TrickPlayBox.h"
#include "boxes/VideoMediaHeaderBox.h"
#include "boxes/XmlBox.h"
#include "sampledesc/AC3SpecificBox.h"
#include "sampledesc/AVCConfigurationBox.h"
#include "sampledesc/AVCNALUnitStorageBox.h"
#include "sampledesc/AudioSampleEntryBox.h"
#include "sampledesc/CleanApertureBox.h"
#include "sampledesc/DTSSpecificBox.h"
#include "sampledesc/EC3SpecificBox.h"
#include "sampledesc/HEVCConfigurationBox.h"
#include "sampledesc/ESDBox.h"
#include "sampledesc/IPMPInfoBox.h"
#include "sampledesc/MLPSpecificBox.h"
#include "sampledesc/Mpeg4BitRateBox.h"
#include "sampledesc/Mpeg4ExtensionDescriptorsBox.h"
#include "sampledesc/OriginalFormatBox.h"
#include "sampledesc/PixelAspectRatioBox.h"
#include "sampledesc/ProtectionSchemeInfoBox.h"
#include "sampledesc/ProtectionSystemSpecificHeaderBox.h"
#include "sampledesc/SampleAuxiliaryInformationOffsetsBox.h"
#include "sampledesc/SampleAuxiliaryInformationSizesBox.h"
#include "sampledesc/SampleEncryptionBox.h"
#include "sampledesc/SampleGroupDescriptionBox.h"
#include "sampledesc/SampleScaleBox.h"
#include "sampledesc/SampleToGroupBox.h"
#include "sampledesc/SchemeInformationBox.h"
#include "sampledesc/SchemeTypeBox.h"
#include "sampledesc/SubtitleSampleEntryBox.h"
#include "sampledesc/TrackEncryptionBox.h"
#include "sampledesc/VisualSampleEntryBox.h"
#include "core/Utilities.h"

namespace {

// Gives every box class a creating function of one and the same signature, since C++ has no
// pointers to constructors and the table needs something it can point to. T must derive from Box,
// be concrete and have a constructor taking these three arguments; otherwise its table line does
// not compile.
template <class T>
Box* Make(BitReader* reader, const char* name, Box* parent)
{
    // The raw pointer owns the new object, and Construct wraps it at once. The conversion to Box*
    // loses nothing on deletion, because the destructor of Box is virtual. The type code is not
    // among the arguments, so a class registered under several codes, as AudioSampleEntryBox is
    // for 'ac-3' and 'mp4a', cannot learn from them which one selected it.
    return new T(reader, name, parent);
}

// One line of the table: a key and the way to make its box. It stays a plain aggregate so that the
// table can be written as a braced list.
struct Registration {
    // The search key, compared as an unsigned number, so the order is that of character codes and
    // not alphabetical: digits come before capitals and capitals before small letters, which is
    // why 'avc1', 'avc3', 'avcC' and 'avcn' stand in that order.
    uint32_t m_Type;
    // Must not be null: Construct calls it without a test once the type is found.
    Box* (*m_Create)(BitReader*, const char*, Box*);
};

// Sorted by type for the binary search.
const Registration REGISTERED_BOXES[] = {
    {fourCC('a', 'c', '-', '3'), &Make<AudioSampleEntryBox>},
    {fourCC('a', 'i', 'n', 'f'), &Make<AssetInformationBox>},
    {fourCC('a', 'v', 'c', '1'), &Make<VisualSampleEntryBox>},
    {fourCC('a', 'v', 'c', '3'), &Make<VisualSampleEntryBox>},
    {fourCC('a', 'v', 'c', 'C'), &Make<AVCConfigurationBox>},
    {fourCC('a', 'v', 'c', 'n'), &Make<AVCNALUnitStorageBox>},
    {fourCC('b', 'l', 'o', 'c'), &Make<BaseLocationBox>},
    {fourCC('b', 't', 'r', 't'), &Make<Mpeg4BitRateBox>},
    {fourCC('c', 'l', 'a', 'p'), &Make<CleanApertureBox>},
    {fourCC('c', 'o', 'i', 'n'), &Make<ContentInformationBox>},
    {fourCC('d', 'a', 'c', '3'), &Make<AC3SpecificBox>},
    {fourCC('d', 'd', 't', 's'), &Make<DTSSpecificBox>},
    {fourCC('d', 'e', 'c', '3'), &Make<EC3SpecificBox>},
    {fourCC('d', 'i', 'n', 'f'), &Make<DataInformationBox>},
    {fourCC('d', 'm', 'l', 'p'), &Make<MLPSpecificBox>},
    {fourCC('d', 'r', 'e', 'f'), &Make<DataReferenceBox>},
    {fourCC('d', 't', 's', 'c'), &Make<AudioSampleEntryBox>},
    {fourCC('d', 't', 's', 'e'), &Make<AudioSampleEntryBox>},
    {fourCC('d', 't', 's', 'h'), &Make<AudioSampleEntryBox>},
    {fourCC('d', 't', 's', 'l'), &Make<AudioSampleEntryBox>},
    {fourCC('e', 'c', '-', '3'), &Make<AudioSampleEntryBox>},
    {fourCC('e', 'd', 't', 's'), &Make<EditBox>},
    {fourCC('e', 'l', 's', 't'), &Make<EditListBox>},
    {fourCC('e', 'm', 's', 'g'), &Make<EventMessageBox>},
    {fourCC('e', 'n', 'c', 'a'), &Make<AudioSampleEntryBox>},
    {fourCC('e', 'n', 'c', 'v'), &Make<VisualSampleEntryBox>},
    {fourCC('e', 's', 'd', 's'), &Make<ESDBox>},
    {fourCC('f', 'r', 'e', 'e'), &Make<FreeSpaceBox>},
    {fourCC('f', 'r', 'm', 'a'), &Make<OriginalFormatBox>},
    {fourCC('f', 't', 'y', 'p'), &Make<FiletypeBox>},
    {fourCC('h', 'd', 'l', 'r'), &Make<HandlerReferenceBox>},
    {fourCC('h', 'e', 'v', '1'), &Make<VisualSampleEntryBox>},
    {fourCC('h', 'v', 'c', 'C'), &Make<HEVCConfigurationBox>},
    {fourCC('i', 'd', 'a', 't'), &Make<ItemDataBox>},
    {fourCC('i', 'l', 'o', 'c'), &Make<ItemLocationBox>},
    {fourCC('i', 'm', 'i', 'f'), &Make<IPMPInfoBox>},
    {fourCC('i', 'o', 'd', 's'), &Make<ObjectDescriptorBox>},
    {fourCC('m', '4', 'd', 's'), &Make<Mpeg4ExtensionDescriptorsBox>},
    {fourCC('m', 'd', 'a', 't'), &Make<MediaDataBox>},
    {fourCC('m', 'd', 'h', 'd'), &Make<MediaHeaderBox>},
    {fourCC('m', 'd', 'i', 'a'), &Make<TrackMediaInformationBox>},
    {fourCC('m', 'e', 'h', 'd'), &Make<MovieExtendsHeaderBox>},
    {fourCC('m', 'e', 't', 'a'), &Make<MetadataBox>},
    {fourCC('m', 'f', 'h', 'd'), &Make<MovieFragmentHeaderBox>},
    {fourCC('m', 'f', 'r', 'a'), &Make<MovieFragmentRandomAccessBox>},
    {fourCC('m', 'f', 'r', 'o'), &Make<MovieFragmentRandomAccessOffsetBox>},
    {fourCC('m', 'i', 'n', 'f'), &Make<MediaInformationBox>},
    {fourCC('m', 'l', 'p', 'a'), &Make<AudioSampleEntryBox>},
    {fourCC('m', 'o', 'o', 'f'), &Make<MovieFragmentBox>},
    {fourCC('m', 'o', 'o', 'v'), &Make<MovieBox>},
    {fourCC('m', 'p', '4', 'a'), &Make<AudioSampleEntryBox>},
    {fourCC('m', 'v', 'e', 'x'), &Make<MovieExtendsBox>},
    {fourCC('m', 'v', 'h', 'd'), &Make<MovieHeaderBox>},
    {fourCC('p', 'a', 's', 'p'), &Make<PixelAspectRatioBox>},
    {fourCC('p', 'd', 'i', 'n'), &Make<ProgressiveDownloadInfoBox>},
    {fourCC('p', 's', 's', 'h'), &Make<ProtectionSystemSpecificHeaderBox>},
    {fourCC('s', 'a', 'i', 'o'), &Make<SampleAuxiliaryInformationOffsetsBox>},
    {fourCC('s', 'a', 'i', 'z'), &Make<SampleAuxiliaryInformationSizesBox>},
    {fourCC('s', 'b', 'g', 'p'), &Make<SampleToGroupBox>},
    {fourCC('s', 'c', 'h', 'i'), &Make<SchemeInformationBox>},
    {fourCC('s', 'c', 'h', 'm'), &Make<SchemeTypeBox>},
    {fourCC('s', 'e', 'n', 'c'), &Make<SampleEncryptionBox>},
    {fourCC('s', 'g', 'p', 'd'), &Make<SampleGroupDescriptionBox>},
    {fourCC('s', 'i', 'd', 'x'), &Make<SegmentIndexBox>},
    {fourCC('s', 'i', 'n', 'f'), &Make<ProtectionSchemeInfoBox>},
    {fourCC('s', 'm', 'h', 'd'), &Make<SoundMediaHeaderBox>},
    {fourCC('s', 't', 'b', 'l'), &Make<SampleTableBox>},
    {fourCC('s', 't', 'c', 'o'), &Make<ChunkOffsetBox>},
    {fourCC('s', 't', 'h', 'd'), &Make<SubtitleMediaHeaderBox>},
    {fourCC('s', 't', 'p', 'p'), &Make<SubtitleSampleEntryBox>},
    {fourCC('s', 't', 's', 'c'), &Make<SampleToChunkBox>},
    {fourCC('s', 't', 's', 'd'), &Make<SampleDescriptionBox>},
    {fourCC('s', 't', 's', 'l'), &Make<SampleScaleBox>},
    {fourCC('s', 't', 's', 's'), &Make<SyncSampleBox>},
    {fourCC('s', 't', 's', 'z'), &Make<SampleSizeBox>},
    {fourCC('s', 't', 't', 's'), &Make<DecodingTimeToSampleBox>},
    {fourCC('s', 't', 'z', '2'), &Make<SampleSizeCompactBox>},
    {fourCC('s', 'u', 'b', 's'), &Make<SubSampleInformationBox>},
    {fourCC('t', 'e', 'n', 'c'), &Make<TrackEncryptionBox>},
    {fourCC('t', 'f', 'd', 't'), &Make<TrackFragmentBaseMediaDecodeTimeBox>},
    {fourCC('t', 'f', 'h', 'd'), &Make<TrackFragmentHeaderBox>},
    {fourCC('t', 'f', 'r', 'a'), &Make<TrackFragmentRandomAccessBox>},
    {fourCC('t', 'k', 'h', 'd'), &Make<TrackHeaderBox>},
    {fourCC('t', 'r', 'a', 'f'), &Make<TrackFragmentBox>},
    {fourCC('t', 'r', 'a', 'k'), &Make<TrackBox>},
    {fourCC('t', 'r', 'e', 'x'), &Make<TrackExtendsBox>},
    {fourCC('t', 'r', 'i', 'k'), &Make<TrickPlayBox>},
    {fourCC('t', 'r', 'u', 'n'), &Make<TrackFragmentRunBox>},
    {fourCC('u', 'r', 'l', ' '), &Make<DataEntryUrlBox>},
    {fourCC('v', 'm', 'h', 'd'), &Make<VideoMediaHeaderBox>},
    {fourCC('x', 'm', 'l', ' '), &Make<XmlBox>},
};

// Looks a type up, giving its table line or null when it has none. The result points into the
// constant table, so it stays valid and is not to be freed.
const Registration* Find(uint32_t type)
{
    // One past the last line, which is also what the search returns when every registered type is
    // smaller than the one asked for.
    const Registration* end = std::end(REGISTERED_BOXES);
    // Finds the first line whose type is not less than `type`. This holds only while the table is
    // in ascending order: a line out of place could be missed although it is there. Of two lines
    // with the same type only the first would be used.
    const Registration* found = std::lower_bound(std::begin(REGISTERED_BOXES), end, type,
                                                 [](const Registration& r, uint32_t t) { return r.m_Type < t; });
    // The search gives a position, not a match, so both tests are needed. For 'abcd' it stops at
    // 'ac-3', the next larger type, and the comparison turns that into null; for 'zzzz' it stops
    // at the end, which must be ruled out before the line is read.
    return found != end && found->m_Type == type ? found : nullptr;
}

}  // namespace

// The caller becomes the sole owner of the box. `parent` is only handed to the constructor: the
// box is not appended to its children here.
std::unique_ptr<Box> BoxFactory::Construct(uint32_t type, BitReader* reader, const char* name, Box* parent)
{
    // Null for a type that is not registered; the next line depends on this to tell the two cases
    // apart.
    const Registration* registration = Find(type);
    // For an unregistered type nothing is allocated and the other arguments go unused; the result
    // is an empty pointer, which the caller has to test before using it.
    return std::unique_ptr<Box>(registration ? registration->m_Create(reader, name, parent) : nullptr);
}

// Answers without making a box, for callers that need only the fact.
bool BoxFactory::IsRegistered(uint32_t type)
{
    // Uses the same search as Construct, so the two cannot disagree: true here means that
    // Construct has a class to make for this type.
    return Find(type) != nullptr;
}
