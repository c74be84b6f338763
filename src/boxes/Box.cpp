#include "boxes/Box.h"

#include <cinttypes>
#include <cstdio>
#include <unordered_map>

#include "boxes/BoxFactory.h"
#include "core/BitReader.h"
#include "core/Console.h"
#include "core/FileProperties.h"
#include "core/HeldBytes.h"
#include "core/ParseReplay.h"

namespace {

const uint32_t BOX_SOURCE = fourCC('B', 'O', 'X', ' ');
const uint32_t FILE_SOURCE = fourCC('F', 'I', 'L', 'E');

// What the past-the-end message names as the last box the factory created.
// Kept as values: the box itself may have been discarded since.
struct LastParsedBox {
    bool m_Known = false;
    uint32_t m_Type = 0;
    uint64_t m_ByteOffset = 0;
};

LastParsedBox& LastParsed()
{
    static LastParsedBox last;
    return last;
}

// Boxes are made and deleted by the analysis's own thread only.
size_t& LiveBoxes()
{
    static size_t count = 0;
    return count;
}

uint64_t& HeldByBoxes()
{
    static uint64_t bytes = 0;
    return bytes;
}

uint64_t& ExaminedChildren()
{
    static uint64_t count = 0;
    return count;
}

// The elements of the items below `item` that are no boxes, the first at
// `depth`: descriptors, say, which are listed with their box.
uint64_t ItemsText(const Parsable& item, int depth)
{
    uint64_t text = 0;
    for (const Parsable* child : item.Children()) {
        if (child && !child->AsBox())
            text += child->MapElementText(depth) + ItemsText(*child, depth + 1);
    }
    return text;
}

// Up to this many children, a look-up by type steps over them.
const size_t FEW_CHILDREN = 16;

uint64_t SaturatingAdd(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

void ReportPastTheEnd(uint64_t byteOffset, unsigned length)
{
    Console::PrintError("Parse error: Box at file offset %" PRIu64 "(0x%" PRIx64 ") has a length of %u(0x%x),\n"
                        "which would go past the end of the file!\n\n",
                        byteOffset, byteOffset, length, length);
    const LastParsedBox& last = LastParsed();
    if (last.m_Known) {
        Console::PrintError("Last known box parsed: [%s] at offset %" PRIu64 "(0x%" PRIx64 ")\n",
                            Box::BoxTypeToString(last.m_Type).c_str(), last.m_ByteOffset, last.m_ByteOffset);
    }
}

}  // namespace

struct Box::ChildTypeIndex {
    // Of the first m_Indexed children, the position of the first box of
    // each type, and of each type and key (the type in the high half).
    std::unordered_map<uint32_t, size_t> m_First;
    std::unordered_map<uint64_t, size_t> m_FirstKeyed;
    size_t m_Indexed = 0;
};

Box::Box(BitReader* reader, const char* name, Box* parent)
    : Parsable(reader, name, parent), m_StartBitPosition(reader ? reader->BitPosition() : 0)
{
    ++LiveBoxes();
}

Box::~Box()
{
    --LiveBoxes();
    HeldByBoxes() -= m_HeldBytes;
}

size_t Box::LiveCount()
{
    return LiveBoxes();
}

uint64_t Box::BytesInMemory()
{
    return HeldByBoxes();
}

size_t& Box::BoxesInMemoryBound()
{
    static size_t bound = MAX_BOXES_IN_MEMORY;
    return bound;
}

uint64_t& Box::BytesInMemoryBound()
{
    static uint64_t bound = MAX_BYTES_IN_MEMORY;
    return bound;
}

bool Box::MemoryFull()
{
    return LiveBoxes() >= BoxesInMemoryBound() || HeldByBoxes() >= BytesInMemoryBound();
}

Error Box::MemoryFullFinding(uint64_t byteOffset)
{
    if (LiveBoxes() >= BoxesInMemoryBound())
        return Error(FILE_SOURCE, 5, SEVERITY_ERROR, byteOffset,
                     "more than %llu boxes in memory together, in the trees that cannot leave it; the file is not "
                     "read from here on",
                     static_cast<unsigned long long>(BoxesInMemoryBound()));
    return Error(FILE_SOURCE, 5, SEVERITY_ERROR, byteOffset,
                 "more than %llu bytes in memory together, in the trees that cannot leave it; the file is not read "
                 "from here on",
                 static_cast<unsigned long long>(BytesInMemoryBound()));
}

uint64_t Box::HeldBytes() const
{
    uint64_t bytes = Parsable::HeldBytes();
    if (m_ChildTypes)
        bytes += held::Block(sizeof(ChildTypeIndex)) +
                 m_ChildTypes->m_First.size() * held::Block(sizeof(std::pair<const uint32_t, size_t>) + 8) +
                 held::Block(m_ChildTypes->m_First.bucket_count() * sizeof(void*)) +
                 m_ChildTypes->m_FirstKeyed.size() * held::Block(sizeof(std::pair<const uint64_t, size_t>) + 8) +
                 held::Block(m_ChildTypes->m_FirstKeyed.bucket_count() * sizeof(void*));
    // The items below that are no boxes are counted by no box of their own.
    std::vector<const Parsable*> items;
    for (const Parsable* child : m_Children) {
        if (child && !child->AsBox())
            items.push_back(child);
    }
    while (!items.empty()) {
        const Parsable* item = items.back();
        items.pop_back();
        bytes += item->HeldBytes();
        for (const Parsable* below : item->Children()) {
            if (below && !below->AsBox())
                items.push_back(below);
        }
    }
    return bytes;
}

void Box::CountHeldBytes()
{
    const uint64_t now = HeldBytes();
    HeldByBoxes() = HeldByBoxes() - m_HeldBytes + now;
    m_HeldBytes = now;
}

void Box::CountMapLines()
{
    if (!m_InMaps || ParseReplay::Active())
        return;
    // Its line of box_map.txt: the mark, the offset column, the type (four
    // characters) at its depth and the size.
    const int depth = Depth();
    uint64_t text = 1 + std::max<uint64_t>(16, 1 + MapListing::Digits(ByteOffset())) + 2 + uint64_t(depth) + 1 + 4 +
                    4 + MapListing::Digits(m_Size) + 7;
    // Its element of box_map.xml (the top-level boxes at depth 1), and
    // those of the items below it that are no boxes.
    text += MapElementText(depth + 1) + LaterValuesText(depth + 1);
    if (!ItemsAreEntries())
        text += ItemsText(*this, depth + 2);
    FileProperties::GlobalFileProperties().m_MapListing.CountLines(text);
}

void Box::HoldMore(uint64_t bytes)
{
    HeldByBoxes() += bytes;
    m_HeldBytes += bytes;
}

void Box::DropMapFields()
{
    Parsable::DropMapFields();
    if (m_HeldBytes)
        CountHeldBytes();
}

bool Box::ReadMapFields(SpoolText& in)
{
    const bool read = Parsable::ReadMapFields(in);
    if (m_HeldBytes)
        CountHeldBytes();
    return read;
}

uint64_t Box::ChildrenExamined()
{
    return ExaminedChildren();
}

void Box::ResetLastParsedBox()
{
    LastParsed() = LastParsedBox();
}

std::vector<Box*>& Box::DiscardedBoxes()
{
    static std::vector<Box*> discarded;
    return discarded;
}

void Box::Discard(std::unique_ptr<Box> box)
{
    // A box read again was never filed anywhere: it goes now.
    if (!box || ParseReplay::Active())
        return;
    DiscardedBoxes().push_back(box.get());
    box.release();
}

void Box::ReleaseDiscardedBoxes()
{
    std::vector<Box*>& discarded = DiscardedBoxes();
    for (Box* box : discarded)
        delete box;
    discarded.clear();
}

std::unique_ptr<Box> Box::Create(BitReader* reader, Box* parent)
{
    const uint64_t position = reader->BitPosition();
    const uint64_t byteOffset = position / 8;
    const uint64_t bufferSize = reader->BufferSize();
    if (byteOffset > bufferSize || bufferSize - byteOffset < 8) {
        ReportPastTheEnd(byteOffset, 0);
        return nullptr;
    }
    uint64_t size = reader->ReadLong();
    const uint32_t type = reader->ReadLong();
    const bool toEndOfFile = size == 0;
    if (size == 1) {
        if (bufferSize - byteOffset < 16) {
            reader->SetBitPosition(position);
            ReportPastTheEnd(byteOffset, 1);
            return nullptr;
        }
        size = reader->ReadLongLong();
    }
    reader->SetBitPosition(position);

    const std::string name = BoxTypeToString(type);
    std::unique_ptr<Box> box = BoxFactory::Construct(type, reader, name.c_str(), parent);
    const bool registered = box != nullptr;
    if (!box) {
        box = std::make_unique<Box>(reader, name.c_str(), parent);
        box->m_IsUnknownType = true;
    }
    box->m_Type = type;
    FileProperties& registry = FileProperties::GlobalFileProperties();
    const bool replay = ParseReplay::Active();
    if (!replay)
        registry.IncrementBoxCount(type);

    // A 32-bit size of 0 says the box runs to the end of the file, which only
    // a top-level box can do. A top-level box of 64-bit size 0 has no end to
    // step to: the parse stops. Inside another box the box is handed to the
    // parent with its size of 0, which ends the parent's children there.
    if (toEndOfFile && !parent)
        size = bufferSize - byteOffset;
    if (size == 0 && !parent) {
        Console::PrintError("Box at offset %" PRIu64 "(0x%" PRIx64 ") has a size of zero. Parsing aborted.\n",
                            byteOffset, byteOffset);
        return nullptr;
    }
    box->m_Size = size;
    if (size == 0)
        return box;

    // The maps list the box while they have room for lines; where that runs
    // out, one warning says so, and no box after it is listed.
    bool stopped = false;
    MapListing& listing = registry.m_MapListing;
    box->m_InMaps = listing.AdmitBox(reader->Path(), byteOffset, replay, stopped);
    if (stopped)
        box->AddError(Error(FILE_SOURCE, 73, SEVERITY_WARNING, byteOffset,
                            "%s: %s: no box from here on; all are read and checked", box->MapLabel().c_str(),
                            listing.LinesRoomWords().c_str()));

    // Only boxes that are kept enter the registry's lists and the last-box
    // record, and only when their bytes are first read.
    if (!replay) {
        if (type == fourCC('t', 'r', 'a', 'k')) {
            registry.m_TrackBoxes.push_back(box.get());
        } else if (type == fourCC('m', 'o', 'o', 'f')) {
            registry.m_MovieFragmentBoxes.push_back(box.get());
        } else if (type == fourCC('m', 'd', 'a', 't')) {
            registry.m_MediaDataBoxes.push_back(box.get());
        }
        if (registered) {
            LastParsedBox& last = LastParsed();
            last.m_Known = true;
            last.m_Type = type;
            last.m_ByteOffset = byteOffset;
        }
    }
    box->UpdateEffectiveEnd();
    return box;
}

bool Box::Parse()
{
    m_Size = m_BitReader->ReadLong();
    m_Type = m_BitReader->ReadLong();
    if (m_Size == 1) {
        m_Size = m_BitReader->ReadLongLong();
        m_HasLargeSize = true;
    } else if (m_Size == 0) {
        const uint64_t bufferSize = m_BitReader->BufferSize();
        m_Size = bufferSize > ByteOffset() ? bufferSize - ByteOffset() : 0;
    }
    UpdateEffectiveEnd();
    SetProp(Property("offset", ByteOffset(), "%llu"));
    SetProp(Property("size", m_Size, "%llu"));
    SetProp(Property("type", BoxTypeToString(m_Type)));
    if (!m_Parent && !ParseReplay::Active())
        FileProperties::GlobalFileProperties().m_LastTopLevelBox = this;
    if (m_Type == fourCC('u', 'u', 'i', 'd')) {
        // An extension box: its content is not read, but it is named. Like any
        // box of a type without a class of its own it is then stepped over by
        // its size; only its 16-byte user type must fit in it.
        AddError(Error(BOX_SOURCE, 1, SEVERITY_ERROR, ByteOffset() + 8, nullptr));
        FixedFieldsFit(16);
    }
    return true;
}

uint16_t Box::HeaderSize()
{
    const uint64_t position = m_BitReader->BitPosition();
    m_BitReader->SetBitPosition(m_StartBitPosition);
    const uint32_t size = m_BitReader->ReadLong();
    m_BitReader->SetBitPosition(position);
    return size == 1 ? 16 : 8;
}

uint64_t Box::EndByteOffset() const
{
    return SaturatingAdd(ByteOffset(), m_Size);
}

void Box::UpdateEffectiveEnd()
{
    // A box holds at least its own header, even when its size says less
    // (which its parent reports), but never more than its parent or the data.
    uint64_t end = EndByteOffset();
    const uint8_t* size = m_BitReader ? m_BitReader->GetBuffer(ByteOffset(), 4) : nullptr;
    const bool large = size && size[0] == 0 && size[1] == 0 && size[2] == 0 && size[3] == 1;
    const uint64_t headerEnd = SaturatingAdd(ByteOffset(), large ? 16 : 8);
    if (end < headerEnd)
        end = headerEnd;
    const uint64_t dataEnd = m_BitReader ? m_BitReader->BufferSize() : 0;
    if (end > dataEnd)
        end = dataEnd;
    if (const Box* parent = BoxOf(m_Parent)) {
        if (end > parent->m_EffectiveEnd)
            end = parent->m_EffectiveEnd;
    }
    m_EffectiveEnd = end < ByteOffset() ? ByteOffset() : end;
}

void Box::MoveToByte(uint64_t byteOffset)
{
    const uint64_t end = m_EffectiveEnd;
    m_BitReader->SetBitPosition((byteOffset < end ? byteOffset : end) * 8);
}

BoundedBitReader Box::BytesFrom(uint64_t byteOffset) const
{
    if (!m_BitReader || byteOffset < ByteOffset() || byteOffset > m_EffectiveEnd)
        return BoundedBitReader();
    const uint64_t length = m_EffectiveEnd - byteOffset;
    return BoundedBitReader(m_BitReader->GetBuffer(byteOffset, length), length, byteOffset);
}

uint64_t Box::BytesLeftInBox() const
{
    const uint64_t end = m_EffectiveEnd;
    const uint64_t position = m_BitReader->BitPosition() / 8;
    return position < end ? end - position : 0;
}

bool Box::FieldFits(uint64_t bytes, const char* field)
{
    if (bytes <= BytesLeftInBox())
        return true;
    AddError(Error(BOX_SOURCE, 4, SEVERITY_ERROR, m_BitReader->BitPosition() / 8, "[%s] box ends before its %s field",
                   BoxTypeToString(m_Type).c_str(), field));
    // The bytes short of the field are part of this finding; a reader that
    // already ran past the end is left for the size check of the parent.
    if (m_BitReader->BitPosition() / 8 < EndByteOffset())
        MoveToByte(EndByteOffset());
    return false;
}

bool Box::TableFits(uint32_t count, uint32_t recordBytes, const char* countName, uint64_t countOffset)
{
    const uint64_t need = uint64_t(count) * recordBytes;  // cannot overflow: both below 2^32
    const uint64_t left = BytesLeftInBox();
    if (need <= left)
        return true;
    AddError(Error(BOX_SOURCE, 4, SEVERITY_ERROR, countOffset,
                   "[%s] box, %s %u needs %llu bytes, only %llu left in the box", BoxTypeToString(m_Type).c_str(),
                   countName, count, static_cast<unsigned long long>(need), static_cast<unsigned long long>(left)));
    MoveToByte(EndByteOffset());
    return false;
}

bool Box::FixedFieldsFit(uint64_t needed)
{
    if (m_BitReader->BytePosition() > EndByteOffset())
        return false;
    const uint64_t left = BytesLeftInBox();
    if (needed <= left)
        return true;
    AddError(Error(BOX_SOURCE, 4, SEVERITY_ERROR, ByteOffset(), "[%s] box, found %lld too few bytes",
                   BoxTypeToString(m_Type).c_str(), static_cast<long long>(needed - left)));
    m_BitReader->SetBitPosition((m_BitReader->BytePosition() + left) * 8);
    return false;
}

bool Box::ReadEntryCount(uint32_t& count, uint64_t& countOffset)
{
    countOffset = m_BitReader->BytePosition();
    if (!FieldFits(4, "entry_count"))
        return false;
    count = m_BitReader->ReadLong();
    SetProp(Property("entry_count", count, "%llu"));
    return true;
}

void Box::SkipTable(uint32_t count, uint32_t recordBytes, uint64_t countOffset)
{
    if (TableFits(count, recordBytes, "entry_count", countOffset))
        MoveToByte(m_BitReader->BytePosition() + uint64_t(count) * recordBytes);
}

int Box::Depth() const
{
    int depth = 0;
    for (const Parsable* p = m_Parent; p && BoxOf(p); p = p->Parent())
        ++depth;
    return depth;
}

bool Box::RoomForAnotherItem(uint64_t byteOffset)
{
    // A box's parent is a box or, at the top level, nothing.
    Box* top = this;
    while (top->m_Parent)
        top = static_cast<Box*>(top->m_Parent);
    if (top->m_StoppedAtMemoryBound)
        return false;
    // Bytes read again were read whole the first time (a tree stopped at
    // the bound stays in memory): what else is in memory now changes nothing.
    if (MemoryFull() && !ParseReplay::Active()) {
        top->m_StoppedAtMemoryBound = true;
        top->AddError(MemoryFullFinding(byteOffset));
        return false;
    }
    return true;
}

bool Box::RoomForAnotherBox(uint64_t byteOffset)
{
    Box* top = this;
    while (top->m_Parent)
        top = static_cast<Box*>(top->m_Parent);
    if (!RoomForAnotherItem(byteOffset))
        return false;
    if (top->m_BoxesBelow < MAX_BOXES_IN_ONE_TREE) {
        ++top->m_BoxesBelow;
        return true;
    }
    if (top->m_BoxesBelow == MAX_BOXES_IN_ONE_TREE) {
        ++top->m_BoxesBelow;
        top->AddError(Error(FILE_SOURCE, 5, SEVERITY_ERROR, byteOffset,
                            "[%s] box holds more than %u boxes, which are in memory together while it is read; the "
                            "rest of it is not read",
                            BoxTypeToString(top->m_Type).c_str(), MAX_BOXES_IN_ONE_TREE));
    }
    return false;
}

bool Box::ParseInnerBoxes()
{
    return ParseInnerBoxes(SIZE_MAX);
}

bool Box::ParseInnerBoxes(size_t limit)
{
    // Children are read up to where this box's bytes really end; the findings
    // about sizes still speak of the declared ends.
    const uint64_t end = m_EffectiveEnd;
    const uint64_t declaredEnd = EndByteOffset();
    if (Depth() >= MAX_DEPTH) {
        AddError(Error(FILE_SOURCE, 5, SEVERITY_ERROR, ByteOffset(),
                       "[%s] box is nested more than %d boxes deep; its contents are skipped",
                       BoxTypeToString(m_Type).c_str(), MAX_DEPTH));
        MoveToByte(end);
        return true;
    }
    // Room for the smallest header a child can have, whatever this box's own
    // header: a box with a 64-bit size may end with an empty 'free'.
    const uint64_t room = 8;
    // Bytes short of a header where the file ends, though this box's declared
    // size holds room for one, are a header that a download cut: the factory
    // tells it as at the top level, and the reading of the file stops there.
    // Short of a header where this box's declared size ends, or an
    // ancestor's, they are bytes left over.
    const bool endsWithTheFile = end == m_BitReader->BufferSize();
    size_t read = 0;
    while (m_BitReader->BitPosition() / 8 < end) {
        const uint64_t c = m_BitReader->BitPosition() / 8;
        if (c + room > end && !(endsWithTheFile && SaturatingAdd(c, room) <= declaredEnd)) {
            AddError(Error(BOX_SOURCE, 4, SEVERITY_ERROR, c, "[%s] box, found %lld extra bytes",
                           BoxTypeToString(m_Type).c_str(), static_cast<long long>(end - c)));
            MoveToByte(end);
            break;
        }
        if (read == limit)
            break;
        if (!RoomForAnotherBox(c)) {
            MoveToByte(end);
            break;
        }
        // Owned from here: a parse that ends the run deletes it.
        std::unique_ptr<Box> child = Create(m_BitReader, this);
        if (!child) {
            // A header that the file ends inside, told as one at the top
            // level is: the reading of the file stops here.
            AddError(Error(BOX_SOURCE, 3, SEVERITY_ERROR, c, nullptr));
            return false;
        }
        if (child->m_Size == 0) {
            // Inside a box a size of 0 gives no end, so no start for a next
            // child either: the children end here, unread, and this box goes
            // on as it is.
            AddError(Error(BOX_SOURCE, 2, SEVERITY_ERROR, c, nullptr));
            Discard(std::move(child));
            MoveToByte(end);
            break;
        }
        if (!child->Parse()) {
            if (!child->m_ParseFailureTold)
                Console::PrintError("Parse() failed!\n");
            m_ParseFailureTold = true;
            // The child leaves the tree, its findings do not: they tell why
            // the parse stopped.
            AbsorbErrors(child.get());
            Discard(std::move(child));
            return false;
        }
        child->CountHeldBytes();
        child->CountMapLines();
        const uint64_t childEnd = SaturatingAdd(c, child->m_Size);
        const uint64_t reached = m_BitReader->BitPosition() / 8;
        const uint64_t dataEnd = m_BitReader->BufferSize();
        // The payload of a type that is not read says nothing, but a declared
        // size that ends inside the box's own header is wrong whatever the type.
        // A child cut off by where this box's bytes end (its parent's end, an
        // ancestor's or the file's) left no bytes unread: the findings below,
        // or an ancestor's, say what is wrong with it.
        const bool extra = childEnd > reached;
        if (childEnd != reached && (!child->m_IsUnknownType || childEnd < reached) && !(extra && childEnd > end)) {
            const uint64_t difference = extra ? childEnd - reached : reached - childEnd;
            AddError(Error(BOX_SOURCE, 4, SEVERITY_ERROR, c, "[%s] box, found %lld %s bytes",
                           BoxTypeToString(child->m_Type).c_str(), static_cast<long long>(difference),
                           extra ? "extra" : "too few"));
        }
        // A child that claims more than its parent holds is told apart from
        // one whose own layout is wrong, and from one that the file ends in.
        if (childEnd > declaredEnd) {
            AddError(Error(BOX_SOURCE, 4, SEVERITY_ERROR, c,
                           "[%s] box, declared size runs %llu bytes past the end of its parent [%s]",
                           BoxTypeToString(child->m_Type).c_str(),
                           static_cast<unsigned long long>(childEnd - declaredEnd), BoxTypeToString(m_Type).c_str()));
        } else if (childEnd > dataEnd) {
            AddError(Error(BOX_SOURCE, 4, SEVERITY_ERROR, c,
                           "[%s] box, declared size runs %llu bytes past the end of the file",
                           BoxTypeToString(child->m_Type).c_str(), static_cast<unsigned long long>(childEnd - dataEnd)));
        }
        // On at the child's declared end (always past its start), never past
        // where this box's bytes end.
        MoveToByte(childEnd);
        AdoptChild(std::move(child));
        ++read;
    }
    return true;
}

void Box::CheckParent(uint32_t expectedParent, const char* detailFormat)
{
    if (!IsBoxParentOfType(expectedParent))
        AddError(Error(FILE_SOURCE, 10, SEVERITY_ERROR, ByteOffset(), detailFormat,
                       BoxTypeToString(ParentType()).c_str()));
}

Box::ChildTypeIndex* Box::ChildIndex() const
{
    if (m_Children.size() <= FEW_CHILDREN)
        return nullptr;
    if (!m_ChildTypes)
        m_ChildTypes = std::make_unique<ChildTypeIndex>();
    ChildTypeIndex& index = *m_ChildTypes;
    for (; index.m_Indexed < m_Children.size(); ++index.m_Indexed) {
        ++ExaminedChildren();
        const Box* box = BoxOf(m_Children[index.m_Indexed]);
        if (!box)
            continue;
        index.m_First.emplace(box->m_Type, index.m_Indexed);
        index.m_FirstKeyed.emplace((uint64_t(box->m_Type) << 32) | box->ChildKey(), index.m_Indexed);
    }
    return &index;
}

Box* Box::FirstChildOfType(uint32_t type) const
{
    if (const ChildTypeIndex* index = ChildIndex()) {
        const auto found = index->m_First.find(type);
        return found == index->m_First.end() ? nullptr : static_cast<Box*>(m_Children[found->second]);
    }
    for (Parsable* child : m_Children) {
        ++ExaminedChildren();
        Box* box = BoxOf(child);
        if (box && box->m_Type == type)
            return box;
    }
    return nullptr;
}

Box* Box::FirstChildOfType(uint32_t type, uint32_t key) const
{
    if (const ChildTypeIndex* index = ChildIndex()) {
        const auto found = index->m_FirstKeyed.find((uint64_t(type) << 32) | key);
        return found == index->m_FirstKeyed.end() ? nullptr : static_cast<Box*>(m_Children[found->second]);
    }
    for (Parsable* child : m_Children) {
        ++ExaminedChildren();
        Box* box = BoxOf(child);
        if (box && box->m_Type == type && box->ChildKey() == key)
            return box;
    }
    return nullptr;
}

void Box::ChildrenOfType(uint32_t type, std::vector<Box*>& out) const
{
    for (Parsable* child : m_Children) {
        Box* box = BoxOf(child);
        if (box && box->m_Type == type)
            out.push_back(box);
    }
}

Box* Box::FirstSiblingOfType(uint32_t type) const
{
    const Box* parent = BoxOf(m_Parent);
    return parent ? parent->FirstChildOfType(type) : nullptr;
}

Box* Box::FirstAncestorOfType(uint32_t type) const
{
    for (Parsable* p = m_Parent; p; p = p->Parent()) {
        Box* box = BoxOf(p);
        if (!box)
            return nullptr;
        if (box->m_Type == type)
            return box;
    }
    return nullptr;
}

bool Box::IsBoxParentOfType(uint32_t type) const
{
    if (!m_Parent)
        return type == 0;
    const Box* parent = BoxOf(m_Parent);
    return parent && parent->m_Type == type;
}

uint32_t Box::ParentType() const
{
    const Box* parent = BoxOf(m_Parent);
    return parent ? parent->m_Type : 0;
}

Box* Box::FirstBoxInPath(const char* path) const
{
    if (!path)
        return nullptr;
    std::vector<std::string> pieces;
    split(path, '.', pieces);
    if (pieces.empty())
        return nullptr;
    const Box* current = this;
    for (const std::string& piece : pieces) {
        current = current->FirstChildOfType(StringToBoxType(piece.c_str()));
        if (!current)
            return nullptr;
    }
    return const_cast<Box*>(current);
}

uint32_t Box::StringToBoxType(const char* text)
{
    if (!text || std::strlen(text) != 4)
        return 0;
    return fourCC(text[0], text[1], text[2], text[3]);
}

void Box::HexDump(std::ostream& out)
{
    m_BitReader->SetBitPosition(m_StartBitPosition);
    out << "Hex dump of [" << BoxTypeToString(m_Type) << "]:\n";
    char line[32];
    char text[17];
    unsigned column = 0;
    for (uint64_t i = 0; i < m_Size && m_BitReader->BitPosition() < m_BitReader->BufferSize() * 8; ++i) {
        if (column == 0) {
            std::snprintf(line, sizeof line, "[0x%016" PRIx64 "] ", m_BitReader->BitPosition() / 8);
            out << line;
        }
        const uint8_t byte = m_BitReader->ReadByte();
        std::snprintf(line, sizeof line, "%02X ", byte);
        out << line;
        text[column++] = (byte >= 0x20 && byte < 0x7F) ? char(byte) : '.';
        if (column == 16) {
            text[16] = '\0';
            out << " |" << text << "|\n";
            column = 0;
        }
    }
    if (column) {
        text[column] = '\0';
        out << std::string((16 - column) * 3, ' ') << " |" << text << std::string(16 - column, ' ') << "|\n";
    }
    out << "\n";
}

FullBox::FullBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}

bool FullBox::Parse()
{
    if (!Box::Parse())
        return false;
    m_BitReader->SetBitPosition(m_StartBitPosition + uint64_t(HeaderSize()) * 8);
    m_Version = m_BitReader->ReadByte();
    m_Flags[0] = m_BitReader->ReadByte();
    m_Flags[1] = m_BitReader->ReadByte();
    m_Flags[2] = m_BitReader->ReadByte();
    SetProp(Property("version", m_Version, "%llu"));
    char flags[16];
    std::snprintf(flags, sizeof flags, "%02X %02X %02X", m_Flags[0], m_Flags[1], m_Flags[2]);
    SetProp(Property("flags", flags));
    return true;
}

void FullBox::CheckVersion(const char* detailFormat)
{
    if (!VersionIsValid())
        AddError(Error(BOX_SOURCE, 5, SEVERITY_ERROR, ByteOffset(), detailFormat, int(m_Version)));
}
