#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Which XML documents of a media package each presentation folder holds: of
// the documents, in member order, the first three whose name holds the
// folder's name anywhere (an empty name is held by every document).
//
// A package of 60,000 folders and 100 documents of 4,000-byte names is a few
// megabytes, and searching each folder's name in each document's name took
// minutes. The folder names are instead made into one automaton (a trie of
// the names, each node linked to the longest end of its text that is also in
// the trie), which reads each document name once and finds every folder name
// in it as it goes: the work grows with the bytes of the names, not with the
// number of folders times the number of documents. The automaton is built
// for a share of the folder names at a time, so that what it holds stays
// bounded whatever the number and length of the names.
class FolderDocumentMatcher {
public:
    static constexpr size_t DOCUMENTS_PER_FOLDER = 3;
    // Folder name bytes made into one automaton, for which the document
    // names are read once: some 50 MB of automaton.
    static constexpr size_t KEY_BYTES_PER_PASS = size_t(1) << 21;

    struct Documents {
        size_t m_Count = 0;
        // The first m_Count hold document indices, rising.
        size_t m_Index[DOCUMENTS_PER_FOLDER] = {};
    };

    // For each of `keys` (the folder names), the documents of `names` that
    // hold it; an automaton takes keys of up to `keyBytesPerPass` bytes in
    // all, or one key.
    static std::vector<Documents> Match(const std::vector<std::string_view>& names,
                                        const std::vector<std::string_view>& keys,
                                        size_t keyBytesPerPass = KEY_BYTES_PER_PASS);

    // Steps taken by all matchings so far: each name byte read or made into
    // the automaton and each link followed. What a package's names cost.
    static uint64_t StepsTaken();
};
