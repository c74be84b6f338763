#pragma once

#include <cstdint>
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

}  // namespace held
