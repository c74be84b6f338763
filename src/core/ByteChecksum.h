#pragma once

#include <cstddef>
#include <cstdint>

// A checksum of a run of bytes, given in as many pieces as come: the same
// bytes give the same number however they are cut, and bytes that differ
// another one but by a rare chance. It tells whether bytes read again, or
// read by someone else, are those read before, at several gigabytes a
// second; it is no digest that a report could name.
class ByteChecksum {
public:
    // For a run of `length` bytes.
    explicit ByteChecksum(uint64_t length);

    // The next `count` bytes of the run.
    void Add(const uint8_t* bytes, size_t count);
    // The checksum of the bytes given so far, taken as the whole run.
    uint64_t Value() const;

private:
    uint64_t m_Sum;
    // The bytes of a word not yet whole, where a piece ended inside one.
    uint8_t m_Carry[8] = {};
    unsigned m_Carried = 0;
};
