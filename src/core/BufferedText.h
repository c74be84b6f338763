#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// Text gathered in memory and handed to a stdio stream in large pieces. The
// box maps of a long fragmented file run to hundreds of megabytes made of
// millions of short lines; one formatted call per line costs more than the
// digest of the whole file.
//
// The storage is borrowed from one buffer per thread and given back when the
// object ends, so writers made one after another (one per box of the map)
// reuse the same memory. Everything appended reaches the stream, in order,
// when Flush is called or the object ends; code that hands the stream to
// anything that writes to it directly must flush first.
class BufferedText {
public:
    explicit BufferedText(FILE* file);
    ~BufferedText();
    BufferedText(const BufferedText&) = delete;
    BufferedText& operator=(const BufferedText&) = delete;

    BufferedText& Append(std::string_view text)
    {
        m_Text.append(text.data(), text.size());
        FlushIfLarge();
        return *this;
    }
    BufferedText& Append(char c)
    {
        m_Text.push_back(c);
        return *this;
    }
    // Decimal digits, as "%llu" writes them.
    BufferedText& AppendUnsigned(uint64_t value);
    // Decimal as "% 16lld" writes it: a blank (or the minus sign) before the
    // digits, the whole right-aligned in 16 columns.
    BufferedText& AppendOffsetColumn(int64_t value);
    BufferedText& AppendSpaces(size_t count)
    {
        m_Text.append(count, ' ');
        return *this;
    }
    // Two spaces per level; nothing for 0 or less.
    BufferedText& AppendIndent(int depth)
    {
        if (depth > 0)
            m_Text.append(size_t(depth) * 2, ' ');
        return *this;
    }

    // The text not yet written, for helpers that append to a string.
    std::string& Text() { return m_Text; }

    // Hands what was appended to the stream when it has grown large.
    void FlushIfLarge()
    {
        if (m_Text.size() >= FLUSH_SIZE)
            Flush();
    }
    // Hands everything appended so far to the stream.
    void Flush();

    static constexpr size_t FLUSH_SIZE = size_t(1) << 20;

private:
    FILE* m_File;
    std::string m_Text;
};
