// Demultiplexing: every track of the movie is written to a track file of its
// own, sample after sample in fragment order, straight from the mapped input
// (through the decryption's fixed buffer for encrypted tracks), then each
// audio and video track file is mapped again and walked fragment by fragment
// through the stream parsers.

#include "analysis/CFFAnalyzer.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <optional>

#include "analysis/DecryptionInfo.h"
#include "audio/AACAudioParser.h"
#include "audio/AC3AudioParser.h"
#include "audio/DTSAudioParser.h"
#include "audio/EC3AudioParser.h"
#include "audio/MLPAudioParser.h"
#include "audio/ParserContext.h"
#include "boxes/Box.h"
#include "boxes/TrackBox.h"
#include "boxes/TrackFragmentBox.h"
#include "boxes/TrackFragmentHeaderBox.h"
#include "boxes/TrackFragmentRunBox.h"
#include "boxes/TrackHeaderBox.h"
#include "core/BitReader.h"
#include "core/ConfigOptions.h"
#include "core/Console.h"
#include "core/CopyRoom.h"
#include "core/DecryptionKey.h"
#include "core/FileProperties.h"
#include "core/OutputDirectory.h"
#include "core/OutputFile.h"
#include "core/RegularFile.h"
#include "core/RunFailure.h"
#include "core/Utilities.h"
#include "sampledesc/AC3SpecificBox.h"
#include "sampledesc/AudioSampleEntryBox.h"
#include "sampledesc/DTSSpecificBox.h"
#include "sampledesc/EC3SpecificBox.h"
#include "sampledesc/ESDBox.h"
#include "sampledesc/MLPSpecificBox.h"
#include "sampledesc/SampleEncryptionBox.h"
#include "sampledesc/SampleEncryptionGroups.h"
#include "sampledesc/SampleEntryBox.h"
#include "sampledesc/SampleGroupDescriptionEntry.h"
#include "sampledesc/SampleToGroupBox.h"
#include "sampledesc/TrackEncryptionBox.h"
#include "video/VideoParser.h"

