/*
 * Keeps one grammar pool per key: Add makes it, the caller fills it, Lock closes it and the
 * destructor frees it.
 */
#include "xml/SchemaGrammars.h"

#include <xercesc/framework/XMLGrammarPoolImpl.hpp>
#include <xercesc/util/PlatformUtils.hpp>

using namespace xercesc;

SchemaGrammars::SchemaGrammars() = default;

SchemaGrammars::~SchemaGrammars()
{
    for (auto& entry : m_Sets)
        delete entry.second.m_Pool;
}

const SchemaGrammars::Set* SchemaGrammars::Find(const std::string& key) const
{
    const auto found = m_Sets.find(key);
    return found == m_Sets.end() ? nullptr : &found->second;
}

SchemaGrammars::Set& SchemaGrammars::Add(const std::string& key)
{
    // A known key returns its existing set, pool and outcome included; only a new one gets a pool.
    Set& set = m_Sets[key];
    if (!set.m_Pool)
        set.m_Pool = new XMLGrammarPoolImpl(XMLPlatformUtils::fgMemoryManager);
    return set;
}

void SchemaGrammars::Lock(Set& set)
{
    set.m_Pool->lockPool();
}
