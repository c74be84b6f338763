// The top-level boxes whose trees leave memory: a long fragmented file keeps
// of each movie fragment only its record in the registry and what the spool
// holds of it, and reads its bytes again when a later pass needs its tree.

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <memory>

#include "analysis/CFFAnalyzer.h"
#include "boxes/Box.h"
#include "core/BitReader.h"
#include "core/Console.h"
#include "core/FileProperties.h"
#include "core/ParseReplay.h"
#include "core/RunFailure.h"
#include "core/SpoolFile.h"
#include "core/SpoolText.h"
#include "core/Utilities.h"

namespace {

const uint32_t FILE_SOURCE = fourCC('F', 'I', 'L', 'E');
const uint32_t MOOF = fourCC('m', 'o', 'o', 'f');
const uint32_t MOOV = fourCC('m', 'o', 'o', 'v');
const uint32_t MDAT = fourCC('m', 'd', 'a', 't');
const uint32_t FREE = fourCC('f', 'r', 'e', 'e');
const uint32_t EMSG = fourCC('e', 'm', 's', 'g');
const uint32_t SIDX = fourCC('s', 'i', 'd', 'x');
const uint32_t SGPD = fourCC('s', 'g', 'p', 'd');
const uint32_t SBGP = fourCC('s', 'b', 'g', 'p');
const uint32_t SENC = fourCC('s', 'e', 'n', 'c');
const uint32_t TRAF = fourCC('t', 'r', 'a', 'f');

// The boxes a spooled tree may hold below its top: those of a movie
// fragment whose reading files nothing but what a reading again leaves
// alone, and looks up nothing a later part of the file may change but the
// tracks, whose list the reading again sees as it was.
const uint32_t SPOOLABLE_INNER_TYPES[] = {
    fourCC('m', 'f', 'h', 'd'), fourCC('t', 'r', 'a', 'f'), fourCC('t', 'f', 'h', 'd'), fourCC('t', 'f', 'd', 't'),
    fourCC('t', 'r', 'u', 'n'), fourCC('t', 'r', 'i', 'k'), fourCC('s', 'u', 'b', 's'), fourCC('a', 'v', 'c', 'n'),
    SENC,                       fourCC('s', 'a', 'i', 'z'), fourCC('s', 'a', 'i', 'o'), SBGP,
    SGPD,                       fourCC('p', 's', 's', 'h'), FREE,
};

// The pages the system maps around a read that faults, aligned to their size.
const uint64_t FAULT_AROUND = 64 * 1024;

// How many boxes wait for the spool before they go together.
const size_t SPOOL_BATCH = 256;

bool CanSpoolBelow(const Parsable& item)
{
    const Box* box = item.AsBox();
    for (const Parsable* child : item.Children()) {
        if (!child)
            continue;
        const Box* inner = child->AsBox();
        if (!inner) {
            // The entries of a sample group description are items of their own.
            if (!box || box->Type() != SGPD || !child->Children().empty())
                return false;
            continue;
        }
        bool known = inner->IsUnknownType();
        for (uint32_t type : SPOOLABLE_INNER_TYPES)
            known = known || inner->Type() == type;
        if (!known || !CanSpoolBelow(*inner))
            return false;
    }
    return true;
}

// While bytes are read again, the registry holds the brand in force when
// they were first read, which a later file type box may have changed since.
class BrandAsFirstRead {
public:
    explicit BrandAsFirstRead(const BoxSpool::Source& source)
        : m_Registry(FileProperties::GlobalFileProperties()),
          m_MajorBrand(m_Registry.m_MajorBrand),
          m_MinorVersion(m_Registry.m_MinorVersion)
    {
        m_Registry.m_MajorBrand = source.m_MajorBrand;
        m_Registry.m_MinorVersion = source.m_MinorVersion;
    }
    ~BrandAsFirstRead()
    {
        m_Registry.m_MajorBrand = m_MajorBrand;
        m_Registry.m_MinorVersion = m_MinorVersion;
    }
    BrandAsFirstRead(const BrandAsFirstRead&) = delete;
    BrandAsFirstRead& operator=(const BrandAsFirstRead&) = delete;

private:
    FileProperties& m_Registry;
    uint32_t m_MajorBrand;
    uint32_t m_MinorVersion;
};

// The index of `box` in a registry list, searched from the end, where the
// boxes that are spooled were filed last.
template <class List>
size_t IndexFromEnd(const List& list, const Box* box)
{
    for (size_t i = list.size(); i-- > 0;) {
        if (list[i] == box)
            return i;
    }
    return list.size();
}

}  // namespace

