#pragma once

// Writes MPEG-4 descriptors and AAC configurations with the ByteWriter, and
// parses them the way the 'esds' and 'm4ds' boxes do, for the descriptor tests:
//
//   test::ByteWriter w;
//   test::WriteEsds(w, [&] { test::AacConfig(w, 2, 3, 2); });
//   test::ParsedDescriptorBox esds(w, "mp4a", 2);
//   EXPECT_EQ(esds.Findings(), std::vector<std::string>());
//
// Findings read "source.id@offset:detail" with the offset counted from the
// first byte of the box (or of the standalone descriptor), "-" for none.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "boxes/Box.h"
#include "core/BitReader.h"
#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "core/Property.h"
#include "sampledesc/AudioSampleEntryBox.h"
#include "sampledesc/BaseDescriptor.h"
#include "support/BoxFindings.h"
#include "support/ByteWriter.h"

namespace test {

// One descriptor: its tag, the size of the body as an expandable size of
// `sizeBytes` bytes (the usual 1, or 4 as many muxers write it), then the
// body. `sizeAdjust` is added to the true size to plant a wrong one.
inline ByteWriter& Descriptor(ByteWriter& w, uint8_t tag, const std::function<void()>& body, unsigned sizeBytes = 1,
                              int64_t sizeAdjust = 0)
{
    w.U8(tag);
    const size_t sizeAt = w.Size();
    w.Zeros(sizeBytes);
    const size_t start = w.Size();
    if (body)
        body();
    w.Align();
    const uint64_t size = uint64_t(int64_t(w.Size() - start) + sizeAdjust);
    for (unsigned i = 0; i < sizeBytes; ++i) {
        uint8_t byte = uint8_t((size >> (7 * (sizeBytes - 1 - i))) & 0x7F);
        if (i + 1 < sizeBytes)
            byte |= 0x80;
        w.Patch(sizeAt + i, byte, 1);
    }
    return w;
}

// The ES descriptor fields: ES_ID, then the three flags and the priority.
inline ByteWriter& EsFields(ByteWriter& w, uint16_t esId = 0, unsigned dependence = 0, unsigned url = 0,
                            unsigned ocr = 0, unsigned priority = 0)
{
    return w.U16(esId).Bits(dependence, 1).Bits(url, 1).Bits(ocr, 1).Bits(priority, 5);
}

// The decoder configuration fields of MPEG-4 audio.
inline ByteWriter& DecoderConfigFields(ByteWriter& w, uint8_t objectType = 0x40, unsigned streamType = 5,
                                       unsigned upStream = 0, unsigned reserved = 1)
{
    return w.U8(objectType).Bits(streamType, 6).Bits(upStream, 1).Bits(reserved, 1).U24(6144).U32(128000).U32(128000);
}

// An AudioSpecificConfig without SBR: object type, frequency index and
// channel configuration, then the GASpecificConfig flags (all 0), padded.
inline ByteWriter& AacConfig(ByteWriter& w, unsigned objectType, unsigned frequencyIndex, unsigned channels)
{
    return w.Bits(objectType, 5).Bits(frequencyIndex, 4).Bits(channels, 4).Bits(0, 3).Align();
}

// A program_config_element; by default the one 5.1 layout a CFF track may
// use. The element counts are the sizes of the lists; a mixdown number below
// 0 leaves its "present" bit 0.
struct ProgramConfigFields {
    unsigned elementInstanceTag = 0;
    unsigned objectType = 1;
    unsigned frequencyIndex = 3;
    struct Element {
        unsigned flag;  // is_cpe, or cc_element_is_ind_sw; unused where there is none
        unsigned tag;
    };
    std::vector<Element> front = {{0, 0}, {1, 0}};
    std::vector<Element> side;
    std::vector<Element> back = {{1, 1}};
    std::vector<Element> lfe = {{0, 0}};
    std::vector<Element> assoc;
    std::vector<Element> cc;
    int monoMixdown = -1;
    int stereoMixdown = -1;
    int matrixMixdown = -1;  // matrix_mixdown_idx; pseudo_surround_enable is written as 1
    std::string comment;
};

inline ByteWriter& ProgramConfig(ByteWriter& w, const ProgramConfigFields& f)
{
    w.Bits(f.elementInstanceTag, 4).Bits(f.objectType, 2).Bits(f.frequencyIndex, 4);
    w.Bits(f.front.size(), 4).Bits(f.side.size(), 4).Bits(f.back.size(), 4);
    w.Bits(f.lfe.size(), 2).Bits(f.assoc.size(), 3).Bits(f.cc.size(), 4);
    for (int mixdown : {f.monoMixdown, f.stereoMixdown}) {
        w.Bits(mixdown >= 0, 1);
        if (mixdown >= 0)
            w.Bits(unsigned(mixdown), 4);
    }
    w.Bits(f.matrixMixdown >= 0, 1);
    if (f.matrixMixdown >= 0)
        w.Bits(unsigned(f.matrixMixdown), 2).Bits(1, 1);
    for (const auto* group : {&f.front, &f.side, &f.back}) {
        for (const auto& e : *group)
            w.Bits(e.flag, 1).Bits(e.tag, 4);
    }
    for (const auto* group : {&f.lfe, &f.assoc}) {
        for (const auto& e : *group)
            w.Bits(e.tag, 4);
    }
    for (const auto& e : f.cc)
        w.Bits(e.flag, 1).Bits(e.tag, 4);
    w.Align().U8(f.comment.size()).Str(f.comment);
    return w;
}

// The bytes of the size field of each descriptor of an AAC track's ES
// descriptor.
struct EsSizeBytes {
    unsigned es = 1;
    unsigned decoderConfig = 1;
    unsigned specificInfo = 1;
    unsigned slConfig = 1;
};

// The ES descriptor of an AAC track: a decoder configuration holding the
// given AudioSpecificConfig and the predefined SL configuration 2.
// `specificInfoSizeAdjust` plants a wrong size on the decoder specific info;
// `objectType` is the decoder configuration's objectTypeIndication.
inline ByteWriter& EsDescriptor(ByteWriter& w, const std::function<void()>& audioSpecificConfig,
                                const EsSizeBytes& sizes, int64_t specificInfoSizeAdjust = 0,
                                uint8_t objectType = 0x40)
{
    return Descriptor(
        w, 0x03,
        [&] {
            EsFields(w);
            Descriptor(
                w, 0x04,
                [&] {
                    DecoderConfigFields(w, objectType);
                    Descriptor(w, 0x05, audioSpecificConfig, sizes.specificInfo, specificInfoSizeAdjust);
                },
                sizes.decoderConfig);
            Descriptor(
                w, 0x06, [&] { w.U8(2); }, sizes.slConfig);
        },
        sizes.es);
}

// The same with size fields of `sizeBytes` bytes throughout.
inline ByteWriter& EsDescriptor(ByteWriter& w, const std::function<void()>& audioSpecificConfig, unsigned sizeBytes = 1,
                                int64_t specificInfoSizeAdjust = 0, uint8_t objectType = 0x40)
{
    return EsDescriptor(w, audioSpecificConfig, EsSizeBytes{sizeBytes, sizeBytes, sizeBytes, sizeBytes},
                        specificInfoSizeAdjust, objectType);
}

// `sizeBytes`: the length of every size field of the tree.
inline ByteWriter& WriteEsds(ByteWriter& w, const std::function<void()>& audioSpecificConfig,
                             int64_t specificInfoSizeAdjust = 0, uint8_t objectType = 0x40, unsigned sizeBytes = 1)
{
    return w.FullBox("esds", 0, 0, [&] {
        EsDescriptor(w, audioSpecificConfig, sizeBytes, specificInfoSizeAdjust, objectType);
    });
}

// "source.id@offset:detail" of every finding, the offset made relative to `base`.
inline std::vector<std::string> RelativeFindings(const Parsable* item, uint64_t base)
{
    std::vector<std::string> texts;
    for (const Error& e : item->Errors()) {
        const std::string at = e.FileOffset() == NO_OFFSET ? "-" : std::to_string(int64_t(e.FileOffset() - base));
        texts.push_back(e.SourceToStr() + "." + std::to_string(e.Id()) + "@" + at + ":" + e.AdditionalInfo());
    }
    return texts;
}

// Parses one 'esds' or 'm4ds' box (the bytes of `box`) as the child of a
// sample entry of type `parentType`, followed by a box of 0xFF bytes that no
// read may reach. Only the entry's header is written: an audio sample entry
// is given the channel count as if it had read it.
class ParsedDescriptorBox {
public:
    ParsedDescriptorBox(const ByteWriter& box, const char* parentType = "mp4a", uint32_t channelCount = 2)
    {
        FileProperties::GlobalFileProperties().Reset();
        ByteWriter w;
        w.Box(parentType, [&] { w.Bytes(box.Vector()); });
        w.Box("free", [&] { w.Bytes(std::vector<uint8_t>(32, 0xFF)); });
        m_Bytes = w.Vector();
        m_Reader.reset(new BitReader(m_Bytes.data(), m_Bytes.size()));
        m_Parent = Box::Create(m_Reader.get(), nullptr);
        if (auto* entry = dynamic_cast<AudioSampleEntryBox*>(m_Parent.get()))
            entry->m_ChannelCount = uint16_t(channelCount);
        m_Reader->SetBitPosition(8 * 8);
        m_Box = Box::Create(m_Reader.get(), m_Parent.get());
        testing::internal::CaptureStdout();
        m_Parsed = m_Box->Parse();
        m_Stdout = testing::internal::GetCapturedStdout();
        m_EndByte = m_Reader->BytePosition();
    }

