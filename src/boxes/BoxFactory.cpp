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
#include "boxes/MediaDataBox.h"
#include "boxes/MediaHeaderBox.h"
#include "boxes/MediaInformationBox.h"
#include "boxes/MovieBox.h"
#include "boxes/MovieExtendsBox.h"
#include "boxes/MovieFragmentBox.h"
#include "boxes/MovieFragmentRandomAccessBox.h"
#include "boxes/MovieFragmentRandomAccessOffsetBox.h"
#include "boxes/MovieHeaderBox.h"
#include "boxes/ObjectDescriptorBox.h"
#include "boxes/ProgressiveDownloadInfoBox.h"
#include "boxes/ProtectionSchemeInfoBox.h"
#include "boxes/SampleDescriptionBox.h"
#include "boxes/SampleSizeBox.h"
#include "boxes/SampleSizeCompactBox.h"
#include "boxes/SampleTableBox.h"
#include "boxes/SampleToChunkBox.h"
#include "boxes/SchemeInformationBox.h"
#include "boxes/SegmentIndexBox.h"
#include "boxes/SoundMediaHeaderBox.h"
#include "boxes/SubtitleMediaHeaderBox.h"
#include "boxes/SyncSampleBox.h"
#include "boxes/TrackBox.h"
#include "boxes/TrackFragmentBox.h"
#include "boxes/TrackFragmentRandomAccessBox.h"
#include "boxes/TrackHeaderBox.h"
#include "boxes/TrackMediaInformationBox.h"
#include "boxes/VideoMediaHeaderBox.h"
#include "core/Utilities.h"

namespace {

template <class T>
Box* Make(BitReader* reader, const char* name, Box* parent)
{
    return new T(reader, name, parent);
}

struct Registration {
    uint32_t m_Type;
    Box* (*m_Create)(BitReader*, const char*, Box*);
};

// Sorted by type for the binary search.
const Registration REGISTERED_BOXES[] = {
    {fourCC('a', 'i', 'n', 'f'), &Make<AssetInformationBox>},
    {fourCC('b', 'l', 'o', 'c'), &Make<BaseLocationBox>},
    {fourCC('c', 'o', 'i', 'n'), &Make<ContentInformationBox>},
    {fourCC('d', 'i', 'n', 'f'), &Make<DataInformationBox>},
    {fourCC('d', 'r', 'e', 'f'), &Make<DataReferenceBox>},
    {fourCC('e', 'd', 't', 's'), &Make<EditBox>},
    {fourCC('e', 'l', 's', 't'), &Make<EditListBox>},
    {fourCC('e', 'm', 's', 'g'), &Make<EventMessageBox>},
    {fourCC('f', 'r', 'e', 'e'), &Make<FreeSpaceBox>},
    {fourCC('f', 't', 'y', 'p'), &Make<FiletypeBox>},
    {fourCC('h', 'd', 'l', 'r'), &Make<HandlerReferenceBox>},
    {fourCC('i', 'o', 'd', 's'), &Make<ObjectDescriptorBox>},
    {fourCC('m', 'd', 'a', 't'), &Make<MediaDataBox>},
    {fourCC('m', 'd', 'h', 'd'), &Make<MediaHeaderBox>},
    {fourCC('m', 'd', 'i', 'a'), &Make<TrackMediaInformationBox>},
    {fourCC('m', 'f', 'r', 'a'), &Make<MovieFragmentRandomAccessBox>},
    {fourCC('m', 'f', 'r', 'o'), &Make<MovieFragmentRandomAccessOffsetBox>},
    {fourCC('m', 'i', 'n', 'f'), &Make<MediaInformationBox>},
    {fourCC('m', 'o', 'o', 'f'), &Make<MovieFragmentBox>},
    {fourCC('m', 'o', 'o', 'v'), &Make<MovieBox>},
    {fourCC('m', 'v', 'e', 'x'), &Make<MovieExtendsBox>},
    {fourCC('m', 'v', 'h', 'd'), &Make<MovieHeaderBox>},
    {fourCC('p', 'd', 'i', 'n'), &Make<ProgressiveDownloadInfoBox>},
    {fourCC('s', 'c', 'h', 'i'), &Make<SchemeInformationBox>},
    {fourCC('s', 'i', 'd', 'x'), &Make<SegmentIndexBox>},
    {fourCC('s', 'i', 'n', 'f'), &Make<ProtectionSchemeInfoBox>},
    {fourCC('s', 'm', 'h', 'd'), &Make<SoundMediaHeaderBox>},
    {fourCC('s', 't', 'b', 'l'), &Make<SampleTableBox>},
    {fourCC('s', 't', 'c', 'o'), &Make<ChunkOffsetBox>},
    {fourCC('s', 't', 'h', 'd'), &Make<SubtitleMediaHeaderBox>},
    {fourCC('s', 't', 's', 'c'), &Make<SampleToChunkBox>},
    {fourCC('s', 't', 's', 'd'), &Make<SampleDescriptionBox>},
    {fourCC('s', 't', 's', 's'), &Make<SyncSampleBox>},
    {fourCC('s', 't', 's', 'z'), &Make<SampleSizeBox>},
    {fourCC('s', 't', 't', 's'), &Make<DecodingTimeToSampleBox>},
    {fourCC('s', 't', 'z', '2'), &Make<SampleSizeCompactBox>},
    {fourCC('t', 'f', 'r', 'a'), &Make<TrackFragmentRandomAccessBox>},
    {fourCC('t', 'k', 'h', 'd'), &Make<TrackHeaderBox>},
    {fourCC('t', 'r', 'a', 'f'), &Make<TrackFragmentBox>},
    {fourCC('t', 'r', 'a', 'k'), &Make<TrackBox>},
    {fourCC('u', 'r', 'l', ' '), &Make<DataEntryUrlBox>},
    {fourCC('v', 'm', 'h', 'd'), &Make<VideoMediaHeaderBox>},
};

const Registration* Find(uint32_t type)
{
    const Registration* end = std::end(REGISTERED_BOXES);
    const Registration* found = std::lower_bound(std::begin(REGISTERED_BOXES), end, type,
                                                 [](const Registration& r, uint32_t t) { return r.m_Type < t; });
    return found != end && found->m_Type == type ? found : nullptr;
}

}  // namespace

Box* BoxFactory::Construct(uint32_t type, BitReader* reader, const char* name, Box* parent)
{
    const Registration* registration = Find(type);
    return registration ? registration->m_Create(reader, name, parent) : nullptr;
}

bool BoxFactory::IsRegistered(uint32_t type)
{
    return Find(type) != nullptr;
}