size_t& CFFAnalyzer::SpoolAfter()
{
    static size_t after = SPOOL_AFTER;
    return after;
}

void CFFAnalyzer::OpenBoxSpool()
{
    m_BoxSpool = std::make_unique<BoxSpool>(m_DataDirectoryPath);
    FileProperties::GlobalFileProperties().m_MovieFragmentStore = m_BoxSpool.get();
}

std::vector<uint32_t> CFFAnalyzer::SpoolableInnerTypes()
{
    return std::vector<uint32_t>(std::begin(SPOOLABLE_INNER_TYPES), std::end(SPOOLABLE_INNER_TYPES));
}

bool CFFAnalyzer::CanSpool(const Box& box, bool movieBoxRead)
{
    const uint32_t type = box.Type();
    const bool laterMovie = type == MOOV && movieBoxRead;
    // A segment index after the first fragment indexes one of the segments
    // laid end to end; the one before closes the file's header, whose
    // check reads it after the passes.
    const bool laterIndex = type == SIDX && !FileProperties::GlobalFileProperties().m_MovieFragmentBoxes.empty();
    if (type != MOOF && type != MDAT && type != FREE && type != EMSG && !laterMovie && !laterIndex &&
        !box.IsUnknownType())
        return false;
    return !box.StoppedAtMemoryBound() && CanSpoolBelow(box);
}

size_t CFFAnalyzer::TopLevelBoxCount() const
{
    size_t count = 0;
    for (const Parsable* child : m_Children) {
        const SpooledBoxes* spooled = dynamic_cast<const SpooledBoxes*>(child);
        count += spooled ? size_t(spooled->Count()) : 1;
    }
    return count;
}

void CFFAnalyzer::SpoolWaitingBoxes(size_t end)
{
    const size_t from = m_SpoolFrom;
    m_SpoolFrom = NOTHING_TO_SPOOL;
    std::vector<uint64_t> checksums;
    checksums.swap(m_WaitingChecksums);
    if (from == NOTHING_TO_SPOOL || !m_BoxSpool || end <= from || end > m_Children.size())
        return;
    FileProperties& registry = FileProperties::GlobalFileProperties();
    // The boxes leave the list before anything is written: a write that
    // fails (a full disk) ends the run from inside this loop, and each box
    // is then deleted once, by the one that holds it, whether the spool
    // had taken it or not.
    std::vector<std::unique_ptr<Box>> boxes;
    boxes.reserve(end - from);
    for (size_t i = from; i < end; ++i)
        boxes.emplace_back(static_cast<Box*>(m_Children[i]));
    m_Children.erase(m_Children.begin() + ptrdiff_t(from), m_Children.begin() + ptrdiff_t(end));
    // The run before these boxes, when it is the last, takes them on; a
    // fresh one stands where they stood before the first is spooled.
    SpooledBoxes* spooled = from > 0 ? dynamic_cast<SpooledBoxes*>(m_Children[from - 1]) : nullptr;
    if (!spooled) {
        std::unique_ptr<SpooledBoxes> fresh = std::make_unique<SpooledBoxes>(*m_BoxSpool);
        m_Children.insert(m_Children.begin() + ptrdiff_t(from), fresh.get());
        spooled = fresh.release();
    }
    std::string state;
    std::vector<Parsable*> items;
    // The slots of the fragments that go, which follow one another in the
    // registry's list, written together.
    std::vector<BoxSpool::FragmentSlot> records;
    size_t firstRecord = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
        std::unique_ptr<Box> box = std::move(boxes[i]);
        BoxSpool::Header header;
        header.m_Reading = {box->ByteOffset(), box->Size(), box->Type(), checksums[i]};
        header.m_Source =
            m_BoxSpool->SourceFor({box->Reader(), m_SpoolTrackCount, m_SpoolMajorBrand, m_SpoolMinorVersion});
        if (box->Type() == MOOF) {
            const size_t fragment = IndexFromEnd(registry.m_MovieFragmentBoxes, box.get());
            if (fragment < registry.m_MovieFragmentBoxes.size()) {
                if (!records.empty() && firstRecord + records.size() != fragment) {
                    m_BoxSpool->PutRun(firstRecord, records);
                    records.clear();
                }
                if (records.empty())
                    firstRecord = fragment;
                records.push_back({registry.TakeMovieFragmentRecord(fragment), box->Size(), checksums[i]});
                registry.m_MovieFragmentBoxes[fragment] = nullptr;
                m_BoxSpool->NoteFragment(fragment, header.m_Source);
                header.m_Fragment = fragment;
            }
        } else if (box->Type() == MDAT) {
            const size_t data = IndexFromEnd(registry.m_MediaDataBoxes, box.get());
            if (data < registry.m_MediaDataBoxes.size())
                registry.m_MediaDataBoxes[data] = nullptr;
        }
        if (registry.m_LastTopLevelBox == box.get())
            registry.m_LastTopLevelBox = nullptr;
        items.clear();
        box->AppendSubtree(items);
        state.clear();
        WriteRetainedStates(items, state);
        spooled->Append(header, state);
    }
    m_BoxSpool->PutRun(firstRecord, records);
}

