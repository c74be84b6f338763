#pragma once

#include <cstdarg>
#include <string>

class BitReader;

// The detail text of a video stream finding: a heading line naming the
// coding, the base name of the file the stream parser reads (the track
// file), and the message when there is one, each line ended by a line feed.
// The message is cut at 2047 characters. The text goes into a finding as an
// argument, never as a format, so a percent sign in it is shown as it is.
std::string VideoErrorText(const char* heading, const BitReader* reader, const char* format, va_list args);
