/*
 * Checks the make-up of the movie box: which children it has, how many of each and in what order.
 * Parse reads all the children before ValidateInnerBoxes goes over them once, counting them and
 * reporting wrong order on the way, and then judges the totals. Which rules apply depends on the
 * file kind and brands in the global FileProperties, so these must be set before the [moov] is
 * read. Findings are only reported: the validation itself returns true whatever it finds.
 */
#include "boxes/MovieBox.h"

#include "boxes/HandlerReferenceBox.h"
#include "core/FileProperties.h"

namespace {

const uint32_t MOOV_SOURCE = fourCC('m', 'o', 'o', 'v');

const uint32_t MVHD = fourCC('m', 'v', 'h', 'd');
const uint32_t AINF = fourCC('a', 'i', 'n', 'f');
const uint32_t COIN = fourCC('c', 'o', 'i', 'n');
const uint32_t META = fourCC('m', 'e', 't', 'a');
const uint32_t TRAK = fourCC('t', 'r', 'a', 'k');
const uint32_t MVEX = fourCC('m', 'v', 'e', 'x');
const uint32_t FREE = fourCC('f', 'r', 'e', 'e');
const uint32_t PSSH = fourCC('p', 's', 's', 'h');
const uint32_t VIDE = fourCC('v', 'i', 'd', 'e');
const uint32_t SOUN = fourCC('s', 'o', 'u', 'n');

// More audio tracks than a CFF container may carry.
const int MAX_AUDIO_TRACKS = 32;

// The handler type of a track; 0 when the track has no handler box.
uint32_t HandlerType(const Box& trak)
{
    // Looks inside the track, so it gives a result only once the children of the [trak] have been
    // read.
    const HandlerReferenceBox* hdlr = dynamic_cast<const HandlerReferenceBox*>(trak.FirstBoxInPath("mdia.hdlr"));
    return hdlr ? hdlr->m_HandlerType : 0;
}

}  // namespace

bool MovieBox::Parse()
{
    if (!Box::Parse())
        return false;
    CheckParent(0, "[moov] box expects (file) as parent, found [%s]");
    if (!ParseInnerBoxes())
        return false;
    ValidateInnerBoxes();
    return true;
}

