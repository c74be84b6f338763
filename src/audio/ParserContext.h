#pragma once

#include <cstdint>
#include <list>

#include "core/Error.h"
#include "core/FileProperties.h"

// The state an audio parser keeps for one track across its samples, for the
// rules that need the whole track (bit rates among them). The file registry
// holds the contexts by track ID; after the last track the container analysis
// validates each one and deletes it.
class ParserContext {
public:
    virtual ~ParserContext() = default;

    // Appends the findings of the rules over the whole track.
    virtual void Validate(std::list<Error>& errors) = 0;

    // The context of class T of a track. A track without one gets a new T,
    // filed in the registry, and `created` tells so. A track whose context
    // another codec's parser filed under the same ID gives null: that state
    // is not this parser's to read or to replace.
    template <class T>
    static T* ForTrack(uint32_t trackId, bool& created)
    {
        std::map<uint32_t, ParserContext*>& contexts = FileProperties::GlobalFileProperties().m_ParserContexts;
        ParserContext*& slot = contexts[trackId];
        created = slot == nullptr;
        if (created)
            slot = new T();
        return dynamic_cast<T*>(slot);
    }
};
