#include "analysis/SpooledBoxes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <type_traits>

#include "boxes/Box.h"
#include "core/BitReader.h"
#include "core/RegularFile.h"
#include "core/SpoolText.h"
#include "core/Utilities.h"

namespace {

// Slots read in one go from the spool of fragment records.
const size_t RECORD_BLOCK = 4096;

const uint32_t MOOF = fourCC('m', 'o', 'o', 'f');
const uint32_t EMSG = fourCC('e', 'm', 's', 'g');
const uint32_t SIDX = fourCC('s', 'i', 'd', 'x');
// The head of a box whose payload its parse does not read: its size, type,
// 64-bit size and user type lie in it, whatever the box holds after.
const uint64_t BOX_HEAD_BYTES = 32;

// The items of a spooled box in the listing walk: what the console listing
// asks of an item is whether it is a box, its type and its findings.
class BoxStandIn : public Box {
public:
    BoxStandIn() : Box(nullptr, "spooled", nullptr) {}
    void Load(uint32_t type, std::vector<Error>& findings)
    {
        m_Type = type;
        m_Errors.swap(findings);
    }
};

class ItemStandIn : public Parsable {
public:
    ItemStandIn() : Parsable(nullptr, "spooled", nullptr) {}
    bool Parse() override { return true; }
    void Load(std::vector<Error>& findings) { m_Errors.swap(findings); }
};

}  // namespace

BoxSpool::BoxSpool(const std::string& directory)
    : m_Headers(directory, directory + "/(spool of the box tree)"),
      m_States(directory, m_Headers.Name()),
      m_TextMap(directory, m_Headers.Name()),
      m_XmlMap(directory, m_Headers.Name()),
      m_Findings(directory, m_Headers.Name()),
      m_Records(directory, m_Headers.Name())
{
}

uint64_t BoxSpool::Checksum(const BitReader& reader, uint64_t offset, uint32_t type, uint64_t size)
{
    // A fragment's parse reads every byte of it, as an event message's and
    // a segment index's read their fields; the rest are read for their heads
    // only: media data and free space may run to gigabytes.
    const bool whole = type == MOOF || type == EMSG || type == SIDX;
    return reader.Checksum(offset, whole ? std::max(size, BOX_HEAD_BYTES) : BOX_HEAD_BYTES);
}

static_assert(std::is_trivially_copyable<BoxSpool::FragmentSlot>::value, "slots are written as their bytes");

void BoxSpool::PutRun(size_t first, const std::vector<FragmentSlot>& slots)
{
    if (slots.empty())
        return;
    const size_t bytes = slots.size() * sizeof(FragmentSlot);
    if (!m_Records.WriteAt(slots.data(), bytes, uint64_t(first) * sizeof(FragmentSlot)))
        SpoolWriteFailure(m_Records.Name(), errno);
    // What the block held of these fragments is out of date.
    if (first < m_BlockFirst + m_Block.size() && m_BlockFirst < first + slots.size())
        m_Block.clear();
}

const BoxSpool::FragmentSlot& BoxSpool::Slot(size_t i)
{
    if (i < m_BlockFirst || i >= m_BlockFirst + m_Block.size()) {
        // A block of slots around i, from where its block starts.
        m_BlockFirst = i - i % RECORD_BLOCK;
        m_Block.resize(RECORD_BLOCK);
        const size_t bytes = RECORD_BLOCK * sizeof(FragmentSlot);
        errno = 0;
        const size_t got =
            ReadAt(m_Records.Descriptor(), m_Block.data(), bytes, uint64_t(m_BlockFirst) * sizeof(FragmentSlot));
        const int error = errno;
        m_Block.resize(got / sizeof(FragmentSlot));
        // Only the fragments in the spool are asked for, and their slots
        // were written: the file ends after the last one.
        if (i >= m_BlockFirst + m_Block.size()) {
            m_Block.clear();
            SpoolReadFailure(m_Records.Name(), error);
        }
    }
    return m_Block[i - m_BlockFirst];
}

