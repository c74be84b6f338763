#include "boxes/BoxFactory.h"

#include <algorithm>
#include <iterator>

#include "boxes/AssetInformationBox.h"
#include "boxes/BaseLocationBox.h"
#include "boxes/ContentInformationBox.h"
#include "boxes/DataInformationBox.h"
#include "boxes/EditBox.h"
#include "boxes/MediaInformationBox.h"
#include "boxes/MovieBox.h"
#include "boxes/MovieExtendsBox.h"
#include "boxes/MovieFragmentBox.h"
#include "boxes/MovieFragmentRandomAccessBox.h"
#include "boxes/ProtectionSchemeInfoBox.h"
#include "boxes/SampleTableBox.h"
#include "boxes/SchemeInformationBox.h"
#include "boxes/TrackBox.h"
#include "boxes/TrackFragmentBox.h"
#include "boxes/TrackMediaInformationBox.h"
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
    {fourCC('e', 'd', 't', 's'), &Make<EditBox>},
    {fourCC('m', 'd', 'i', 'a'), &Make<TrackMediaInformationBox>},
    {fourCC('m', 'f', 'r', 'a'), &Make<MovieFragmentRandomAccessBox>},
    {fourCC('m', 'i', 'n', 'f'), &Make<MediaInformationBox>},
    {fourCC('m', 'o', 'o', 'f'), &Make<MovieFragmentBox>},
    {fourCC('m', 'o', 'o', 'v'), &Make<MovieBox>},
    {fourCC('m', 'v', 'e', 'x'), &Make<MovieExtendsBox>},
    {fourCC('s', 'c', 'h', 'i'), &Make<SchemeInformationBox>},
    {fourCC('s', 'i', 'n', 'f'), &Make<ProtectionSchemeInfoBox>},
    {fourCC('s', 't', 'b', 'l'), &Make<SampleTableBox>},
    {fourCC('t', 'r', 'a', 'f'), &Make<TrackFragmentBox>},
    {fourCC('t', 'r', 'a', 'k'), &Make<TrackBox>},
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
