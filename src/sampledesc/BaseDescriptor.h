#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Parsable.h"
#include "sampledesc/DescriptorFieldReader.h"

class Box;

// Base of the MPEG-4 descriptors (ISO/IEC 14496-1) read from the 'esds' and
// 'm4ds' boxes: a tag byte, an expandable size and a payload, which for some
// classes holds further descriptors. A tree of them exists only while its box
// parses: the box records the tree as properties, takes over its findings and
// deletes it.
class BaseDescriptor : public Parsable {
public:
    // `ownerBox` is kept only by the classes that write into it; `holdingBox`
    // is the box whose payload holds the tree, and bounds every read.
    BaseDescriptor(BitReader* reader, const char* name, BaseDescriptor* parent, Box* ownerBox, uint32_t channelCount,
                   const Box* holdingBox);

    // Creates (not parses) the descriptor class of the tag at the reader's
    // position; the reader does not move. Null for a tag without class, or
    // when no byte of the holding box is left. The caller owns the result.
    static std::unique_ptr<BaseDescriptor> Create(BitReader* reader, uint32_t channelCount, Box* ownerBox,
                                                  BaseDescriptor* parent);

    // Reads the tag and the size. False when the size cannot be read; the
    // classes go on with their fields regardless.
    bool Parse() override;
    const char* XmlNodeName() const override { return "descriptor"; }
    const std::string& Name() const override { return m_DescriptorName; }

    uint8_t Tag() const { return m_Tag; }
    bool TagOfType(uint8_t tag) const { return m_Tag == tag; }
    // sizeOfInstance as read, and the bytes of its field.
    uint64_t Size() const { return m_Size; }
    uint64_t SizeFieldLength() const { return m_SizeFieldLength; }
    uint64_t ByteOffset() const { return m_StartBitPosition / 8; }
    // The byte just past the descriptor: where its size says it ends, but
    // never past the end of what holds it.
    uint64_t EndByte() const { return m_EndByte; }
    const Box* HoldingBox() const { return m_HoldingBox; }

    // Reads the nested descriptors up to the end of this one, as children;
    // `tags` receives the tag of each, those without class included.
    void ParseInnerDescriptors(uint64_t payloadStartByte, std::vector<int>* tags = nullptr);

    // Steps over what is left of a descriptor box after its descriptor: DESC 2
    // with the number of bytes when there are any.
    static void MoveToEndOfBox(Box& box);

    // No real stream nests descriptors this deep; a crafted one must not
    // exhaust the stack.
    static constexpr int MAX_NESTING = 16;

protected:
    // DESC 1 with the format's expected tag when the tag is not `expected`.
    void CheckTag(uint8_t expected, const char* detailFormat);
    // DESC 1 "expected range is 0x%x to 0x%x" when the tag is outside the range.
    void CheckTagRange(uint8_t first, uint8_t last);
    // DBG! 3 with the class name: the rare descriptors are read without
    // streams that would have tested them.
    void RaiseUntestedItem(const char* className);
    // Payload bytes that lie inside the descriptor's end.
    uint64_t PayloadSize() const;
    // Bytes from the reader to the descriptor's end; negative when the fields
    // ran past it.
    int64_t BytesLeftToEnd() const;
    void MoveToEnd();
    // The end test of a nested descriptor that checks where its content ends:
    // finding `source` `id` "skipped %lld bytes" with the bytes from the
    // reader to the end, and the reader moves there.
    void CheckContentEnd(uint32_t source, unsigned id);
    // Descriptors that enclose this one.
    int NestingLevel() const;
    // A 24-bit ISO 639-2 language code as 3 characters and a NUL.
    void ReadLanguageCode(char (&code)[4], const char* field);

    uint8_t m_Tag = 0;
    uint64_t m_Size = 0;
    uint64_t m_StartBitPosition;
    std::string m_DescriptorName;
    // Any number of bytes: a field longer than the format allows is still
    // read to its end.
    uint64_t m_SizeFieldLength = 0;
    uint32_t m_ChannelCount;
    Box* m_OwnerBox;
    const Box* m_HoldingBox;
    BaseDescriptor* m_ParentDescriptor;
    uint64_t m_EndByte;
    DescriptorFieldReader m_Fields;

private:
    // The descriptor that holds this one, or the box whose payload does.
    std::string ContainerName() const;
    // A nested tag without class: DESC 1, and its bytes are stepped over.
    void SkipUnknownDescriptor(std::vector<int>* tags);
};
