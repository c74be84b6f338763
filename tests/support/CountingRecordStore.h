#pragma once

// Keeps the records of a parsed file's movie fragments away from their trees,
// as the spool of a long file does, and counts how often a record is read:
// the checks over the whole file read each about once, however many of their
// boxes ask.
//
//   auto file = std::make_unique<test::ParsedFile>(w, FILE_KIND_UVU, false);
//   test::CountingRecordStore store;
//   store.TakeFromRegistry();
//   test::RunPass2(*file);
//   EXPECT_LE(store.Reads(), ...);

#include <cstddef>
#include <vector>

#include "core/FileProperties.h"

namespace test {

class CountingRecordStore : public MovieFragmentRecordStore {
public:
    CountingRecordStore() = default;
    CountingRecordStore(const CountingRecordStore&) = delete;
    CountingRecordStore& operator=(const CountingRecordStore&) = delete;
    ~CountingRecordStore() override
    {
        FileProperties& registry = FileProperties::GlobalFileProperties();
        if (registry.m_MovieFragmentStore == this)
            registry.m_MovieFragmentStore = nullptr;
    }

    // Takes the record of every fragment the registry lists, which from then
    // on stands for the fragment there: its tree leaves the list.
    void TakeFromRegistry()
    {
        FileProperties& registry = FileProperties::GlobalFileProperties();
        for (size_t i = 0; i < registry.m_MovieFragmentBoxes.size(); ++i) {
            m_Records.push_back(registry.MovieFragment(i));
            registry.m_MovieFragmentBoxes[i] = nullptr;
        }
        registry.m_MovieFragmentStore = this;
    }

    MovieFragmentRecord Get(size_t i) override
    {
        ++m_Reads;
        return i < m_Records.size() ? m_Records[i] : MovieFragmentRecord();
    }

    size_t Reads() const { return m_Reads; }

private:
    std::vector<MovieFragmentRecord> m_Records;
    size_t m_Reads = 0;
};

}  // namespace test
