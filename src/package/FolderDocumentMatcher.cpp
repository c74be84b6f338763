#include "package/FolderDocumentMatcher.h"

#include <algorithm>
#include <numeric>

namespace {

uint64_t& Steps()
{
    static uint64_t steps = 0;
    return steps;
}

// The automaton of a run of distinct, non-empty keys, sorted. Node 0 is the
// root (the empty text); the others are numbered breadth first, so that the
// children of a node are consecutive and sorted by their byte. Each node
// knows the key that ends there, its failure link (the node of the longest
// proper end of its text that the trie holds) and its output link (the
// nearest node on the failure chain where a key ends).
class KeyAutomaton {
public:
    KeyAutomaton(const std::vector<std::string_view>& keys, uint32_t first, uint32_t last)
    {
        // The keys that share each node's text, as a range of `keys`: a
        // node's children split it by the byte after that text.
        struct Range {
            uint32_t m_First;
            uint32_t m_Last;
        };
        std::vector<Range> ranges{{first, last}};
        AddNode(0, 0, 0);
        // Level by level: the nodes of one depth make those of the next.
        size_t levelStart = 0;
        for (size_t depth = 0; levelStart < m_Byte.size(); ++depth) {
            const size_t levelEnd = m_Byte.size();
            for (size_t node = levelStart; node < levelEnd; ++node) {
                m_FirstChild.push_back(uint32_t(m_Byte.size()));
                uint32_t k = ranges[node].m_First;
                const uint32_t end = ranges[node].m_Last;
                // The key that ends here sorts first, and was noted when the
                // node was made.
                if (k < end && keys[k].size() == depth)
                    ++k;
                while (k < end) {
                    const uint8_t byte = uint8_t(keys[k][depth]);
                    uint32_t next = k + 1;
                    while (next < end && uint8_t(keys[next][depth]) == byte)
                        ++next;
                    ++Steps();
                    // Every node of the failure chain lies at a lower depth:
                    // its children are made already.
                    const uint32_t failure = node == 0 ? 0 : Next(m_Failure[node], byte);
                    const uint32_t key = keys[k].size() == depth + 1 ? k + 1 : 0;
                    AddNode(byte, failure, key);
                    ranges.push_back({k, next});
                    k = next;
                }
            }
            levelStart = levelEnd;
        }
        m_FirstChild.push_back(uint32_t(m_Byte.size()));
    }

    // The node reached from `node` by `byte`.
    uint32_t Next(uint32_t node, uint8_t byte) const
    {
        for (;;) {
            ++Steps();
            if (const uint32_t child = Child(node, byte))
                return child;
            if (node == 0)
                return 0;
            node = m_Failure[node];
        }
    }

    // 1 + the index of the key that ends at `node`, or 0.
    uint32_t KeyAt(uint32_t node) const { return m_Key[node]; }
    // The nearest node below `node` on its failure chain where a key ends; 0: none.
    uint32_t Output(uint32_t node) const { return m_Output[node]; }

private:
    void AddNode(uint8_t byte, uint32_t failure, uint32_t key)
    {
        m_Byte.push_back(byte);
        m_Failure.push_back(failure);
        m_Output.push_back(m_Key.empty() ? 0 : m_Key[failure] ? failure : m_Output[failure]);
        m_Key.push_back(key);
    }

    // The child of `node` by `byte`; 0 (never a child) when it has none.
    uint32_t Child(uint32_t node, uint8_t byte) const
    {
        const auto first = m_Byte.begin() + m_FirstChild[node];
        const auto last = m_Byte.begin() + m_FirstChild[node + 1];
        const auto found = std::lower_bound(first, last, byte);
        return found != last && *found == byte ? uint32_t(found - m_Byte.begin()) : 0;
    }

    std::vector<uint8_t> m_Byte;
    std::vector<uint32_t> m_FirstChild;
    std::vector<uint32_t> m_Failure;
    std::vector<uint32_t> m_Output;
    std::vector<uint32_t> m_Key;
};

}  // namespace

uint64_t FolderDocumentMatcher::StepsTaken()
{
    return Steps();
}

std::vector<FolderDocumentMatcher::Documents> FolderDocumentMatcher::Match(const std::vector<std::string_view>& names,
                                                                           const std::vector<std::string_view>& keys,
                                                                           size_t keyBytesPerPass)
{
    std::vector<Documents> found(keys.size());
    size_t longestName = 0;
    for (std::string_view name : names)
        longestName = std::max(longestName, name.size());

    // Each distinct key once, sorted. An empty key is held by every name,
    // and one longer than every name by none.
    std::vector<uint32_t> order;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].empty()) {
            Documents& first = found[i];
            while (first.m_Count < DOCUMENTS_PER_FOLDER && first.m_Count < names.size()) {
                first.m_Index[first.m_Count] = first.m_Count;
                ++first.m_Count;
            }
        } else if (keys[i].size() <= longestName) {
            order.push_back(uint32_t(i));
        }
    }
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    std::vector<std::string_view> distinct;
    // For each key of `order`, the index of its text in `distinct`.
    std::vector<uint32_t> distinctOf(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        if (distinct.empty() || distinct.back() != keys[order[i]])
            distinct.push_back(keys[order[i]]);
        distinctOf[i] = uint32_t(distinct.size() - 1);
    }

    std::vector<Documents> distinctFound(distinct.size());
    // The last name each distinct key was found in.
    std::vector<size_t> lastName(distinct.size(), SIZE_MAX);
    for (uint32_t first = 0; first < distinct.size();) {
        uint32_t last = first;
        size_t bytes = 0;
        do {
            bytes += distinct[last].size();
            ++last;
        } while (last < distinct.size() && bytes + distinct[last].size() <= keyBytesPerPass);

        const KeyAutomaton automaton(distinct, first, last);
        for (size_t n = 0; n < names.size(); ++n) {
            uint32_t node = 0;
            for (const char c : names[n]) {
                node = automaton.Next(node, uint8_t(c));
                // The keys that end here, longest first. A key found in this
                // name already, or in as many names as are wanted, stops the
                // walk: the keys after it end inside it, so they were found
                // with it, or are in as many names.
                for (uint32_t at = automaton.KeyAt(node) ? node : automaton.Output(node); at != 0;
                     at = automaton.Output(at)) {
                    ++Steps();
                    const uint32_t key = automaton.KeyAt(at) - 1;
                    Documents& documents = distinctFound[key];
                    if (lastName[key] == n || documents.m_Count == DOCUMENTS_PER_FOLDER)
                        break;
                    lastName[key] = n;
                    documents.m_Index[documents.m_Count++] = n;
                }
            }
        }
        first = last;
    }
    for (size_t i = 0; i < order.size(); ++i)
        found[order[i]] = distinctFound[distinctOf[i]];
    return found;
}