void BoxSpool::WriteHeader(const Header& header)
{
    // Its place, size and fragment as numbers of the spool, most of a byte
    // or a few (a fragment's index one past it, 0 for none); its checksum and
    // type as their bytes.
    char bytes[3 * SpoolText::MAX_NUMBER_BYTES + 8 + 4 + SpoolText::MAX_NUMBER_BYTES];
    size_t n = SpoolText::EncodeNumber(header.m_Reading.m_ByteOffset, bytes);
    n += SpoolText::EncodeNumber(header.m_Reading.m_Size, bytes + n);
    n += SpoolText::EncodeNumber(header.m_Fragment + 1, bytes + n);
    std::memcpy(bytes + n, &header.m_Reading.m_Checksum, 8);
    std::memcpy(bytes + n + 8, &header.m_Reading.m_Type, 4);
    n += 12;
    n += SpoolText::EncodeNumber(header.m_Source, bytes + n);
    std::fwrite(bytes, 1, n, m_Headers.Stream());
}

void BoxSpool::ReadHeader(SpoolReader& reader, Header& header)
{
    header.m_Reading.m_ByteOffset = reader.NextNumber();
    header.m_Reading.m_Size = reader.NextNumber();
    header.m_Fragment = reader.NextNumber() - 1;
    reader.Next(&header.m_Reading.m_Checksum, 8);
    reader.Next(&header.m_Reading.m_Type, 4);
    const uint64_t source = reader.NextNumber();
    header.m_Source = uint32_t(source);
}

uint32_t BoxSpool::SourceFor(const Source& read)
{
    const Source* last = m_Sources.empty() ? nullptr : &m_Sources.back();
    if (!last || last->m_Reader != read.m_Reader || last->m_TrackCount != read.m_TrackCount ||
        last->m_MajorBrand != read.m_MajorBrand || last->m_MinorVersion != read.m_MinorVersion)
        m_Sources.push_back(read);
    return uint32_t(m_Sources.size() - 1);
}

void BoxSpool::NoteFragment(uint64_t fragment, uint32_t source)
{
    if (m_FragmentSources.empty() || m_FragmentSources.back().second != source)
        m_FragmentSources.emplace_back(fragment, source);
}

const BoxSpool::Source* BoxSpool::SourceOfFragment(uint64_t fragment) const
{
    // Fragments are spooled in the order of the registry's list.
    const auto after = std::upper_bound(m_FragmentSources.begin(), m_FragmentSources.end(), fragment,
                                        [](uint64_t f, const auto& entry) { return f < entry.first; });
    if (after == m_FragmentSources.begin())
        return nullptr;
    return &m_Sources[std::prev(after)->second];
}

SpooledBoxes::SpooledBoxes(BoxSpool& spool) : Parsable(nullptr, "spooled", nullptr), m_Spool(spool)
{
    m_Headers.m_Begin = m_Headers.m_End = spool.m_Headers.End();
    m_States.m_Begin = m_States.m_End = spool.m_States.End();
}

void SpooledBoxes::Append(const BoxSpool::Header& header, const std::string& state)
{
    m_Spool.WriteHeader(header);
    m_Spool.m_States.AppendRecord(state);
    m_Headers.m_End = m_Spool.m_Headers.End();
    m_States.m_End = m_Spool.m_States.End();
    ++m_Count;
    m_LastType = header.m_Reading.m_Type;
    m_LastByteOffset = header.m_Reading.m_ByteOffset;
}

void SpooledBoxes::SetFinished(const Range& text, const Range& xml, const Range& findings)
{
    m_TextMap = text;
    m_XmlMap = xml;
    m_Findings = findings;
    m_Finished = true;
}

void SpooledBoxes::XmlNode(FILE* file, int /*depth*/)
{
    // A write that fails leaves its mark on the stream, which the map's
    // owner checks when it closes the map. What is copied is not read
    // again: the spool gives it back as the map takes it.
    SpoolReader(m_Spool.m_XmlMap, m_XmlMap.m_Begin, m_XmlMap.m_End, true).CopyTo(file);
}

bool SpooledBoxes::WriteTextMap(FILE* file)
{
    return SpoolReader(m_Spool.m_TextMap, m_TextMap.m_Begin, m_TextMap.m_End, true).CopyTo(file);
}

void SpooledBoxes::VisitPreOrder(const std::function<void(Parsable&)>& visit)
{
    BoxStandIn box;
    ItemStandIn item;
    SpoolReader reader(m_Spool.m_Findings, m_Findings.m_Begin, m_Findings.m_End);
    std::string record;
    std::vector<Error> findings;
    std::vector<Error> each;
    Error::SpooledDetails details;
    while (reader.NextRecord(record)) {
        SpoolText in(record);
        uint64_t items = 0;
        if (!in.ReadNumber(items))
            reader.Failure(0);
        for (uint64_t i = 0; i < items;) {
            uint64_t run = 0, isBox = 0, type = 0;
            findings.clear();
            if (!in.ReadNumber(run) || run == 0 || run > items - i || !in.ReadNumber(isBox) || !in.ReadNumber(type) ||
                !Error::ReadAll(in, findings, &details))
                reader.Failure(0);
            for (uint64_t k = 0; k < run; ++k) {
                each = findings;
                if (isBox) {
                    box.Load(uint32_t(type), each);
                    visit(box);
                } else {
                    item.Load(each);
                    visit(item);
                }
            }
            i += run;
        }
    }
}