namespace {

const uint32_t DMUX_SOURCE = fourCC('D', 'M', 'U', 'X');
const uint32_t CRYP_SOURCE = fourCC('C', 'R', 'Y', 'P');
const uint32_t FILE_SOURCE = fourCC('F', 'I', 'L', 'E');
const uint32_t AACE_SOURCE = fourCC('A', 'A', 'C', 'E');
const uint32_t ASEB_SOURCE = fourCC('A', 'S', 'E', 'B');

const uint32_t MOOV = fourCC('m', 'o', 'o', 'v');
const uint32_t TRAK = fourCC('t', 'r', 'a', 'k');
const uint32_t TKHD = fourCC('t', 'k', 'h', 'd');
const uint32_t MDIA = fourCC('m', 'd', 'i', 'a');
const uint32_t MINF = fourCC('m', 'i', 'n', 'f');
const uint32_t STBL = fourCC('s', 't', 'b', 'l');
const uint32_t STSD = fourCC('s', 't', 's', 'd');
const uint32_t TRAF = fourCC('t', 'r', 'a', 'f');
const uint32_t TFHD = fourCC('t', 'f', 'h', 'd');
const uint32_t TRUN = fourCC('t', 'r', 'u', 'n');
const uint32_t SENC = fourCC('s', 'e', 'n', 'c');
const uint32_t SBGP = fourCC('s', 'b', 'g', 'p');
const uint32_t ENCA = fourCC('e', 'n', 'c', 'a');
const uint32_t ENCV = fourCC('e', 'n', 'c', 'v');
const uint32_t ENCS = fourCC('e', 'n', 'c', 's');
const uint32_t ENCT = fourCC('e', 'n', 'c', 't');
const uint32_t SOUN = fourCC('s', 'o', 'u', 'n');
const uint32_t VIDE = fourCC('v', 'i', 'd', 'e');
const uint32_t SUBT = fourCC('s', 'u', 'b', 't');

const uint32_t AC_3 = fourCC('a', 'c', '-', '3');
const uint32_t EC_3 = fourCC('e', 'c', '-', '3');
const uint32_t DTSC = fourCC('d', 't', 's', 'c');
const uint32_t DTSE = fourCC('d', 't', 's', 'e');
const uint32_t DTSH = fourCC('d', 't', 's', 'h');
const uint32_t DTSL = fourCC('d', 't', 's', 'l');
const uint32_t MLPA = fourCC('m', 'l', 'p', 'a');
const uint32_t MP4A = fourCC('m', 'p', '4', 'a');
const uint32_t DAC3 = fourCC('d', 'a', 'c', '3');
const uint32_t DEC3 = fourCC('d', 'e', 'c', '3');
const uint32_t DDTS = fourCC('d', 'd', 't', 's');
const uint32_t DMLP = fourCC('d', 'm', 'l', 'p');
const uint32_t ESDS = fourCC('e', 's', 'd', 's');

// The room of the track files of the run: as many bytes as the files whose
// tracks are demultiplexed, and no more. A real file stores each sample
// once, so its tracks together are no larger than it, and decryption writes
// as many bytes as it reads; but the runs of its fragments may all name the
// same bytes, and each run copied them again (72 one-sample fragments naming
// one 'mdat' of 32 MiB wrote 2,304 MiB from a 33.6 MB input).
CopyRoom g_TrackCopies;

// The names of the audio object types that muxers write into an 'mp4a'
// entry besides AAC.
struct ObjectTypeRow {
    uint16_t m_Type;
    const char* m_Name;
};
// clang-format off
constexpr ObjectTypeRow AUDIO_OBJECT_TYPES[] = {
    {0x69, "MPEG-2 Audio"},
    {0x6B, "MPEG-1 Audio"},
    {0xA5, "AC-3"},
    {0xA6, "E-AC-3"},
    {0xA9, "DTS"},
    {0xAD, "Opus"},
    {0xDD, "Vorbis"},
};
// clang-format on

// " (name)" of a known object type, else nothing.
std::string ObjectTypeName(uint16_t type)
{
    for (const ObjectTypeRow& row : AUDIO_OBJECT_TYPES) {
        if (row.m_Type == type)
            return std::string(" (") + row.m_Name + ")";
    }
    return std::string();
}

bool IsEncryptedEntryType(uint32_t type)
{
    return type == ENCA || type == ENCV || type == ENCS || type == ENCT;
}

// The 'stsd' of a track without building path strings: the audio walk asks
// for it once per sample.
Box* SampleDescriptionOf(const Box* track)
{
    const Box* box = track;
    for (uint32_t type : {MDIA, MINF, STBL, STSD}) {
        box = box->FirstChildOfType(type);
        if (!box)
            return nullptr;
    }
    return const_cast<Box*>(box);
}

// The sample entry type as it goes into the track file's name. A type that
// holds a slash would put the file in another directory, so it is written as
// a type that does not print.
std::string TrackFileType(uint32_t type)
{
    std::string text = Box::BoxTypeToString(type);
    if (text.find('/') != std::string::npos)
        text = "XXXX";
    return text;
}

// Where the samples of a fragment start and how big a sample is when the run
// does not say.
struct FragmentLayout {
    uint64_t m_DataStart = 0;
    uint32_t m_DefaultSampleSize = 0;
};

FragmentLayout LayoutOf(const Box* moof, const TrackFragmentHeaderBox& tfhd, const TrackFragmentRunBox& trun)
{
    FragmentLayout layout;
    layout.m_DataStart = (tfhd.Flags() & TrackFragmentHeaderBox::BASE_DATA_OFFSET_PRESENT) ? tfhd.m_BaseDataOffset
                                                                                          : moof->ByteOffset();
    if (trun.Flags() & TrackFragmentRunBox::DATA_OFFSET_PRESENT)
        layout.m_DataStart += uint64_t(int64_t(trun.m_DataOffset));
    layout.m_DefaultSampleSize = TrackFragmentRunBox::DefaultSampleSize(&tfhd);
    return layout;
}

// Notes, for each track of the movie that a track fragment other than the
// first of the 'moof' at `index` holds, that fragment, unless an earlier one
// held it already.
void NoteLaterTrackFragments(const Box* moof, size_t index, std::map<uint32_t, size_t>& firstOf)
{
    bool first = true;
    for (const Parsable* child : moof->Children()) {
        const Box* traf = BoxOf(child);
        if (!traf || traf->Type() != TRAF)
            continue;
        if (first) {
            first = false;
            continue;
        }
        const TrackFragmentHeaderBox* tfhd = dynamic_cast<const TrackFragmentHeaderBox*>(traf->FirstChildOfType(TFHD));
        if (!tfhd)
            continue;
        const auto track = firstOf.find(tfhd->m_TrackId);
        if (track != firstOf.end() && track->second == CFFAnalyzer::LaterTrackFragments::NONE)
            track->second = index;
    }
}

}  // namespace

