/*
 * Implements the end-of-track hook as a no-op that leaves the list unchanged.
 */
#include "audio/EC3ParserContext.h"

void EC3ParserContext::Validate(std::list<Error>& /*errors*/) {}