void CFFAnalyzer::NoteTopLevelBoxForSpool(bool spoolable, uint64_t checksum, size_t boxes)
{
    if (!m_BoxSpool)
        return;
    const size_t last = m_Children.size() - 1;
    if (!spoolable) {
        SpoolWaitingBoxes(last);
    } else if (m_SpoolFrom == NOTHING_TO_SPOOL) {
        const FileProperties& registry = FileProperties::GlobalFileProperties();
        m_SpoolFrom = last;
        m_SpoolTrackCount = registry.m_TrackBoxes.size();
        m_SpoolMajorBrand = registry.m_MajorBrand;
        m_SpoolMinorVersion = registry.m_MinorVersion;
        m_WaitingChecksums.assign(1, checksum);
        m_WaitingBoxes = boxes;
    } else if (last - m_SpoolFrom >= SPOOL_BATCH || m_WaitingBoxes >= SPOOL_BATCH_BOXES ||
               Parsable::FindingsHeld() >= SPOOL_BATCH_FINDINGS) {
        // The last box stays: the next one may look at it while it is read.
        SpoolWaitingBoxes(last);
        m_SpoolFrom = m_Children.size() - 1;
        m_WaitingChecksums.assign(1, checksum);
        m_WaitingBoxes = boxes;
    } else {
        m_WaitingChecksums.push_back(checksum);
        m_WaitingBoxes += boxes;
    }
}

std::unique_ptr<Box> CFFAnalyzer::ReadBoxAgain(const BoxSpool::Source& source, const BoxSpool::FirstReading& first)
{
    // Read as in the first pass, ahead of the digest: the copies of a
    // fragment's samples wait for the digest, not the reading of its boxes.
    const BitReader::AheadOfDigest ahead;
    BitReader& reader = *source.m_Reader;
    // Bytes other than those first read are an input rewritten or cut short
    // under the run (a read past a cut gives zeros): the maps and findings
    // made from them would be of no file.
    if (BoxSpool::Checksum(reader, first.m_ByteOffset, first.m_Type, first.m_Size) != first.m_Checksum)
        BitReader::InputChangedFailure(reader.FilePath());
    const uint64_t position = reader.BitPosition();
    reader.SetBitPosition(first.m_ByteOffset * 8);
    std::unique_ptr<Box> box;
    {
        ParseReplay replay(source.m_TrackCount);
        const BrandAsFirstRead brand(source);
        box = Box::Create(&reader, nullptr);
        if (box && !box->Parse())
            box.reset();
    }
    reader.SetBitPosition(position);
    if (!box || box->Type() != first.m_Type)
        ReadDifferently(first);
    // Read for a walk of their own, the box's bytes are not kept resident:
    // the walks over a long file's fragments would bring all of it back.
    // A read that faults maps the pages around it as well (64 KB, where
    // they are in the page cache), and they go with it.
    const uint64_t from = first.m_ByteOffset / FAULT_AROUND * FAULT_AROUND;
    const uint64_t to = (box->EndByteOffset() / FAULT_AROUND + 1) * FAULT_AROUND;
    reader.ReleasePages(from, to - from);
    return box;
}

void CFFAnalyzer::ReadDifferently(const BoxSpool::FirstReading& first)
{
    // The same bytes parsed again give another tree: what the analysis
    // would go on with is not what it found.
    Console::PrintError("Internal error: the [%s] box at offset %" PRIu64 " reads differently the second time\n",
                        Box::BoxTypeToString(first.m_Type).c_str(), first.m_ByteOffset);
    throw RunFailure(-1);
}

std::unique_ptr<Box> CFFAnalyzer::ReadSpooledBox(const BoxSpool::Header& header, const std::string& state)
{
    std::unique_ptr<Box> box = ReadBoxAgain(m_BoxSpool->SourceAt(header.m_Source), header.m_Reading);
    std::vector<Parsable*> items;
    box->AppendSubtree(items);
    if (!ReadRetainedStates(items, state))
        ReadDifferently(header.m_Reading);
    return box;
}