void CFFAnalyzer::DemuxTracks()
{
    // The samples are read to be copied (decrypted, with a key): they wait
    // for the digest, so that the track files are made of bytes it has.
    const BitReader::AheadOfDigest atTheDigestsPace(false);
    FileProperties& registry = FileProperties::GlobalFileProperties();
    if (m_BitReader)
        g_TrackCopies.AddInput(m_BitReader->BufferSize());
    Box* moov = nullptr;
    for (Parsable* child : m_Children) {
        Box* box = BoxOf(child);
        if (box && box->Type() == MOOV) {
            moov = box;
            break;
        }
    }
    if (!moov) {
        AddError(Error(DMUX_SOURCE, 1, SEVERITY_WARNING, 0, nullptr));
        return;
    }

    // A track may have samples in a track fragment after the first of any
    // of these: each track looks at its own fragments and at these only, so
    // that thousands of tracks do not each go through every fragment.
    LaterTrackFragments later;
    for (size_t index = 0; index < registry.m_MovieFragmentBoxes.size(); ++index) {
        if (registry.MovieFragment(index).Has(MovieFragmentRecord::LATER_TRACK_FRAGMENT))
            later.m_Fragments.push_back(index);
    }
    if (!later.m_Fragments.empty()) {
        for (const Parsable* child : moov->Children()) {
            const Box* box = BoxOf(child);
            const TrackHeaderBox* tkhd =
                box && box->Type() == TRAK ? dynamic_cast<const TrackHeaderBox*>(box->FirstChildOfType(TKHD)) : nullptr;
            if (tkhd)
                later.m_FirstOf.emplace(tkhd->m_TrackId, LaterTrackFragments::NONE);
        }
    }

    uint32_t trackNumber = 0;
    for (Parsable* child : moov->Children()) {
        Box* box = BoxOf(child);
        if (!box || box->Type() != TRAK)
            continue;
        if (trackNumber++ > 0 && !(registry.m_FileKind & FILE_KIND_UVU))
            AddError(Error(FILE_SOURCE, 68, SEVERITY_ERROR, 0, nullptr));
        TrackBox* track = dynamic_cast<TrackBox*>(box);
        if (!track) {
            Console::Print("Internal error: Failed to cast box to TrackBox!\n");
            continue;
        }
        DemuxTrack(track, later);
    }

    // The rules over whole audio tracks, once every track has been walked.
    std::list<Error> findings;
    for (auto& entry : registry.m_ParserContexts) {
        if (!entry.second)
            continue;
        entry.second->Validate(findings);
        delete entry.second;
        entry.second = nullptr;
    }
    registry.m_ParserContexts.clear();
    for (const Error& finding : findings)
        AddError(finding);
}

