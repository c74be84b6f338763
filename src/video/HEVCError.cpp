#include "video/HEVCError.h"

#include <cstdarg>

#include "video/VideoErrorText.h"

HEVCError::HEVCError(const BitReader* reader, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    m_Text = VideoErrorText("HEVC validation error:", reader, format, args);
    va_end(args);
}
