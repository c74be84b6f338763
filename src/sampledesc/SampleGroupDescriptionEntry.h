#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/MapListing.h"
#include "core/Parsable.h"

class SampleGroupDescriptionBox;

// One group description of an 'sgpd' box. The box creates the class of its
// track's media type and grouping type, makes it its child and reads it; the
// sample encryption box, the sample-to-group box and decryption ask it which
// encryption parameters apply to the samples mapped to it.
class SampleGroupDescriptionEntry : public Parsable {
public:
    // Remembers the reader's position as the entry's first byte.
    SampleGroupDescriptionEntry(BitReader* reader, const char* name, SampleGroupDescriptionBox* parent);

    // A box of thousands of entries makes and frees as many items each time
    // it is read (twice where its tree leaves memory): the entries freed
    // are kept for those made next, rather than go through the allocator's
    // bins each time.
    static void* operator new(size_t size);
    static void operator delete(void* item, size_t size) noexcept;

    virtual bool IsEncrypted() const = 0;
    virtual uint8_t IVSize() const = 0;
    // The 16 KID bytes; null for an entry that carries no KID.
    virtual const uint8_t* GetKID() const = 0;
    bool Parse() override = 0;
    const char* XmlNodeName() const override = 0;

    bool InMaps() const override { return m_InMaps; }

    uint64_t ByteOffset() const { return m_StartBitPosition / 8; }
    // The 'sgpd' that holds the entry.
    const SampleGroupDescriptionBox* DescriptionBox() const;

    uint64_t m_StartBitPosition = 0;
    // Set by the box once the entry's fields were read from inside its slot.
    // An entry whose declared length cannot hold its fields stays unread: its
    // values say nothing about the samples mapped to it.
    bool m_FieldsRead = false;
    // Listed in the maps: the box's listing of its entries reached it.
    bool m_InMaps = true;
};

// The media-type bases; their own fields are none.
class VisualSampleGroupEntry : public SampleGroupDescriptionEntry {
public:
    using SampleGroupDescriptionEntry::SampleGroupDescriptionEntry;
    bool Parse() override { return true; }
};

class AudioSampleGroupEntry : public SampleGroupDescriptionEntry {
public:
    using SampleGroupDescriptionEntry::SampleGroupDescriptionEntry;
    bool Parse() override { return true; }
};

class HintSampleGroupEntry : public SampleGroupDescriptionEntry {
public:
    using SampleGroupDescriptionEntry::SampleGroupDescriptionEntry;
    bool Parse() override { return true; }
};