void CFFAnalyzer::DemuxTrack(Box* track, LaterTrackFragments& later)
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    const uint64_t trackOffset = track->ByteOffset();

    Box* stsd = track->FirstBoxInPath("mdia.minf.stbl.stsd");
    if (!stsd) {
        AddError(Error(DMUX_SOURCE, 2, SEVERITY_WARNING, trackOffset,
                       "Unable to find sample description box under track box"));
        return;
    }
    if (stsd->Children().empty()) {
        AddError(Error(DMUX_SOURCE, 2, SEVERITY_WARNING, stsd->ByteOffset(),
                       "No contained boxes within sample description box"));
        return;
    }
    Box* entry = BoxOf(stsd->Children().front());
    if (!entry) {
        AddError(Error(DMUX_SOURCE, 2, SEVERITY_WARNING, stsd->ByteOffset(),
                       "Couldn't find a sample entry box under the sample description box!"));
        return;
    }
    const TrackHeaderBox* tkhd = dynamic_cast<TrackHeaderBox*>(track->FirstChildOfType(TKHD));
    if (!tkhd) {
        AddError(Error(DMUX_SOURCE, 3, SEVERITY_WARNING, trackOffset, "[trak] box at offset %llu",
                       static_cast<unsigned long long>(trackOffset)));
        return;
    }
    const uint32_t trackId = tkhd->m_TrackId;
    const uint64_t entryOffset = entry->ByteOffset();
    const std::string entryType = Box::BoxTypeToString(entry->Type());

    const std::string path =
        m_DataDirectoryPath + "/track-" + std::to_string(trackId) + "-" + TrackFileType(entry->Type()) + ".dat";
    Console::Print("\nDemultiplexing track %u to %s...\n", trackId, PrintableName(path).c_str());
    OutputDirectory::RemoveFile(path);

    const bool uvv = (registry.m_FileKind & FILE_KIND_UVV) != 0;
    const bool uva = (registry.m_FileKind & FILE_KIND_UVA) != 0;
    // Owned here: a run that fails on the way leaves nothing behind.
    std::unique_ptr<DecryptionInfo> decryption;
    if (IsEncryptedEntryType(entry->Type())) {
        if (uvv && !registry.m_VideoTrackEncrypted)
            AddError(Error(FILE_SOURCE, 69, SEVERITY_ERROR, entryOffset,
                           "UVV or SCAV file does not have an encrypted video track, but is marked encrypted"));
        if (uva && !registry.m_AudioTrackEncrypted)
            AddError(Error(FILE_SOURCE, 69, SEVERITY_ERROR, entryOffset,
                           "UVA or SCAA file does not have an encrypted audio track, but is marked encrypted"));
        // A 'tenc' too short for its fields names no key: as good as none.
        const TrackEncryptionBox* tenc = dynamic_cast<TrackEncryptionBox*>(entry->FirstBoxInPath("sinf.schi.tenc"));
        if (!tenc || !tenc->m_FieldsRead) {
            AddError(Error(CRYP_SOURCE, 1, SEVERITY_WARNING, entryOffset, "Sample box is of type [%s]",
                           entryType.c_str()));
            return;
        }
        if (registry.m_InconsistentEncryptionTrackIds.count(trackId)) {
            AddError(Error(CRYP_SOURCE, 3, SEVERITY_WARNING, entryOffset, "Aborting demux: Track ID: %u", trackId));
            return;
        }
        KeyIdentifier kid;
        std::memcpy(kid.m_Bytes, tenc->m_DefaultKid, sizeof kid.m_Bytes);
        std::string kidText;
        kid.FormatString(kidText);
        const auto key = m_Options->m_DecryptionKeys.find(kidText);
        if (key == m_Options->m_DecryptionKeys.end()) {
            AddError(Error(CRYP_SOURCE, 2, SEVERITY_WARNING, trackOffset, "Aborting demux: Track ID %u, KID: %s",
                           trackId, kidText.c_str()));
            return;
        }
        if (m_Options->m_PrintKeys) {
            std::string keyText;
            key->second.FormatString(keyText);
            Console::Print("Using key %s (KID: %s) to decrypt track %u to:\n  %s\n", keyText.c_str(), kidText.c_str(),
                           trackId, PrintableName(path).c_str());
        } else {
            Console::Print("Using key **redacted** (KID: %s) to decrypt track %u to:\n  %s\n", kidText.c_str(), trackId,
                           PrintableName(path).c_str());
        }
        // Each sample's IV comes from its own encryption record.
        decryption = std::make_unique<DecryptionInfo>(key->second, InitializationVector());
    } else if (uvv && registry.m_VideoTrackEncrypted) {
        AddError(Error(FILE_SOURCE, 69, SEVERITY_ERROR, entryOffset,
                       "UVV or SCAV file has an encrypted video track, but has been marked un-encrypted"));
        AddError(Error(CRYP_SOURCE, 5, SEVERITY_ERROR, trackOffset, "Track ID: %u", trackId));
        return;
    } else if (uva && registry.m_AudioTrackEncrypted) {
        AddError(Error(FILE_SOURCE, 69, SEVERITY_ERROR, entryOffset,
                       "UVA or SCAA file has an encrypted audio track, but has been marked un-encrypted"));
        AddError(Error(CRYP_SOURCE, 5, SEVERITY_ERROR, trackOffset, "Track ID: %u", trackId));
        return;
    }

    // Whatever ends the run before the track is whole leaves no track file cut short.
    OutputFile output;
    output.Create(path, "w+b");

    std::vector<size_t> fragments;
    registry.MovieFragmentsForTrackID(trackId, fragments);
    // The registry lists the fragments whose first track fragment is the
    // track's; a 'moof' that holds the track in a later one would lose its
    // samples without a word, so the copy stops there with a finding.
    bool copied = true;
    // When the file, or the room of the run's track files, ends inside a
    // fragment's samples, the track file holds whole samples up to there:
    // the walk goes over them as over a file that ends after them, and stops
    // in that fragment.
    std::optional<uint32_t> samplesBeforeCut;
    size_t cutFragment = fragments.size();
    size_t next = 0;
    const auto firstLater = later.m_FirstOf.find(trackId);
    // Each fragment of the track is read once, and a fragment that may hold
    // it in a later track fragment, once for all tracks: the one that is
    // both is read once for both.
    for (;;) {
        const size_t own = next < fragments.size() ? fragments[next] : SIZE_MAX;
        FragmentTree ownTree;
        // The later track fragments up to this one of the track's own (to
        // the last, after it), until one of them holds the track.
        while (firstLater != later.m_FirstOf.end() && firstLater->second == LaterTrackFragments::NONE &&
               later.m_Read < later.m_Fragments.size() && later.m_Fragments[later.m_Read] <= own) {
            const size_t index = later.m_Fragments[later.m_Read++];
            FragmentTree moof = MovieFragmentTree(index);
            if (moof)
                NoteLaterTrackFragments(moof.Moof(), index, later.m_FirstOf);
            if (index == own)
                ownTree = std::move(moof);
        }
        if (firstLater != later.m_FirstOf.end() && firstLater->second != LaterTrackFragments::NONE &&
            firstLater->second <= own) {
            AddError(Error(DMUX_SOURCE, 4, SEVERITY_ERROR, registry.MovieFragment(firstLater->second).m_ByteOffset,
                           "Track ID %u: its [traf] is not the first of the [moof]; one [traf] per [moof] is "
                           "read, so the track is not demultiplexed from here on",
                           trackId));
            copied = false;
            break;
        }
        if (own == SIZE_MAX)
            break;
        ++next;
        const FragmentTree moof = ownTree ? std::move(ownTree) : MovieFragmentTree(own);
        if (!moof || !DemuxFragment(output, moof.Moof(), trackId, path, decryption.get(), samplesBeforeCut)) {
            copied = false;
            if (samplesBeforeCut)
                cutFragment = next - 1;
            break;
        }
    }

    const bool wholeSamples = copied || samplesBeforeCut.has_value();
    uint64_t written = 0;
    if (wholeSamples) {
        const auto preprocess = registry.m_StreamPreprocessEntries.find(trackId);
        if (preprocess != registry.m_StreamPreprocessEntries.end() && preprocess->second)
            preprocess->second->StreamParsingPreprocess(output);
        if (std::fseek(output.File(), 0, SEEK_END) == 0) {
            const long end = std::ftell(output.File());
            written = end > 0 ? uint64_t(end) : 0;
        }
    }
    // Samples read from a file cut short under the copy are not the track's.
    CheckInputs();
    // Buffered bytes are only known to be on disk once the file is closed; a
    // write that failed on the way stays marked on the stream.
    if (!output.TryClose())
        output.Fail(output.WriteError());
    output.CommitCopy();

    bool walk = false;
    if (wholeSamples) {
        const auto handler = registry.m_HandlerTypes.find(trackId);
        const uint32_t handlerType = handler != registry.m_HandlerTypes.end() ? handler->second : 0;
        const bool uvu = (registry.m_FileKind & FILE_KIND_UVU) != 0;
        if (handlerType == SOUN) {
            if (!uvu && !uva)
                AddError(Error(FILE_SOURCE, 66, SEVERITY_ERROR, 0, nullptr));
            walk = true;
        } else if (handlerType == VIDE) {
            if (!uvu && !uvv)
                AddError(Error(FILE_SOURCE, 65, SEVERITY_ERROR, 0, nullptr));
            walk = true;
        } else if (handlerType == SUBT) {
            if (!uvu && !(registry.m_FileKind & FILE_KIND_UVT))
                AddError(Error(FILE_SOURCE, 67, SEVERITY_ERROR, 0, nullptr));
        }
    }

    // A track without sample bytes has nothing to parse (and an empty file
    // cannot be mapped, which is not a failure of the track file).
    if (walk && written > 0) {
        // The track file read is the one written, through the directory the
        // run holds, whatever its path leads to by now.
        const std::unique_ptr<BitReader> reader(new BitReader(output.ReadBack(), path));
        reader->ReadsOutput();
        // A stream that cannot be mapped (a track file of gigabytes in a
        // small address space) is not parsed: a report without its findings
        // would pass for one of the whole file.
        if (!reader->IsOpen())
            OutputFile::ReadBackFailure(path, reader->OpenFailure());
        reader->SetBitPosition(0);
        const std::unique_ptr<VideoParser> videoParser(
            VideoParser::SelectVideoParser(reader.get(), this, m_DataDirectoryPath));
        Console::Print("Parsing elementary stream for track %u...", trackId);
        m_AudioSamplesNotDecrypted = false;
        bool parsed = true;
        for (size_t i = 0; i < fragments.size() && i <= cutFragment; ++i) {
            const uint32_t sampleLimit = i == cutFragment ? *samplesBeforeCut : UINT32_MAX;
            const FragmentTree moof = MovieFragmentTree(fragments[i]);
            if (!ParseFragment(reader.get(), moof.Moof(), trackId, decryption.get(), videoParser.get(),
                               sampleLimit)) {
                parsed = false;
                break;
            }
        }
        // What the console says of a track whose stream was not (or not
        // wholly) parsed.
        const std::vector<uint32_t>& aborted = registry.m_AbortedAudioTrackIds;
        if (std::find(aborted.begin(), aborted.end(), trackId) != aborted.end())
            Console::Print("fatal error encountered, parsing aborted");
        else if (m_AudioSamplesNotDecrypted)
            Console::Print("encrypted samples not decrypted, not parsed");
        Console::Print(parsed ? "\n\n" : "\n");
        // What the stream parsers found holds only for the input as it was.
        CheckInputs();
        if (videoParser)
            videoParser->Finish();
    }

    for (auto& rotation : m_RotationKeys)
        delete rotation.second;
    m_RotationKeys.clear();
}