    Box* Get() const { return m_Box.get(); }
    template <class T> T* As() const { return dynamic_cast<T*>(m_Box.get()); }
    bool Parsed() const { return m_Parsed; }
    const std::string& Stdout() const { return m_Stdout; }
    // Where the reader stood after the parse, from the box's first byte.
    uint64_t ReaderEnd() const { return m_EndByte - 8; }
    std::vector<std::string> Findings() const { return RelativeFindings(m_Box.get(), 8); }
    // The box's first list property (the descriptor tree) as text.
    std::string Tree() const
    {
        for (const Property& p : m_Box->Properties()) {
            if (p.Type() == Property::LIST)
                return PropertyText(p);
        }
        return "(no descriptor)";
    }

private:
    std::vector<uint8_t> m_Bytes;
    std::unique_ptr<BitReader> m_Reader;
    std::unique_ptr<Box> m_Parent;
    std::unique_ptr<Box> m_Box;
    bool m_Parsed = false;
    std::string m_Stdout;
    uint64_t m_EndByte = 0;
};

// Parses one descriptor on its own, bounded by the end of the written bytes
// (followed by nothing): for the descriptors whose rules need no box.
class ParsedDescriptor {
public:
    explicit ParsedDescriptor(const ByteWriter& w, uint32_t channelCount = 2)
        : m_Bytes(w.Vector()), m_Reader(m_Bytes.data(), m_Bytes.size())
    {
        FileProperties::GlobalFileProperties().Reset();
        m_Descriptor = BaseDescriptor::Create(&m_Reader, channelCount, nullptr, nullptr);
        if (!m_Descriptor)
            return;
        testing::internal::CaptureStdout();
        m_Descriptor->Parse();
        m_Stdout = testing::internal::GetCapturedStdout();
        m_EndByte = m_Reader.BytePosition();
    }

