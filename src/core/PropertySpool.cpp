/*
 * Moves the map fields of an item's whole subtree into one record appended to an unnamed file, and
 * finds it again by the item's address. Stash may run several times for an item; Restore replays
 * its records in that order, and Release drops the fields from memory again. The subtree must list
 * the same items in the same order each time, since a record holds only their count and their
 * fields, one after another.
 */
#include "core/PropertySpool.h"

#include <unistd.h>

#include <cerrno>

#include "core/Parsable.h"
#include "core/RegularFile.h"
#include "core/SpoolFile.h"
#include "core/SpoolText.h"

PropertySpool::PropertySpool(const std::string& directory)
    : m_Name(directory + "/(spool of the fragment properties)")
{
    m_File = OpenUnnamedFile(directory);
    if (m_File < 0)
        SpoolCreateFailure(m_Name, errno);
}

PropertySpool::~PropertySpool()
{
    if (m_File >= 0)
        ::close(m_File);
    // Takes back in one step all that the Stash calls had added to the shared count.
    SpoolFile::CountHeld(-int64_t(m_Size));
}

void PropertySpool::Stash(Parsable* item)
{
    if (!item)
        return;
    std::vector<Parsable*> items;
    item->AppendSubtree(items);
    m_Record.clear();
    SpoolText::AppendNumber(m_Record, items.size());
    bool any = false;
    for (Parsable* each : items) {
        each->WriteMapFields(m_Record);
        any = any || each->HasMapFields();
    }
    // With nothing to keep in the whole subtree no record is made, so Restore and Release then
    // leave this item alone.
    if (!any)
        return;
    errno = 0;
    if (WriteAt(m_File, m_Record.data(), m_Record.size(), m_Size) != m_Record.size())
        SpoolWriteFailure(m_Name, errno);
    m_Records[item].emplace_back(m_Size, m_Record.size());
    m_Size += m_Record.size();
    SpoolFile::CountHeld(int64_t(m_Record.size()));
    // The fields are dropped only once the record is written and its place noted, as the file then
    // holds the sole copy.
    for (Parsable* each : items)
        each->DropMapFields();
}

void PropertySpool::Restore(Parsable* item)
{
    const auto found = m_Records.find(item);
    if (found == m_Records.end())
        return;
    std::vector<Parsable*> items;
    item->AppendSubtree(items);
    // What the items hold now was recorded after what was stashed.
    std::vector<std::string> now(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        items[i]->WriteMapFields(now[i]);
        items[i]->DropMapFields();
    }
    // If A and then B were stashed and C is held now, the items end up with A, B, C: the records
    // are read first and the fields set aside above come last.
    for (const auto& [at, size] : found->second) {
        m_Record.resize(size_t(size));
        errno = 0;
        if (ReadAt(m_File, &m_Record[0], m_Record.size(), at) != m_Record.size())
            SpoolReadFailure(m_Name, errno);
        // The subtree is the one that was stashed: a record that does not
        // fit it is not what was written.
        SpoolText in(m_Record);
        uint64_t count = 0;
        if (!in.ReadNumber(count) || count != items.size())
            SpoolReadFailure(m_Name, 0);
        for (Parsable* each : items) {
            if (!each->ReadMapFields(in))
                SpoolReadFailure(m_Name, 0);
        }
    }
    for (size_t i = 0; i < items.size(); ++i) {
        SpoolText in(now[i]);
        items[i]->ReadMapFields(in);
    }
}

void PropertySpool::Release(Parsable* item)
{
    // An item never stashed has no copy in the file, so its fields stay in memory.
    if (m_Records.find(item) == m_Records.end())
        return;
    std::vector<Parsable*> items;
    item->AppendSubtree(items);
    for (Parsable* each : items)
        each->DropMapFields();
}
