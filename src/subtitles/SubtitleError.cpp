#include "subtitles/SubtitleError.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "subtitles/Element.h"
#include "subtitles/TimedTextXml.h"

namespace {

std::string FormatMessage(const char* format, va_list args)
{
    char buffer[2048];
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (length <= 0)
        return std::string();
    return std::string(buffer, std::min<size_t>(size_t(length), sizeof buffer - 1));
}

// Each '%' doubled (or a doubled one made single again), in one pass.
std::string Doubled(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        out.push_back(c);
        if (c == '%')
            out.push_back('%');
    }
    return out;
}

std::string Undoubled(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        out.push_back(text[i]);
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%')
            ++i;
    }
    return out;
}

}  // namespace

SubtitleError::SubtitleError(const xercesc::Locator* locator, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string message = FormatMessage(format, args);
    va_end(args);
    Format(TimedTextXml::SystemId(locator), TimedTextXml::Line(locator), message);
}

SubtitleError::SubtitleError(const xercesc::Locator* locator)
{
    Format(TimedTextXml::SystemId(locator), TimedTextXml::Line(locator), std::string());
}

SubtitleError::SubtitleError(const Element& element, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string message = FormatMessage(format, args);
    va_end(args);
    Format(element.m_SystemId, element.m_Line, message);
}

SubtitleError::SubtitleError(const Element& element)
{
    Format(element.m_SystemId, element.m_Line, std::string());
}

void SubtitleError::Format(const std::string& file, uint32_t line, const std::string& message)
{
    std::string text = "Subtitle validation error:\n  File: " + file + "\n  Line: " + std::to_string(line) + ": \n";
    if (!message.empty())
        text += "  Message: " + message + "\n";
    m_Text = Doubled(text);
}

Error SubtitleError::ToError(unsigned id, Severity severity, uint64_t offset) const
{
    // The text read as a format gives each doubled percent sign back once;
    // handing it over as an argument does the same without a format that
    // did not come from the program.
    return Error(SUBT, id, severity, offset, "%s", Undoubled(m_Text).c_str());
}

Error DocumentTooLarge(const std::string& path, uint64_t size)
{
    return Error(SUBT, 42, SEVERITY_ERROR, 0, "File: %s is %llu bytes", path.c_str(),
                 static_cast<unsigned long long>(size));
}
