#include "sampledesc/SampleGroupDescriptionEntry.h"

#include <new>

#include "core/BitReader.h"
#include "sampledesc/SampleGroupDescriptionBox.h"

SampleGroupDescriptionEntry::SampleGroupDescriptionEntry(BitReader* reader, const char* name,
                                                         SampleGroupDescriptionBox* parent)
    : Parsable(reader, name, parent), m_StartBitPosition(reader->BitPosition())
{
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define NIVORA_KEEP_FREED_ENTRIES 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NIVORA_KEEP_FREED_ENTRIES 0
#endif
#endif
#ifndef NIVORA_KEEP_FREED_ENTRIES
#define NIVORA_KEEP_FREED_ENTRIES 1
#endif

// The entries freed and kept, of each size (in steps of 16 bytes) up to
// the largest entry class, each list at most the entries of a few boxes
// long: what a box reads after another's entries were freed takes no more.
// Of this thread, as the items of a tree are made and freed on one.
// (Under the address checker, every entry goes back to the allocator, which
// then sees each use of one freed.)
class FreedEntries {
public:
    static constexpr size_t STEP = 16;
    static constexpr size_t LARGEST = 512;
    static constexpr size_t KEPT = 4096;

    ~FreedEntries()
    {
        for (Slot*& head : m_Heads) {
            while (head) {
                Slot* next = head->m_Next;
                ::operator delete(head);
                head = next;
            }
        }
    }
    static size_t Class(size_t size) { return (size + STEP - 1) / STEP; }
    void* Take(size_t size)
    {
        const size_t c = Class(size);
        if (c < CLASSES && m_Heads[c]) {
            Slot* slot = m_Heads[c];
            m_Heads[c] = slot->m_Next;
            --m_Counts[c];
            return slot;
        }
        return ::operator new(c < CLASSES ? c * STEP : size);
    }
    void Give(void* item, size_t size) noexcept
    {
        const size_t c = Class(size);
        if (c < CLASSES && m_Counts[c] < KEPT) {
            m_Heads[c] = new (item) Slot{m_Heads[c]};
            ++m_Counts[c];
            return;
        }
        ::operator delete(item);
    }

private:
    struct Slot {
        Slot* m_Next;
    };
    static constexpr size_t CLASSES = LARGEST / STEP + 1;
    Slot* m_Heads[CLASSES] = {};
    size_t m_Counts[CLASSES] = {};
};

#if NIVORA_KEEP_FREED_ENTRIES
thread_local FreedEntries t_FreedEntries;
#endif

}  // namespace

void* SampleGroupDescriptionEntry::operator new(size_t size)
{
#if NIVORA_KEEP_FREED_ENTRIES
    return t_FreedEntries.Take(size);
#else
    return ::operator new(size);
#endif
}

void SampleGroupDescriptionEntry::operator delete(void* item, size_t size) noexcept
{
#if NIVORA_KEEP_FREED_ENTRIES
    t_FreedEntries.Give(item, size);
#else
    (void)size;
    ::operator delete(item);
#endif
}

const SampleGroupDescriptionBox* SampleGroupDescriptionEntry::DescriptionBox() const
{
    return dynamic_cast<const SampleGroupDescriptionBox*>(m_Parent);
}
