#pragma once

#include <cstdint>
#include <string>

// The named colours of timed-text styles as RGBA (red in the most significant
// byte, alpha in the least). Names match exactly, case included.
class Colors {
public:
    // False when the name is not a colour name.
    bool Find(const std::string& name, uint32_t& rgba) const;
};

extern const Colors COLORS;
