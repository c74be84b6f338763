#pragma once

#include <list>

#include "core/Error.h"

// The state an audio parser keeps for one track across its samples, for the
// rules that need the whole track (bit rates among them). The file registry
// holds the contexts by track ID; after the last track the container analysis
// validates each one and deletes it.
class ParserContext {
public:
    virtual ~ParserContext() = default;

    // Appends the findings of the rules over the whole track.
    virtual void Validate(std::list<Error>& errors) = 0;
};
