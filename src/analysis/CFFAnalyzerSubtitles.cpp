// Subtitle tracks (-u): every sample of every subtitle track written out as
// its timed-text document and images (up to the room for them), the sizes
// and the fragment layout checked, and each document verified with one
// render model for the track.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/CFFAnalyzer.h"
#include "boxes/Box.h"
#include "boxes/MediaHeaderBox.h"
#include "boxes/SubSampleInformationBox.h"
#include "boxes/TrackBox.h"
#include "boxes/TrackFragmentHeaderBox.h"
#include "boxes/TrackFragmentRunBox.h"
#include "boxes/TrackHeaderBox.h"
#include "core/BitReader.h"
#include "core/ConfigOptions.h"
#include "core/CopyRoom.h"
#include "core/Console.h"
#include "core/DiskRoom.h"
#include "core/FileProperties.h"
#include "core/OutputDirectory.h"
#include "core/OutputFile.h"
#include "core/RunFailure.h"
#include "core/Utilities.h"
#include "sampledesc/SubtitleSampleEntryBox.h"
#include "subtitles/SampleFile.h"
#include "subtitles/SubtitleError.h"
#include "subtitles/SubtitleHandler.h"
#include "subtitles/TimingModel.h"
#include "xml/SchemaGrammars.h"
#include "xml/XmlAnalyzer.h"

namespace {

const uint32_t SUBT_SOURCE = fourCC('S', 'U', 'B', 'T');
const uint32_t DMUX_SOURCE = fourCC('D', 'M', 'U', 'X');
const uint32_t SUBT_HANDLER = fourCC('s', 'u', 'b', 't');
const uint32_t TKHD = fourCC('t', 'k', 'h', 'd');
const uint32_t TRAF = fourCC('t', 'r', 'a', 'f');
const uint32_t TFHD = fourCC('t', 'f', 'h', 'd');
const uint32_t TRUN = fourCC('t', 'r', 'u', 'n');
const uint32_t SUBS = fourCC('s', 'u', 'b', 's');
const uint32_t MAX_SUBTITLE_TRACKS = 255;
const uint64_t MAX_SAMPLE_SIZE = 512000;
const uint64_t MAX_IMAGE_SIZE = 102400;

// The room on disk of the subtitle samples written in the run:
// SUBTITLE_COPY_ROOM and the size of each input whose samples are handled.
CopyRoom g_SubtitleCopies(CFFAnalyzer::SUBTITLE_COPY_ROOM);

// Text unless the required metadata says otherwise; the MPD mode tells an
// image track by its codecs when there is no metadata.
bool IsTextTrack(uint32_t trackId)
{
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    const auto format = registry.m_MetadataSubtitleFormats.find(trackId);
    if (format != registry.m_MetadataSubtitleFormats.end())
        return format->second == "Text";
    if (ConfigOptions::GlobalConfigOptions().m_AnalyzeMPDFileSet && registry.m_ContentCodecs.size() == 1 &&
        registry.m_ContentCodecs[0] == "cffi")
        return false;
    return true;
}

}  // namespace

void CFFAnalyzer::ValidateSubtitles()
{
    std::vector<Box*> tracks;
    FileProperties::GlobalFileProperties().GetTracksByType(SUBT_HANDLER, tracks);
    if (!tracks.empty() && m_BitReader)
        g_SubtitleCopies.AddInput(m_BitReader->BufferSize());
    for (Box* box : tracks) {
        TrackBox* track = dynamic_cast<TrackBox*>(box);
        if (!track)
            continue;
        ValidateSubtitleTrack(track);
        if (SubtitleSampleEntryBox* entry =
                dynamic_cast<SubtitleSampleEntryBox*>(track->FirstBoxInPath("mdia.minf.stbl.stsd.stpp")))
            entry->ValidateNamespaceAndSchemaLocation();
    }
    if (tracks.size() > MAX_SUBTITLE_TRACKS)
        AddError(Error(SUBT_SOURCE, 50, SEVERITY_ERROR, NO_OFFSET, "Found %u subtitle tracks", unsigned(tracks.size())));
}

