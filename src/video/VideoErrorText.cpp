/*
 * Formats the message into a fixed buffer, then joins heading, file and message lines into one
 * string.
 */
#include "video/VideoErrorText.h"

#include <cstdio>

#include "core/BitReader.h"

std::string VideoErrorText(const char* heading, const BitReader* reader, const char* format, va_list args)
{
    char message[2048];
    message[0] = '\0';
    if (format)
        std::vsnprintf(message, sizeof message, format, args);

    // Without a reader the name stays empty but its line is still written; "/a/b.265" gives
    // "b.265".
    std::string fileName;
    if (reader) {
        const std::string& path = reader->Path();
        const size_t slash = path.rfind('/');
        fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    }
    std::string text = std::string(heading) + "\n  File: " + fileName + "\n";
    if (message[0] != '\0')
        text += std::string("  Message: ") + message + "\n";
    return text;
}
