#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class Parsable;

// Holds the recorded properties of finished items in a file of its own
// rather than in memory. A long fragmented file records some kilobytes of
// properties per fragment that nothing reads again but the box map, which
// is written once at the end: they wait here, and the map takes them back
// one top-level box at a time.
class PropertySpool {
public:
    // An unnamed file in `directory`, gone with the process whatever the
    // way it ends. A directory that takes no file ends the run, as a spool
    // that cannot take or give back what is written to it does: the map
    // would miss the properties.
    explicit PropertySpool(const std::string& directory);
    ~PropertySpool();
    PropertySpool(const PropertySpool&) = delete;
    PropertySpool& operator=(const PropertySpool&) = delete;

    // Moves the properties of `item` and of every item below it to the
    // spool.
    void Stash(Parsable* item);
    // Gives the items of `item`'s subtree back what was stashed of them, in
    // the order it was stashed and before what they hold now.
    void Restore(Parsable* item);
    // Frees again what Restore gave back; the stashed copy is not needed
    // after the map.
    void Release(Parsable* item);

private:
    // What messages call the file.
    std::string m_Name;
    int m_File = -1;
    uint64_t m_Size = 0;
    // Where each stashed record of a top-level item lies in the file.
    std::unordered_map<const Parsable*, std::vector<std::pair<uint64_t, uint64_t>>> m_Records;
    std::string m_Record;
};
