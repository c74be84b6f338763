#include "core/PropertySpool.h"

#include <fcntl.h>
#include <unistd.h>

#include "core/Parsable.h"
#include "core/RegularFile.h"
#include "core/SpoolText.h"

PropertySpool::PropertySpool(const std::string& directory)
{
    m_File = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

PropertySpool::~PropertySpool()
{
    if (m_File >= 0)
        ::close(m_File);
}

void PropertySpool::Stash(Parsable* item)
{
    if (m_File < 0 || !item)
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
    if (!any)
        return;
    if (WriteAt(m_File, m_Record.data(), m_Record.size(), m_Size) != m_Record.size())
        return;
    m_Records[item].emplace_back(m_Size, m_Record.size());
    m_Size += m_Record.size();
    for (Parsable* each : items)
        each->DropMapFields();
}

void PropertySpool::Restore(Parsable* item)
{
    const auto found = m_File < 0 ? m_Records.end() : m_Records.find(item);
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
    for (const auto& [at, size] : found->second) {
        m_Record.resize(size_t(size));
        if (ReadAt(m_File, &m_Record[0], m_Record.size(), at) != m_Record.size())
            continue;
        SpoolText in(m_Record);
        uint64_t count = 0;
        if (!in.ReadNumber(count) || count != items.size())
            continue;
        for (Parsable* each : items) {
            if (!each->ReadMapFields(in))
                break;
        }
    }
    for (size_t i = 0; i < items.size(); ++i) {
        SpoolText in(now[i]);
        items[i]->ReadMapFields(in);
    }
}

void PropertySpool::Release(Parsable* item)
{
    if (m_Records.find(item) == m_Records.end())
        return;
    std::vector<Parsable*> items;
    item->AppendSubtree(items);
    for (Parsable* each : items)
        each->DropMapFields();
}
