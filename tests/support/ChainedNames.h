#pragma once

#include <xercesc/util/XMLString.hpp>

#include <cstddef>
#include <string>
#include <vector>

#include "xml/MarkupBounds.h"

namespace test {

// The chain of the XML parser's pool of elements that no schema declares
// that an element of the local name `name` (of ASCII characters) falls in,
// by the parser's own hash of the name's characters.
inline size_t ChainOf(const std::string& name)
{
    const std::u16string units(name.begin(), name.end());
    return size_t(xercesc::XMLString::hash(units.c_str(), MarkupBounds::CHAINS));
}

// `count` names of elements that fall in the chain `chain`, or in any other
// where `other`: the names <stem><k> of that chain, in the order of k.
inline std::vector<std::string> NamesOfChain(size_t chain, size_t count, const std::string& stem = "e",
                                             bool other = false)
{
    std::vector<std::string> names;
    for (size_t k = 0; names.size() < count; ++k) {
        const std::string name = stem + std::to_string(k);
        if (other) {
            if (ChainOf(name) != chain)
                names.push_back(name);
            continue;
        }
        if (ChainOf(name) == chain)
            names.push_back(name);
    }
    return names;
}

}  // namespace test
