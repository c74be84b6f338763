#pragma once

#include <xercesc/util/XMLString.hpp>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "xml/ElementPool.h"

namespace test {

// The chain of the XML parser's pool of elements that no schema declares
// that an element of the local name `name` (of ASCII characters) falls in,
// by the parser's own hash of the name's characters.
inline size_t ChainOf(const std::string& name)
{
    const std::u16string units(name.begin(), name.end());
    return size_t(xercesc::XMLString::hash(units.c_str(), ElementPool::CHAINS));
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

// The first name of one letter whose chain holds none of the names `taken`
// (the document's own elements): a chain that a document can fill alone.
inline std::string NameOfAChainApart(std::initializer_list<const char*> taken)
{
    for (char letter = 'a';; ++letter) {
        bool apart = true;
        for (const char* name : taken)
            apart = apart && ChainOf(name) != ChainOf(std::string(1, letter));
        if (apart)
            return std::string(1, letter);
    }
}

// The worst order of names in the parser's pool of elements: in an element
// <g>, the empty element <first/> and `names` - 1 others whose local names
// fall in its chain (<stem><k>), each in `namespaces` namespaces (the
// document's default, then "u:1" on, each declared as the element's
// default); then elements <g> of 1,000 <first/> each until the text is some
// `bytes` long. The pool puts each element it meets first at the head of
// its chain, so that each of those <first/> walks every other of the chain
// before it reaches its own, at the chain's end. Neither <g> nor the
// elements the text is put in may fall in that chain (see
// NameOfAChainApart).
inline std::string ChainTail(const std::string& first, uint32_t names, uint32_t namespaces, uint64_t bytes,
                             const std::string& stem = "e")
{
    std::vector<std::string> chained = NamesOfChain(ChainOf(first), names > 0 ? names - 1 : 0, stem);
    chained.insert(chained.begin(), first);
    std::string text = "<g>";
    for (uint32_t k = 0; k < namespaces; ++k) {
        const std::string declared = k == 0 ? "" : " xmlns=\"u:" + std::to_string(k) + "\"";
        for (const std::string& name : chained)
            text += "<" + name + declared + "/>";
    }
    text += "</g>\n";
    std::string group = "<g>";
    for (int i = 0; i < 1000; ++i)
        group += "<" + first + "/>";
    group += "</g>\n";
    text.reserve(size_t(bytes));
    while (text.size() + group.size() <= bytes)
        text += group;
    return text;
}

}  // namespace test
