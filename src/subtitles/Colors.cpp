/*
 * Looks a colour name up by scanning a fixed table from the top and comparing whole strings.
 */
#include "subtitles/Colors.h"

namespace {

struct NamedColor {
    const char* m_Name;
    uint32_t m_Rgba;
};

// clang-format off
constexpr NamedColor NAMED_COLORS[] = {
    {"transparent", 0x00000000},
    {"black",       0x000000FF},
    {"silver",      0xC0C0C0FF},
    {"gray",        0x808080FF},
    {"white",       0xFFFFFFFF},
    {"maroon",      0x800000FF},
    {"red",         0xFF0000FF},
    {"purple",      0x800080FF},
    {"fuchsia",     0xFF00FFFF},
    {"magenta",     0xFF00FFFF},
    {"green",       0x008000FF},
    {"lime",        0x00FF00FF},
    {"olive",       0x808000FF},
    {"yellow",      0xFFFF00FF},
    {"navy",        0x000080FF},
    {"blue",        0x0000FFFF},
    {"teal",        0x008080FF},
    {"aqua",        0x00FFFFFF},
    {"cyan",        0x00FFFFFF},
};
// clang-format on

}  // namespace

const Colors COLORS;

bool Colors::Find(const std::string& name, uint32_t& rgba) const
{
    for (const NamedColor& color : NAMED_COLORS) {
        // The output is written on a match alone; after a miss ComputeColor still has its initial
        // 0 to build hex digits on. Two names may share a value, as "aqua" and "cyan" do.
        if (name == color.m_Name) {
            rgba = color.m_Rgba;
            return true;
        }
    }
    return false;
}
