#pragma once

#include <cstddef>
#include <cstdint>

// A keyed hash of a run of bytes (SipHash-1-3), given in as many pieces as
// come: the same bytes give the same value however they are cut. It tells
// whether bytes read again, or read by someone else, are those read before,
// at several gigabytes a second; it is no digest that a report could name.
//
// The key is the run's own, drawn from the system's random source when the
// first hash is made and known to no one outside the process. A checksum
// without one can be aimed at: each of its steps can be undone, so that a
// writer who changes bytes the run has read can solve other bytes of the
// same run to give the old value again. Without the key no bytes can be
// solved, and other bytes give the same value but by a chance of one in
// 2^64, whoever chose them. A writer never learns a value either: none
// leaves the process.
class KeyedHash {
public:
    static constexpr size_t KEY_SIZE = 16;

    // Keyed with the run's key. The first one made draws it; a random source
    // that gives none ends the run (status 255), which no fixed key may
    // stand in for. The thread of a digest makes none: the ranges it
    // compares come with their hashes from the reader that lent them.
    KeyedHash();
    // Keyed with `key`.
    explicit KeyedHash(const uint8_t (&key)[KEY_SIZE]);

    // The next `count` bytes of the run.
    void Add(const uint8_t* bytes, size_t count);
    // The hash of the bytes given so far, taken as the whole run.
    uint64_t Value() const;

    // Fills `key` from the system's random source: false, with errno set,
    // when the source gives nothing.
    static bool DrawKey(uint8_t (&key)[KEY_SIZE]);

private:
    uint64_t m_State[4];
    uint64_t m_Length = 0;
    // The bytes of a word not yet whole, where a piece ended inside one.
    uint8_t m_Carry[8] = {};
    unsigned m_Carried = 0;
};
