#include "core/ConfigOptions.h"

// Temporary: until boxes exist every item is treated as one that is not a box.
MessageLevel ConfigOptions::MessageLevelForParsable(Parsable*) const
{
    return MESSAGE_LEVEL_ERROR;
}