void CFFAnalyzer::Pass2Failed(const Box& box)
{
    AddError(Error(FILE_SOURCE, 19, SEVERITY_ERROR, box.ByteOffset(), "Parse pass 2 failed while parsing [%s] box",
                   Box::BoxTypeToString(box.Type()).c_str()));
}

bool CFFAnalyzer::PassSpooledBoxes(SpooledBoxes& spooled, bool runPass2, size_t& passed, size_t total)
{
    BoxSpool& spool = *m_BoxSpool;
    SpoolReader headers(spool.m_Headers, spooled.Headers().m_Begin, spooled.Headers().m_End);
    // What the boxes' first readings found is read once, here.
    SpoolReader states(spool.m_States, spooled.States().m_Begin, spooled.States().m_End, true);
    const SpooledBoxes::Range text{spool.m_TextMap.End(), 0};
    const SpooledBoxes::Range xml{spool.m_XmlMap.End(), 0};
    const SpooledBoxes::Range findings{spool.m_Findings.End(), 0};
    bool ok = true;
    std::string state, spooledFindings;
    Error::SpooledDetails details;
    for (uint64_t n = 0; n < spooled.Count(); ++n) {
        BoxSpool::Header header;
        BoxSpool::ReadHeader(headers, header);
        if (!states.NextRecord(state))
            states.Failure(0);
        const std::unique_ptr<Box> box = ReadSpooledBox(header, state);
        if (runPass2 && ok) {
            const size_t percent = total ? 100 * passed / total : size_t(100);
            Console::Print("Parsing (pass 2): %zu %% complete\r", percent);
            ShowProgress(percent);
            const bool boxPassed = box->ParsePass2();
            // What a fragment's checks read of its samples is not needed again.
            box->Reader()->ReleasePages(box->ByteOffset(), box->EndByteOffset() - box->ByteOffset());
            if (boxPassed) {
                ++passed;
            } else {
                Pass2Failed(*box);
                ok = false;
            }
        }
        MapBox(box.get(), spool.m_TextMap.Stream(), 0);
        box->XmlNode(spool.m_XmlMap.Stream(), 1);
        spooledFindings.clear();
        WriteSpooledFindings(*box, spooledFindings, details);
        spool.m_Findings.AppendRecord(spooledFindings);
    }
    spooled.SetFinished({text.m_Begin, spool.m_TextMap.End()}, {xml.m_Begin, spool.m_XmlMap.End()},
                        {findings.m_Begin, spool.m_Findings.End()});
    return ok;
}

void CFFAnalyzer::FinishSpooledBoxes()
{
    if (!m_BoxSpool)
        return;
    size_t none = 0;
    for (Parsable* child : m_Children) {
        SpooledBoxes* spooled = dynamic_cast<SpooledBoxes*>(child);
        if (spooled && !spooled->Finished())
            PassSpooledBoxes(*spooled, false, none, 0);
    }
    CheckSpool();
}

void CFFAnalyzer::CheckSpool()
{
    if (!m_BoxSpool)
        return;
    BoxSpool& spool = *m_BoxSpool;
    for (SpoolFile* file : {&spool.m_Headers, &spool.m_States, &spool.m_TextMap, &spool.m_XmlMap, &spool.m_Findings})
        file->Flush();
}

FragmentTree CFFAnalyzer::MovieFragmentTree(size_t index)
{
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    if (index >= registry.m_MovieFragmentBoxes.size())
        return FragmentTree();
    if (Box* tree = registry.m_MovieFragmentBoxes[index]) {
        ++m_FragmentTreesTaken;
        return FragmentTree(tree);
    }
    const BoxSpool::Source* source = m_BoxSpool ? m_BoxSpool->SourceOfFragment(index) : nullptr;
    if (!source)
        return FragmentTree();
    ++m_FragmentTreesTaken;
    const BoxSpool::FragmentSlot slot = m_BoxSpool->Slot(index);
    std::unique_ptr<Box> moof =
        ReadBoxAgain(*source, {slot.m_Record.m_ByteOffset, slot.m_Size, MOOF, slot.m_Checksum});
    // The sample walks read the records that the encryption boxes of the
    // first track fragment work out in their pass 2, which saw every track.
    if (Box* traf = moof->FirstChildOfType(TRAF)) {
        ParseReplay replay(registry.m_TrackBoxes.size());
        for (Parsable* child : traf->Children()) {
            const Box* box = BoxOf(child);
            if (box && (box->Type() == SBGP || box->Type() == SENC))
                child->ParsePass2();
        }
    }
    return FragmentTree(std::move(moof));
}
