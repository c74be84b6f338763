#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// Estimates of what parsed items hold on the heap, for the bound on the
// memory that the trees of a file take: each block its bytes and what the
// allocator keeps beside them.
namespace held {

// What the allocator keeps beside each block it gives.
constexpr uint64_t BLOCK_OVERHEAD = 16;

inline uint64_t Block(uint64_t bytes)
{
    return bytes ? bytes + BLOCK_OVERHEAD : 0;
}

// A text short enough to be kept inside its object holds no block.
inline uint64_t Text(const std::string& text)
{
    static const size_t inside = std::string().capacity();
    return text.capacity() > inside ? Block(text.capacity() + 1) : 0;
}

template <class T>
uint64_t Elements(const std::vector<T>& elements)
{
    return Block(uint64_t(elements.capacity()) * sizeof(T));
}

// A deque keeps its elements in blocks of 512 bytes (of one element where
// it is larger), one more than they fill, and the addresses of the blocks
// in a map that grows to about twice their number.
template <class T>
uint64_t Elements(const std::deque<T>& elements)
{
    constexpr uint64_t perBlock = sizeof(T) < 512 ? 512 / sizeof(T) : 1;
    const uint64_t blocks = elements.size() / perBlock + 1;
    return blocks * Block(perBlock * sizeof(T)) + Block((2 * blocks + 2) * sizeof(void*));
}

// The nodes of a tree (a map or a set) of `count` values of type V: each
// holds its colour and three links before its value.
template <class V>
uint64_t TreeNodes(uint64_t count)
{
    struct Node {
        void* links[4];
        V value;
    };
    return count * Block(sizeof(Node));
}

}  // namespace held