bool CFFAnalyzer::DemuxFragment(OutputFile& trackFile, Box* moof, uint32_t trackId,
                                const std::string& /*trackFilePath*/, DecryptionInfo* decryption,
                                std::optional<uint32_t>& samplesBeforeCut)
{
    TrackFragmentBox* traf = dynamic_cast<TrackFragmentBox*>(moof->FirstChildOfType(TRAF));
    if (!traf) {
        AddError(Error(DMUX_SOURCE, 4, SEVERITY_ERROR, moof->ByteOffset(), nullptr));
        return false;
    }
    const uint64_t trafOffset = traf->ByteOffset();
    // A fragment whose samples all lie in clear groups is stored clear.
    bool decrypt = decryption != nullptr;
    if (decrypt) {
        const SampleToGroupBox* sbgp = dynamic_cast<SampleToGroupBox*>(traf->FirstChildOfType(SBGP));
        if (sbgp && sbgp->m_EncryptedSampleCount == 0)
            decrypt = false;
    }
    const TrackFragmentHeaderBox* tfhd = dynamic_cast<TrackFragmentHeaderBox*>(traf->FirstChildOfType(TFHD));
    if (!tfhd) {
        AddError(Error(DMUX_SOURCE, 5, SEVERITY_ERROR, trafOffset, nullptr));
        return false;
    }
    SampleEncryptionBox* senc = nullptr;
    if (decrypt) {
        senc = dynamic_cast<SampleEncryptionBox*>(traf->FirstChildOfType(SENC));
        decryption->m_SampleEncryptionBox = senc;
        if (!senc) {
            AddError(Error(CRYP_SOURCE, 4, SEVERITY_ERROR, trafOffset, nullptr));
            return false;
        }
    }
    const TrackFragmentRunBox* trun = dynamic_cast<TrackFragmentRunBox*>(traf->FirstChildOfType(TRUN));
    if (!trun) {
        AddError(Error(DMUX_SOURCE, 6, SEVERITY_ERROR, trafOffset, "Track ID %u", trackId));
        return false;
    }
    const FragmentLayout layout = LayoutOf(moof, *tfhd, *trun);
    if (std::fseek(trackFile.File(), 0, SEEK_END) != 0)
        trackFile.Fail(errno);

    const unsigned long long tfhdOffset = tfhd->ByteOffset();
    const uint64_t fileSize = m_BitReader->BufferSize();
    const SampleEncryptionGroups groups(traf);
    // The key of the samples' group, looked up again only when the group's
    // KID changes.
    const uint8_t* groupKid = nullptr;
    DecryptionInfo* groupState = nullptr;

    uint64_t position = layout.m_DataStart;
    // What the run's track files may still take; the fragment's samples are
    // taken from it as each is let in, before a byte of it is written, and
    // counted with the track files' bytes once the fragment ends, however it
    // ends.
    const uint64_t room = g_TrackCopies.Left();
    struct FragmentBytes {
        uint64_t m_Taken = 0;
        ~FragmentBytes() { g_TrackCopies.Take(m_Taken); }
    } fragmentBytes;
    // The samples of a run follow one another in the file: clear ones are
    // copied together, in one go from the start of the run to where it ends
    // or the file does.
    const auto copyClearSamples = [&]() {
        if (decrypt || position == layout.m_DataStart)
            return true;
        m_BitReader->SetBitPosition(layout.m_DataStart * 8);
        if (m_BitReader->CopyToFile(trackFile, position - layout.m_DataStart))
            return true;
        AddError(Error(DMUX_SOURCE, 7, SEVERITY_ERROR, trafOffset, "Track ID: %u", trackId));
        return false;
    };
    const uint32_t count = trun->SamplesWithBytes(layout.m_DefaultSampleSize);
    for (uint32_t i = 0; i < count; ++i) {
        ++m_SamplesWalked;
        const uint32_t size = trun->SampleSize(i, layout.m_DefaultSampleSize);
        // The whole sample must lie in the file before a byte of it is read:
        // a truncated last fragment ends the track here.
        if (position > fileSize || size > fileSize - position) {
            if (!copyClearSamples())
                return false;
            if (decrypt)
                AddError(Error(CRYP_SOURCE, 5, SEVERITY_ERROR, trafOffset,
                               "Track ID: %u, [tfhd] offset: 0x%llx, sample %u: %u bytes at offset %llu lie past the "
                               "end of the file (%llu bytes)",
                               trackId, tfhdOffset, i, size, static_cast<unsigned long long>(position),
                               static_cast<unsigned long long>(fileSize)));
            else
                AddError(Error(DMUX_SOURCE, 7, SEVERITY_ERROR, trafOffset,
                               "Track ID: %u, sample %u: %u bytes at offset %llu lie past the end of the file (%llu "
                               "bytes)",
                               trackId, i, size, static_cast<unsigned long long>(position),
                               static_cast<unsigned long long>(fileSize)));
            samplesBeforeCut = i;
            return false;
        }
        // Past the room the copy of the track stops, as at the end of the
        // file: its stream is parsed on the samples written.
        const uint64_t taken = position - layout.m_DataStart + size;
        if (taken > room) {
            if (!copyClearSamples())
                return false;
            AddError(Error(DMUX_SOURCE, 8, SEVERITY_INFO, trafOffset,
                           "Track ID: %u, sample %u: %u bytes at offset %llu and the samples after them are not "
                           "written: the track files written take %llu bytes, of the %llu that those of this run may "
                           "take (the size of the files whose tracks they are); the stream is parsed on the samples "
                           "written",
                           trackId, i, size, static_cast<unsigned long long>(position),
                           static_cast<unsigned long long>(g_TrackCopies.Taken() + fragmentBytes.m_Taken),
                           static_cast<unsigned long long>(g_TrackCopies.Allowed())));
            samplesBeforeCut = i;
            return false;
        }
        fragmentBytes.m_Taken = taken;
        if (decrypt) {
            m_BitReader->SetBitPosition(position * 8);
            // Each sample is decrypted with the key of its own group; one that
            // is not configured refuses the fragment rather than decrypting
            // with another key.
            DecryptionInfo* state = decryption;
            if (groups.HasGroups()) {
                const SampleEncryptionGroups::SampleGroup group = groups.ForSample(i);
                if (group.m_Membership == SampleEncryptionGroups::MISSING_ENTRY) {
                    AddError(Error(CRYP_SOURCE, 5, SEVERITY_ERROR, trafOffset,
                                   "Track ID: %u, [tfhd] offset: 0x%llx, sample %u: group_description_index %u "
                                   "selects no encryption group",
                                   trackId, tfhdOffset, i, group.m_GroupDescriptionIndex));
                    return false;
                }
                const uint8_t* kid = group.m_Membership == SampleEncryptionGroups::GROUP_ENTRY &&
                                             group.m_Entry->IsEncrypted()
                                         ? group.m_Entry->GetKID()
                                         : nullptr;
                if (kid) {
                    if (!groupKid || std::memcmp(kid, groupKid, 16) != 0) {
                        KeyIdentifier id;
                        std::memcpy(id.m_Bytes, kid, sizeof id.m_Bytes);
                        std::string kidText;
                        id.FormatString(kidText);
                        const auto key = m_Options->m_DecryptionKeys.find(kidText);
                        if (key == m_Options->m_DecryptionKeys.end()) {
                            AddError(Error(CRYP_SOURCE, 2, SEVERITY_WARNING, trafOffset,
                                           "Aborting demux: Track ID %u, KID: %s", trackId, kidText.c_str()));
                            return false;
                        }
                        if (key->second == decryption->m_Key) {
                            groupState = decryption;
                        } else {
                            DecryptionInfo*& rotated = m_RotationKeys[kidText];
                            if (!rotated)
                                rotated = new DecryptionInfo(key->second, InitializationVector());
                            groupState = rotated;
                        }
                        groupKid = kid;
                    }
                    state = groupState;
                }
            }
            state->m_SampleEncryptionBox = senc;
            if (!state->DecryptSencSampleToFile(*m_BitReader, i, size, trackFile)) {
                AddError(Error(CRYP_SOURCE, 5, SEVERITY_ERROR, trafOffset, "Track ID: %u, [tfhd] offset: 0x%llx",
                               trackId, tfhdOffset));
                return false;
            }
        }
        position += size;
    }
    if (!copyClearSamples())
        return false;
    // The fragment's bytes are not read again by this pass (the reader gathers
    // neighbouring ranges and lets them go in large steps).
    if (position > layout.m_DataStart)
        m_BitReader->ReleasePages(layout.m_DataStart, position - layout.m_DataStart);
    return true;
}

