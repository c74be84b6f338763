#include "core/BufferedText.h"

#include <charconv>

namespace {

// The memory one writer after another reuses on this thread.
std::string& SpareStorage()
{
    thread_local std::string spare;
    return spare;
}

}  // namespace

BufferedText::BufferedText(FILE* file) : m_File(file)
{
    // A writer made while another is alive on this thread finds the spare
    // storage taken and starts with its own.
    m_Text.swap(SpareStorage());
    m_Text.clear();
}

BufferedText::~BufferedText()
{
    Flush();
    std::string& spare = SpareStorage();
    if (spare.capacity() < m_Text.capacity())
        spare.swap(m_Text);
}

void BufferedText::Flush()
{
    if (!m_Text.empty() && m_File)
        fwrite_unlocked(m_Text.data(), 1, m_Text.size(), m_File);
    m_Text.clear();
}

BufferedText& BufferedText::AppendUnsigned(uint64_t value)
{
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    m_Text.append(digits, size_t(end.ptr - digits));
    return *this;
}

BufferedText& BufferedText::AppendOffsetColumn(int64_t value)
{
    char text[24];
    text[0] = value < 0 ? '-' : ' ';
    // The magnitude in unsigned arithmetic, so that the most negative value has one.
    const uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    const std::to_chars_result end = std::to_chars(text + 1, text + sizeof text, magnitude);
    const size_t length = size_t(end.ptr - text);
    if (length < 16)
        m_Text.append(16 - length, ' ');
    m_Text.append(text, length);
    return *this;
}