bool MovieBox::ValidateInnerBoxes()
{
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    const uint32_t kind = registry.m_FileKind;
    // multiTrack asks for exactly this one kind, while cffFile is true if any of the four bits is
    // set.
    const bool multiTrack = kind == FILE_KIND_UVU;
    const bool cffFile = (kind & (FILE_KIND_UVU | FILE_KIND_UVA | FILE_KIND_UVT | FILE_KIND_UVV)) != 0;

    int mvhdCount = 0, ainfCount = 0, coinCount = 0, metaCount = 0, trakCount = 0;
    int audioCount = 0, videoCount = 0, mvexCount = 0, freeCount = 0, psshCount = 0;
    // Zero until the first box has been seen, so an [ainf] or [coin] in first place counts as not
    // following the [mvhd].
    uint32_t previous = 0;
    const Box* last = nullptr;
    for (Parsable* child : m_Children) {
        const Box* box = BoxOf(child);
        if (!box)
            continue;
        const uint32_t type = box->Type();
        switch (type) {
        case MVHD:
            ++mvhdCount;
            break;
        case AINF:
            ++ainfCount;
            // Both this box and [coin] are expected right behind the [mvhd], so in the order
            // [mvhd], [coin], [ainf] the [ainf] is reported. For [ainf] this holds only in the CFF
            // kinds, for [coin] in any file.
            if (cffFile && previous != MVHD)
                AddError(Error(MOOV_SOURCE, 12, SEVERITY_WARNING, 0, "[ainf] immediately follows [%s] instead of [mvhd]",
                               BoxTypeToString(previous).c_str()));
            break;
        case COIN:
            ++coinCount;
            if (previous != MVHD)
                AddError(Error(MOOV_SOURCE, 12, SEVERITY_WARNING, 0, "[coin] follows [%s]",
                               BoxTypeToString(previous).c_str()));
            break;
        case META:
            ++metaCount;
            if (multiTrack && trakCount > 0)
                AddError(Error(MOOV_SOURCE, 12, SEVERITY_WARNING, 0, "found %d [trak] boxes before [meta] box",
                               trakCount));
            break;
        case TRAK: {
            // Reported for the first [trak] only. With [mvhd], [trak], [trak], [meta] there is one
            // warning here and another at the [meta], which names 2 [trak] boxes.
            if (multiTrack && trakCount == 0 && metaCount == 0)
                AddError(Error(MOOV_SOURCE, 12, SEVERITY_WARNING, 0, "[trak] encountered before [meta] box"));
            ++trakCount;
            const uint32_t handler = HandlerType(*box);
            if (handler == VIDE)
                ++videoCount;
            else if (handler == SOUN)
                ++audioCount;
            break;
        }
        case MVEX:
            ++mvexCount;
            break;
        case FREE:
            ++freeCount;
            break;
        case PSSH:
            ++psshCount;
            break;
        default:
            break;
        }
        // Updated for types the switch doesn't know as well, so an unknown box between [mvhd] and
        // [ainf] also breaks the order. Children that are not boxes were skipped above and don't.
        previous = type;
        last = box;
    }

    const uint64_t offset = ByteOffset();
    SetProp(Property("mvhd_count", mvhdCount, "%llu"));
    if (mvhdCount != 1)
        AddError(Error(MOOV_SOURCE, 1, SEVERITY_ERROR, offset, "Found %d [mvhd] boxes", mvhdCount));

    if (registry.m_MajorBrand == fourCC('c', 'c', 'f', 'f')) {
        // The minor version decides which of the two boxes is required: 199 still asks for one
        // [ainf], 200 for one [coin]. The other is neither listed nor judged, and with another
        // major brand neither of them is.
        if (registry.m_MinorVersion > 199) {
            SetProp(Property("coin_count", coinCount, "%llu"));
            if (coinCount != 1)
                AddError(Error(MOOV_SOURCE, 7, SEVERITY_ERROR, offset, "Found %d [coin] boxes", coinCount));
        } else {
            SetProp(Property("ainf_count", ainfCount, "%llu"));
            if (ainfCount != 1)
                AddError(Error(MOOV_SOURCE, 2, SEVERITY_ERROR, offset, "Found %d [ainf] boxes", ainfCount));
        }
    }

    SetProp(Property("meta_count", metaCount, "%llu"));
    if (multiTrack && metaCount != 1)
        AddError(Error(MOOV_SOURCE, 4, SEVERITY_ERROR, offset, "Found %d [meta] boxes", metaCount));

    SetProp(Property("trak_count", trakCount, "%llu"));
    if (trakCount == 0)
        AddError(Error(MOOV_SOURCE, 5, SEVERITY_ERROR, offset, nullptr));

    SetProp(Property("audio_trak_count", audioCount, "%llu"));
    if (audioCount > MAX_AUDIO_TRACKS)
        AddError(Error(MOOV_SOURCE, 10, SEVERITY_ERROR, offset, "found %d audio tracks in [moov] box", audioCount));

    SetProp(Property("video_trak_count", videoCount, "%llu"));
    // The streaming brand asks for one video track whatever the file kind. In other files the
    // number is listed but not judged.
    const bool oneVideoTrack = kind == FILE_KIND_UVU || kind == FILE_KIND_UVV ||
                               registry.HasCompatibleBrand(FileProperties::STREAMING_BRAND);
    if (oneVideoTrack && videoCount != 1)
        AddError(Error(MOOV_SOURCE, 11, SEVERITY_ERROR, offset, "found %d video tracks in [moov] box", videoCount));

    SetProp(Property("mvex_count", mvexCount, "%llu"));
    if (multiTrack && mvexCount != 1)
        AddError(Error(MOOV_SOURCE, 6, SEVERITY_ERROR, offset, "Found %d [mvex] boxes", mvexCount));

    SetProp(Property("free_count", freeCount, "%llu"));
    if (multiTrack && freeCount != 1)
        AddError(Error(MOOV_SOURCE, 9, SEVERITY_ERROR, offset, "Found %d [free] boxes, expected exactly 1", freeCount));

    SetProp(Property("pssh_count", psshCount, "%llu"));

    // last is null when no child was a box, and this has to be tested before the other branch uses
    // it. Only a multi-track file must end with a [free] box.
    if (!last)
        AddError(Error(MOOV_SOURCE, 7, SEVERITY_ERROR, offset, "No inner boxes found"));
    else if (multiTrack && !last->IsBoxOfType(FREE))
        AddError(Error(MOOV_SOURCE, 8, SEVERITY_ERROR, offset, "Found a [%s] box instead",
                       BoxTypeToString(last->Type()).c_str()));
    return true;
}