    BaseDescriptor* Get() const { return m_Descriptor.get(); }
    template <class T> T* As() const { return dynamic_cast<T*>(m_Descriptor.get()); }
    const std::string& Stdout() const { return m_Stdout; }
    uint64_t ReaderEnd() const { return m_EndByte; }
    // The findings of the descriptor and its nested descriptors, in tree order.
    std::vector<std::string> Findings() const
    {
        std::vector<std::string> all;
        Collect(m_Descriptor.get(), all);
        return all;
    }
    std::string Properties() const
    {
        return m_Descriptor ? PropertyText(Property(m_Descriptor->Name().c_str(), m_Descriptor->Properties()))
                            : "(no descriptor)";
    }

private:
    static void Collect(const Parsable* item, std::vector<std::string>& all)
    {
        if (!item)
            return;
        for (const std::string& f : RelativeFindings(item, 0))
            all.push_back(f);
        for (const Parsable* child : item->Children())
            Collect(child, all);
    }

    std::vector<uint8_t> m_Bytes;
    BitReader m_Reader;
    std::unique_ptr<BaseDescriptor> m_Descriptor;
    std::string m_Stdout;
    uint64_t m_EndByte = 0;
};

// Shows the untested-item warnings (DBG! 3) for the life of the object.
class DebugFindings {
public:
    DebugFindings() : m_Was(ConfigOptions::GlobalConfigOptions().m_Debug)
    {
        ConfigOptions::GlobalConfigOptions().m_Debug = true;
    }
    ~DebugFindings() { ConfigOptions::GlobalConfigOptions().m_Debug = m_Was; }

private:
    bool m_Was;
};

}  // namespace test