bool CFFAnalyzer::ParseFragment(BitReader* reader, Box* moof, uint32_t trackId, DecryptionInfo* decryption,
                                VideoParser* videoParser, uint32_t sampleLimit)
{
    if (!moof || !reader)
        return false;
    FileProperties& registry = FileProperties::GlobalFileProperties();
    TrackFragmentBox* traf = dynamic_cast<TrackFragmentBox*>(moof->FirstChildOfType(TRAF));
    const TrackFragmentHeaderBox* tfhd =
        traf ? dynamic_cast<TrackFragmentHeaderBox*>(traf->FirstChildOfType(TFHD)) : nullptr;
    const TrackFragmentRunBox* trun = traf ? dynamic_cast<TrackFragmentRunBox*>(traf->FirstChildOfType(TRUN)) : nullptr;
    if (!tfhd || !trun)
        return false;
    const FragmentLayout layout = LayoutOf(moof, *tfhd, *trun);

    if (videoParser)
        videoParser->Reset(!registry.HasCompatibleBrand("cfd3"));
    const uint32_t count = std::min(trun->SamplesWithBytes(layout.m_DefaultSampleSize), sampleLimit);
    if (count == 0)
        return true;

    const auto audio = registry.m_AudioFormats.find(trackId);
    const bool isAudio = audio != registry.m_AudioFormats.end();
    const bool isVideo = trackId == registry.m_VideoTrackId && videoParser;
    const uint64_t fileSize = reader->BufferSize();
    const uint64_t fragmentStart = reader->BytePosition();
    for (uint32_t i = 0; i < count; ++i) {
        ++m_SamplesWalked;
        const uint64_t position = reader->BytePosition();
        const uint32_t size = trun->SampleSize(i, layout.m_DefaultSampleSize);
        if (isAudio)
            ParseAudioStream(reader, size, audio->second, trackId, decryption != nullptr, i);
        else if (isVideo)
            videoParser->ParseFragmentData(size, traf, i);
        // The next sample starts where this one ends, whatever the parser read.
        if (size > fileSize - position || !reader->SetBitPosition((position + size) * 8))
            return false;
    }
    // The parsers never go back to an earlier fragment's samples.
    reader->ReleasePages(fragmentStart, reader->BytePosition() - fragmentStart);
    return true;
}

