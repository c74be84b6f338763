#pragma once

#include <cstdint>
#include <memory>

class BitReader;
class Box;

// The one place where box classes are chosen: the type alone decides the
// class, whatever the parent.
class BoxFactory {
public:
    // A new box of the class registered for `type`, or null when none is.
    static std::unique_ptr<Box> Construct(uint32_t type, BitReader* reader, const char* name, Box* parent);
    static bool IsRegistered(uint32_t type);
};
