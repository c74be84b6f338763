/*
 * Formats HEVC findings into m_Text through one shared call, from variadic arguments or a caller's
 * va_list.
 */
#include "video/HEVCError.h"

#include <cstdarg>

#include "video/VideoErrorText.h"

namespace {

const char* const HEADING = "HEVC validation error:";

}  // namespace

HEVCError::HEVCError(const BitReader* reader, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    m_Text = VideoErrorText(HEADING, reader, format, args);
    va_end(args);
}

HEVCError HEVCError::FromArgs(const BitReader* reader, const char* format, va_list args)
{
    // A va_list cannot be passed on through the variadic constructor, so m_Text is filled
    // directly.
    HEVCError error;
    error.m_Text = VideoErrorText(HEADING, reader, format, args);
    return error;
}
