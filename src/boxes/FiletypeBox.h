#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'ftyp': the brands of the file, checked against the CFF brand rules, the
// file kind and the delivery targets the user named.
class FiletypeBox : public Box {
public:
    FiletypeBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}
    bool Parse() override;

    uint32_t MajorBrand() const { return m_MajorBrand; }
    uint32_t MinorVersion() const { return m_MinorVersion; }
    // The compatible brands, for the maps.
    void ListTable(const Property& table, const EntrySink& entry) const override;

private:
    // The single-track brand rules: a brand found must be targeted, a brand
    // targeted must be found.
    void CheckSingleTrackBrand(const char* brand, unsigned id, bool present, bool targeted, uint64_t offset);

    uint32_t m_MajorBrand = 0;
    uint32_t m_MinorVersion = 0;
    // Where the compatible brands start, and how many the box map lists.
    uint64_t m_BrandsOffset = 0;
    uint64_t m_BrandsListed = 0;
};
