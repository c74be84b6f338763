#pragma once

// Fragmented files for the tests of the boxes that index movie fragments
// ('mfra', 'tfra', 'mfro', 'sidx'): minimal movie fragments, the random
// access boxes, and a parse that stops before the index box so that what the
// fragment boxes record can be filled in first.
//
//   test::ByteWriter w;
//   test::WriteMovie(w, {test::VideoTrack(1)});
//   const uint64_t moof = test::WriteIndexedFragment(w, {1});
//   const uint64_t mfra = w.Size();
//   test::WriteMfra(w, [&] { test::WriteTfra(w, 1, 1, {0, 0, 0}, {{0, moof, 1, 1, 1}}); });
//   test::IndexParse parse(w.Vector(), mfra);
//   Box* tfra = parse.Index()->FirstChildOfType(fourCC('t', 'f', 'r', 'a'));

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "boxes/Box.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "support/ByteWriter.h"
#include "support/ParsedFile.h"
#include "support/TrackFixture.h"

namespace test {

struct IndexedFragment {
    uint32_t sequenceNumber = 1;
    uint32_t trackId = 1;
    uint32_t sampleCount = 2;
    uint32_t sampleDuration = 1001;
    bool hasFirstSampleFlags = true;
    uint32_t firstSampleFlags = 0x02000000;  // a sync sample that depends on no other
    bool hasRun = true;
};

// A sample flags word of a sample that is not a sync sample.
const uint32_t NON_SYNC_SAMPLE_FLAGS = 0x01010000;

// One 'moof' (mfhd, traf with tfhd, tfdt and trun) and its 'mdat'; returns
// the byte offset of the 'moof'.
inline uint64_t WriteIndexedFragment(ByteWriter& w, const IndexedFragment& f)
{
    const uint64_t moofOffset = w.Size();
    size_t dataOffsetField = 0;
    w.Box("moof", [&] {
        w.FullBox("mfhd", 0, 0, [&] { w.U32(f.sequenceNumber); });
        w.Box("traf", [&] {
            w.FullBox("tfhd", 0, 0x020000, [&] { w.U32(f.trackId); });
            w.FullBox("tfdt", 1, 0, [&] { w.U64(0); });
            if (!f.hasRun)
                return;
            // data offset, sample durations and sizes; first sample flags when asked for
            w.FullBox("trun", 1, 0x000301 | (f.hasFirstSampleFlags ? 0x000004 : 0), [&] {
                w.U32(f.sampleCount);
                dataOffsetField = w.Size();
                w.U32(0);
                if (f.hasFirstSampleFlags)
                    w.U32(f.firstSampleFlags);
                for (uint32_t s = 0; s < f.sampleCount; ++s)
                    w.U32(f.sampleDuration).U32(4);
            });
        });
    });
    if (f.hasRun)
        w.Patch(dataOffsetField, w.Size() - moofOffset + 8, 4);
    w.Box("mdat", [&] { w.Zeros(4 * size_t(f.sampleCount)); });
    return moofOffset;
}

struct RandomAccessEntry {
    uint64_t time;
    uint64_t moofOffset;
    uint32_t trafNumber;
    uint32_t trunNumber;
    uint32_t sampleNumber;
};

// The three length_size fields: each number takes (value + 1) bytes.
struct LengthSizes {
    unsigned traf;
    unsigned trun;
    unsigned sample;
};

// A 'tfra' whose entries are written in the widths its version and length
// sizes give; `declaredEntries` overrides number_of_entry when not negative.
inline void WriteTfra(ByteWriter& w, unsigned version, uint32_t trackId, LengthSizes sizes,
                      const std::vector<RandomAccessEntry>& entries, int64_t declaredEntries = -1)
{
    w.FullBox("tfra", version, 0, [&] {
        w.U32(trackId);
        w.U32((sizes.traf << 4) | (sizes.trun << 2) | sizes.sample);
        w.U32(declaredEntries < 0 ? uint32_t(entries.size()) : uint32_t(declaredEntries));
        for (const RandomAccessEntry& e : entries) {
            if (version == 1)
                w.U64(e.time).U64(e.moofOffset);
            else
                w.U32(e.time).U32(e.moofOffset);
            for (const auto& field : {std::make_pair(e.trafNumber, sizes.traf), std::make_pair(e.trunNumber, sizes.trun),
                                      std::make_pair(e.sampleNumber, sizes.sample)}) {
                for (unsigned b = field.second + 1; b-- > 0;)
                    w.U8((field.first >> (8 * b)) & 0xFF);
            }
        }
    });
}

// An 'mfra' holding what `children` writes and, last, an 'mfro' with the
// size of the 'mfra' (plus `sizeError`).
inline void WriteMfra(ByteWriter& w, const std::function<void()>& children, int64_t sizeError = 0)
{
    const size_t start = w.Size();
    w.Box("mfra", [&] {
        if (children)
            children();
        w.FullBox("mfro", 0, 0, [&] { w.U32(0); });
    });
    w.Patch(w.Size() - 4, uint64_t(int64_t(w.Size() - start) + sizeError), 4);
}

// The 32-bit field `at` bytes into a box, when the box holds it; 0 otherwise.
inline uint32_t FieldOfBox(BitReader& reader, const Box* box, uint64_t at)
{
    if (box->Size() < at + 4 || box->ByteOffset() + at + 4 > reader.BufferSize())
        return 0;
    const uint64_t position = reader.BitPosition();
    reader.SetBitPosition((box->ByteOffset() + at) * 8);
    const uint32_t value = reader.ReadLong();
    reader.SetBitPosition(position);
    return value;
}

// Records on each listed fragment's 'mfhd', 'tfhd' and 'trun' the fields that
// those boxes record when their classes read them ("sequence_number",
// "track_id", "first_sample_flags"), taken from the boxes' bytes (8-byte
// headers): the index checks read them there. A box whose class recorded a
// field itself keeps its own, so this only stands in for boxes that were
// read as plain boxes.
inline void RecordFragmentFields(BitReader& reader)
{
    for (Box* moof : FileProperties::GlobalFileProperties().m_MovieFragmentBoxes) {
        if (Box* mfhd = moof->FirstChildOfType(fourCC('m', 'f', 'h', 'd')))
            RecordIfAbsent(mfhd, "sequence_number", FieldOfBox(reader, mfhd, 12));
        std::vector<Box*> trafs;
        moof->ChildrenOfType(fourCC('t', 'r', 'a', 'f'), trafs);
        for (Box* traf : trafs) {
            if (Box* tfhd = traf->FirstChildOfType(fourCC('t', 'f', 'h', 'd')))
                RecordIfAbsent(tfhd, "track_id", FieldOfBox(reader, tfhd, 12));
            Box* trun = traf->FirstChildOfType(fourCC('t', 'r', 'u', 'n'));
            if (!trun)
                continue;
            const uint32_t flags = FieldOfBox(reader, trun, 8) & 0xFFFFFF;
            if ((flags & 0x000004) && trun->Find("first_sample_flags").Type() == Property::BAD)
                trun->SetProp(
                    Property("first_sample_flags", FieldOfBox(reader, trun, (flags & 0x000001) ? 20 : 16), "0x%x"));
        }
    }
}

// Parses the bytes before `indexAt` as a file (pass 1 only), records what the
// fragment boxes record, lets the test change the registry, then parses the
// top-level box at `indexAt` on its own, as the file's loop would next.
class IndexParse {
public:
    IndexParse(const std::vector<uint8_t>& bytes, uint64_t indexAt,
               const std::function<void(FileProperties&)>& adjust = {})
        : m_Bytes(bytes),
          m_Reader(m_Bytes.data(), m_Bytes.size()),
          m_Before(std::vector<uint8_t>(bytes.begin(), bytes.begin() + indexAt), FILE_KIND_UVU, false)
    {
        RecordFragmentFields(m_Before.Reader());
        if (adjust)
            adjust(FileProperties::GlobalFileProperties());
        m_Reader.SetBitPosition(indexAt * 8);
        m_Index = Box::Create(&m_Reader, nullptr);
        m_Parsed = m_Index && m_Index->Parse();
        m_End = m_Reader.BytePosition();
    }

    bool Parsed() const { return m_Parsed; }
    Box* Index() const { return m_Index.get(); }
    // Where the index box's parse left the reader.
    uint64_t End() const { return m_End; }
    ParsedFile& Before() { return m_Before; }

private:
    std::vector<uint8_t> m_Bytes;
    BitReader m_Reader;
    ParsedFile m_Before;
    std::unique_ptr<Box> m_Index;
    bool m_Parsed = false;
    uint64_t m_End = 0;
};

// The byte offset of the first top-level box of that type in a file built in
// memory; the size of the data when there is none.
inline uint64_t TopLevelOffset(const std::vector<uint8_t>& bytes, const char* type)
{
    uint64_t at = 0;
    while (at + 8 <= bytes.size()) {
        const uint64_t size = (uint64_t(bytes[at]) << 24) | (uint64_t(bytes[at + 1]) << 16) |
                              (uint64_t(bytes[at + 2]) << 8) | bytes[at + 3];
        if (std::string(bytes.begin() + at + 4, bytes.begin() + at + 8) == type)
            return at;
        if (size < 8)
            break;
        at += size;
    }
    return bytes.size();
}

}  // namespace test