bool CFFAnalyzer::ValidateSubtitleTrack(TrackBox* track)
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    const std::string directory = m_DataDirectoryPath + "/subtitles";
    OutputFile::CreateDirectory(directory);
    const TrackHeaderBox* tkhd = dynamic_cast<const TrackHeaderBox*>(track->FirstChildOfType(TKHD));
    if (!tkhd)
        return false;
    const uint32_t trackId = tkhd->m_TrackId;
    const bool isText = IsTextTrack(trackId);

    const MediaHeaderBox* mdhd = dynamic_cast<const MediaHeaderBox*>(track->FirstBoxInPath("mdia.mdhd"));
    if (mdhd && mdhd->m_Timescale != 0) {
        const double seconds = double(mdhd->m_Duration) / double(mdhd->m_Timescale);
        if (seconds > registry.m_LongestAVDuration) {
            AddError(Error(SUBT_SOURCE, 51, SEVERITY_ERROR, 0,
                           "Subtitle track %u is %4.2lf seconds, longest AV track is %4.2lf seconds", trackId, seconds,
                           registry.m_LongestAVDuration));
        }
    }

    Console::Print("Extracting subtitles from track %u\n", trackId);
    Console::Flush();
    std::vector<size_t> fragments;
    registry.MovieFragmentsForTrackID(trackId, fragments);
    // The track's documents share their schemas' grammars, loaded by the first.
    SchemaGrammars grammars;
    XmlAnalyzer xml(m_BitReader, m_Options->SchemaDirectory().c_str());
    xml.ShareGrammars(&grammars);
    // The documents verified are the samples written into the data directory.
    xml.ReadWrittenDocuments(true);
    // The model's own findings (the fonts it loads) are counted like every
    // other finding of the track.
    std::vector<Error> modelFindings;
    TimingModel model(*m_Options, modelFindings);
    for (const Error& error : modelFindings)
        AddError(error);
    modelFindings.clear();
    if (fragments.empty())
        AddError(Error(SUBT_SOURCE, 54, SEVERITY_ERROR, 0, "No fragments/documents found."));

    // Documents handed to the checks, and those of them read no further
    // than a bound.
    uint64_t documentsParsed = 0;
    uint64_t documentsStopped = 0;
    bool complete = true;
    const uint64_t fileSize = m_BitReader ? m_BitReader->BufferSize() : 0;
    for (size_t f = 0; f < fragments.size() && complete; ++f) {
        const FragmentTree tree = MovieFragmentTree(fragments[f]);
        Box* moof = tree.Moof();
        model.m_IsLastDocument = f + 1 == fragments.size();
        Box* traf = moof ? moof->FirstChildOfType(TRAF) : nullptr;
        const TrackFragmentHeaderBox* tfhd =
            traf ? dynamic_cast<const TrackFragmentHeaderBox*>(traf->FirstChildOfType(TFHD)) : nullptr;
        const TrackFragmentRunBox* trun =
            traf ? dynamic_cast<const TrackFragmentRunBox*>(traf->FirstChildOfType(TRUN)) : nullptr;
        const SubSampleInformationBox* subs =
            traf ? dynamic_cast<const SubSampleInformationBox*>(traf->FirstChildOfType(SUBS)) : nullptr;
        if (!traf || !tfhd || !trun) {
            AddError(Error(SUBT_SOURCE, 1, SEVERITY_ERROR, 0, "Subtitle track ID: %u. Missing boxes: %s%s%s\n", trackId,
                           traf ? "" : "[traf]", tfhd ? "" : "[tfhd]", trun ? "" : "[trun]"));
            complete = false;
            break;
        }
        uint64_t position = (tfhd->Flags() & TrackFragmentHeaderBox::BASE_DATA_OFFSET_PRESENT)
                                ? tfhd->m_BaseDataOffset
                                : moof->ByteOffset();
        if (trun->Flags() & TrackFragmentRunBox::DATA_OFFSET_PRESENT)
            position += uint64_t(int64_t(trun->m_DataOffset));
        const uint32_t defaultSize = (tfhd->Flags() & TrackFragmentHeaderBox::DEFAULT_SAMPLE_SIZE_PRESENT)
                                         ? tfhd->m_DefaultSampleSize
                                         : 0;
        if (trun->m_SampleCount != 1)
            AddError(Error(SUBT_SOURCE, 48, SEVERITY_ERROR, position, "Expected 1 sample, found %u", trun->m_SampleCount));

        // Samples hold their bytes: a count the run's records or the file
        // cannot back ends the walk at the first sample that lies outside.
        for (uint32_t k = 1; k <= trun->m_SampleCount; ++k) {
            const bool sized = (trun->Flags() & TrackFragmentRunBox::SAMPLE_SIZE_PRESENT) != 0;
            if (sized && k > trun->RecordCount())
                break;
            const uint32_t sampleSize = trun->SampleSize(k - 1, defaultSize);
            const bool timed = (trun->Flags() & TrackFragmentRunBox::SAMPLE_DURATION_PRESENT) != 0;
            model.m_DocumentDuration = timed && k <= trun->RecordCount() ? trun->Sample(k - 1).m_SampleDuration : 0;
            // An empty sample holds no document; one says so, a count of
            // billions of them must not make billions of files.
            if (sampleSize == 0 && k > 1)
                break;
            const uint64_t sampleStart = position;
            position += sampleSize;
            if (sampleStart > fileSize || sampleSize > fileSize - sampleStart) {
                AddError(Error(DMUX_SOURCE, 7, SEVERITY_ERROR, tfhd->ByteOffset(),
                               "Track ID: %u, sample %u: %u bytes at offset %llu lie past the end of the file (%llu "
                               "bytes)",
                               trackId, k, sampleSize, static_cast<unsigned long long>(sampleStart),
                               static_cast<unsigned long long>(fileSize)));
                break;
            }
            m_BitReader->SetBitPosition(sampleStart * 8);

            std::vector<uint64_t> lengths(1, sampleSize);
            if (subs) {
                const SubSampleEntry* entry = subs->SampleInfoForSample(k);
                if (!entry) {
                    AddError(Error(SUBT_SOURCE, 2, SEVERITY_ERROR, subs->ByteOffset(),
                                   "Subsample information not found for track %u sample %u (1-based).", trackId, k));
                    continue;
                }
                if (entry->m_SubsampleCount == 1)
                    AddError(Error(SUBT_SOURCE, 3, SEVERITY_ERROR, subs->ByteOffset(), nullptr));
                if (entry->m_SubsampleCount >= 2) {
                    lengths.clear();
                    uint64_t total = 0;
                    for (uint16_t j = 0; j < entry->m_SubsampleCount; ++j) {
                        lengths.push_back(entry->m_Subsamples[j].m_SubsampleSize);
                        total += entry->m_Subsamples[j].m_SubsampleSize;
                    }
                    // Subsamples that claim more than the sample holds are
                    // cut where the sample ends: no file takes bytes of the
                    // next sample or past the end of the file.
                    if (total > sampleSize) {
                        AddError(Error(SUBT_SOURCE, 2, SEVERITY_ERROR, subs->ByteOffset(),
                                       "track %u sample %u: subsamples hold %llu bytes, the sample %u", trackId, k,
                                       static_cast<unsigned long long>(total), sampleSize));
                        uint64_t left = sampleSize;
                        for (uint64_t& length : lengths) {
                            length = std::min(length, left);
                            left -= length;
                        }
                    }
                }
            }

            // The sample's files, the document and then its images, end to
            // end from its start: verified where they lie in the input, and
            // written out while the room for the copies of the file holds
            // them all.
            const uint8_t* bytes = m_BitReader->GetBuffer(sampleStart, sampleSize);
            if (!bytes)
                break;
            SampleFile document;
            std::vector<SampleFile> images(lengths.size() - 1);
            uint64_t room = 0;
            uint64_t at = 0;
            for (size_t j = 0; j < lengths.size(); ++j) {
                char name[128];
                std::snprintf(name, sizeof name, "/track%u-frag%u-sample%u-subs%u.%s", trackId, unsigned(f), k,
                              unsigned(j), j == 0 ? "ttml" : "png");
                SampleFile& file = j == 0 ? document : images[j - 1];
                file.m_Path = directory + name;
                file.m_Bytes = bytes + at;
                file.m_Size = lengths[j];
                at += lengths[j];
                // An empty file takes no block but a name and an inode: one
                // block, so that files of nothing are bounded too.
                room += CopyRoom::InBlocks(lengths[j]);
            }
            // The samples are taken from the run's room on disk as well.
            DiskRoom& run = DiskRoom::Run();
            if (!m_SubtitleCopiesStopped && room > g_SubtitleCopies.Left()) {
                m_SubtitleCopiesStopped = true;
                AddError(Error(SUBT_SOURCE, 105, SEVERITY_INFO, sampleStart,
                               "%s and the samples after it are verified but not written: the samples written take "
                               "%llu bytes of disk, of the %llu that the subtitle samples of this run may take",
                               document.m_Path.c_str(), static_cast<unsigned long long>(g_SubtitleCopies.Taken()),
                               static_cast<unsigned long long>(g_SubtitleCopies.Allowed())));
            } else if (!m_SubtitleCopiesStopped && room > run.Left()) {
                m_SubtitleCopiesStopped = true;
                AddError(Error(SUBT_SOURCE, 105, SEVERITY_INFO, sampleStart,
                               "%s and the samples after it are verified but not written: the subtitle samples "
                               "written, the box maps and the findings listed of this run take %llu bytes of disk, of "
                               "the %llu they may take together",
                               document.m_Path.c_str(), static_cast<unsigned long long>(run.Taken()),
                               static_cast<unsigned long long>(run.Room())));
            }
            const bool written = !m_SubtitleCopiesStopped;
            if (written) {
                g_SubtitleCopies.Take(room);
                run.Take(room);
            }
            m_BitReader->SetBitPosition(sampleStart * 8);
            for (size_t j = 0; j < lengths.size(); ++j) {
                const SampleFile& file = j == 0 ? document : images[j - 1];
                if (written) {
                    OutputFile extracted;
                    extracted.Create(file.m_Path);
                    m_BitReader->WriteToFile(extracted, file.m_Size);
                    // Bytes read from an input cut short under the copy are
                    // zeros, not the sample's: such a file is not kept.
                    m_BitReader->CheckInput();
                    extracted.FinishCopy();
                }
                if (j == 0) {
                    if (file.m_Size > MAX_DOCUMENT_SIZE)
                        AddError(DocumentTooLarge(file.m_Path, file.m_Size));
                    if (sampleSize > MAX_SAMPLE_SIZE)
                        AddError(Error(SUBT_SOURCE, 44, SEVERITY_ERROR, 0, "Fragment beginning with file: %s is %d bytes",
                                       file.m_Path.c_str(), int(sampleSize)));
                } else if (file.m_Size > MAX_IMAGE_SIZE) {
                    AddError(Error(SUBT_SOURCE, 43, SEVERITY_ERROR, 0, "File: %s is %d bytes", file.m_Path.c_str(),
                                   int(file.m_Size)));
                }
            }

            // A document above the size limit has its finding and is not parsed.
            if (m_Options->m_AnalyzeSubtitles && document.m_Size <= MAX_DOCUMENT_SIZE) {
                Console::Print("Analyzing subtitle file %s\n", PrintableName(document.m_Path).c_str());
                // A file took a write for each of a track's documents.
                if (!Console::IsFile())
                    Console::Flush();
                xml.ValidateSubtitleSample(document, track, images, model, isText);
                ++documentsParsed;
                documentsStopped += xml.StoppedAtBound();
                AddXmlFindings(xml);
                for (const Error& error : modelFindings)
                    AddError(error);
                modelFindings.clear();
            }
        }
    }
    // A track none of whose documents was read past a bound leaves the
    // file as a track whose documents were read would: its video details
    // read, which its first document would have read, and no namespace of
    // its sample entry held against declarations never seen.
    if (documentsStopped != 0 && documentsStopped == documentsParsed) {
        registry.m_SubtitleNamespacesUnknown.insert(trackId);
        std::vector<Error> details;
        SubtitleHandler::ReadTrackFileDetails(details);
        for (const Error& error : details)
            AddError(error);
    }
    return complete;
}