namespace {

// Appends the records of a tree's items, each a run of the same record:
// its length, then the record.
class Runs {
public:
    explicit Runs(std::string& out) : m_Out(out) {}
    ~Runs() { Close(); }
    Runs(const Runs&) = delete;
    Runs& operator=(const Runs&) = delete;

    // The record of the next item, to fill; Next() takes it.
    std::string& Record()
    {
        m_Record.clear();
        return m_Record;
    }
    void Next()
    {
        if (m_Run > 0 && m_Record == m_Last) {
            ++m_Run;
            return;
        }
        Close();
        m_Last.swap(m_Record);
        m_Run = 1;
    }

private:
    void Close()
    {
        if (m_Run == 0)
            return;
        SpoolText::AppendNumber(m_Out, m_Run);
        m_Out += m_Last;
        m_Run = 0;
    }

    std::string& m_Out;
    std::string m_Record;
    std::string m_Last;
    uint64_t m_Run = 0;
};

}  // namespace

void WriteSpooledFindings(Parsable& box, std::string& out, Error::SpooledDetails& details)
{
    std::string items;
    uint64_t count = 0;
    {
        Runs runs(items);
        box.VisitPreOrder([&](Parsable& item) {
            const Box* asBox = item.AsBox();
            std::string& record = runs.Record();
            SpoolText::AppendNumber(record, asBox ? 1 : 0);
            SpoolText::AppendNumber(record, asBox ? asBox->Type() : 0);
            item.WriteFindings(record, &details);
            runs.Next();
            ++count;
        });
    }
    SpoolText::AppendNumber(out, count);
    out += items;
}

void WriteRetainedStates(const std::vector<Parsable*>& items, std::string& out)
{
    SpoolText::AppendNumber(out, items.size());
    Runs runs(out);
    for (const Parsable* item : items) {
        item->WriteRetainedState(runs.Record());
        runs.Next();
    }
}

bool ReadRetainedStates(const std::vector<Parsable*>& items, const std::string& text)
{
    SpoolText in(text);
    uint64_t count = 0;
    if (!in.ReadNumber(count) || count != items.size())
        return false;
    for (size_t i = 0; i < items.size();) {
        uint64_t run = 0;
        if (!in.ReadNumber(run) || run == 0 || run > items.size() - i)
            return false;
        // Each item of the run reads the one state: all of it, and no more.
        const SpoolText state = in;
        for (uint64_t k = 0; k < run; ++k) {
            SpoolText again = state;
            if (!items[i + k]->ReadRetainedState(again) || (k > 0 && again.Left() != in.Left()))
                return false;
            if (k == 0)
                in = again;
        }
        i += run;
    }
    return true;
}

TopLevelWalk::TopLevelWalk(const std::vector<Parsable*>& children) : m_Children(children)
{
    Settle();
}

void TopLevelWalk::Next()
{
    if (AtEnd())
        return;
    if (m_Reader)
        ++m_InSpan;
    else
        ++m_Child;
    Settle();
}

void TopLevelWalk::Settle()
{
    for (; m_Child < m_Children.size(); ++m_Child) {
        Parsable* child = m_Children[m_Child];
        if (SpooledBoxes* spooled = dynamic_cast<SpooledBoxes*>(child)) {
            if (!m_Reader) {
                m_Reader.reset(new SpoolReader(spooled->Spool().m_Headers, spooled->Headers().m_Begin,
                                               spooled->Headers().m_End));
                m_InSpan = 0;
            }
            if (m_InSpan < spooled->Count()) {
                BoxSpool::Header header;
                BoxSpool::ReadHeader(*m_Reader, header);
                m_Type = header.m_Reading.m_Type;
                m_ByteOffset = header.m_Reading.m_ByteOffset;
                m_Tree = nullptr;
                return;
            }
            m_Reader.reset();
            continue;
        }
        if (Box* box = BoxOf(child)) {
            m_Type = box->Type();
            m_ByteOffset = box->ByteOffset();
            m_Tree = box;
            return;
        }
    }
}
