/*
 * Builds the text of AVC findings through one shared formatter, from direct variadic arguments or
 * from a va_list that its caller started and ends.
 */
#include "video/AVCError.h"

#include <cstdarg>

#include "video/VideoErrorText.h"

AVCError::AVCError(const BitReader* reader, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    m_Text = VideoErrorText("AVC validation error:", reader, format, args);
    va_end(args);
}

AVCError AVCError::FromArgs(const BitReader* reader, const char* format, va_list args)
{
    AVCError error;
    error.m_Text = VideoErrorText("AVC validation error:", reader, format, args);
    return error;
}