bool CFFAnalyzer::ParseAudioStream(BitReader* reader, uint32_t sampleSize, uint32_t audioFormat, uint32_t trackId,
                                   bool decrypted, uint32_t sampleIndex)
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    const std::vector<uint32_t>& aborted = registry.m_AbortedAudioTrackIds;
    if (std::find(aborted.begin(), aborted.end(), trackId) != aborted.end())
        return false;
    Box* track = registry.TrackBoxById(trackId);
    if (!track) {
        AddError(Error(AACE_SOURCE, 12, SEVERITY_ERROR, NO_OFFSET, "Track ID: %u", trackId));
        return false;
    }
    Box* stsd = SampleDescriptionOf(track);
    Box* entryBox = stsd ? stsd->FirstChildOfType(audioFormat) : nullptr;
    AudioSampleEntryBox* entry = dynamic_cast<AudioSampleEntryBox*>(entryBox);
    if (!entry) {
        Box* enca = stsd ? stsd->FirstChildOfType(ENCA) : nullptr;
        if (!enca) {
            AddError(Error(AACE_SOURCE, 13, SEVERITY_ERROR, track->ByteOffset(),
                           "Track ID: %u: unable to find mp4a/enca box", trackId));
            return false;
        }
        // Encrypted samples that were not decrypted cannot be parsed; the
        // console says so after the track.
        if (!decrypted) {
            m_AudioSamplesNotDecrypted = true;
            return false;
        }
        entryBox = enca;
        entry = dynamic_cast<AudioSampleEntryBox*>(enca);
    }

    std::list<Error> findings;
    bool ran = true;
    // Only the parser of the sample's format is made: this runs once per sample.
    if (audioFormat == AC_3) {
        AC3AudioParser(reader).ParseAC3AudioData(
            int(sampleSize), dynamic_cast<AC3SpecificBox*>(entryBox->FirstChildOfType(DAC3)), trackId, &findings);
    } else if (audioFormat == EC_3) {
        EC3AudioParser(reader).ParseEC3AudioData(
            int(sampleSize), dynamic_cast<EC3SpecificBox*>(entryBox->FirstChildOfType(DEC3)), trackId, &findings);
    } else if (audioFormat == DTSC || audioFormat == DTSE || audioFormat == DTSH || audioFormat == DTSL) {
        DTSAudioParser(reader).ParseDTSAudioData(
            int(sampleSize), dynamic_cast<DTSSpecificBox*>(entryBox->FirstChildOfType(DDTS)), entry, trackId, &findings);
    } else if (audioFormat == MLPA) {
        MLPAudioParser(reader).ParseMLPAudioData(int(sampleSize),
                                                 dynamic_cast<MLPSpecificBox*>(entryBox->FirstChildOfType(DMLP)),
                                                 entry, trackId, &findings, sampleIndex);
    } else if (audioFormat == MP4A) {
        ESDBox* esds = dynamic_cast<ESDBox*>(entryBox->FirstChildOfType(ESDS));
        if (!esds || esds->CarriesAac()) {
            AACAudioParser(reader).ParseAACAudioData(sampleSize, esds, trackId, &findings);
        } else {
            // Another codec in an 'mp4a' entry (ffmpeg writes DTS so): the
            // entry's findings say what is wrong with it, and the track is
            // told once that its stream goes unchecked.
            ran = false;
            std::vector<uint32_t>& told = m_UncheckedAudioTrackIds;
            if (std::find(told.begin(), told.end(), trackId) == told.end()) {
                told.push_back(trackId);
                findings.push_back(Error(ASEB_SOURCE, 9, SEVERITY_WARNING, esds->ByteOffset(),
                                         "Track ID: %u: [mp4a] objectTypeIndication 0x%02X%s is not AAC; its "
                                         "stream is not parsed",
                                         trackId, unsigned(esds->m_ObjectTypeIndication),
                                         ObjectTypeName(esds->m_ObjectTypeIndication).c_str()));
            }
        }
    } else {
        ran = false;
    }
    for (const Error& finding : findings)
        AddError(finding);
    return ran;
}
