#pragma once

#include <cstdint>
#include <cstring>
#include <string>

// Bytes that this process wrote for itself to read back later (the spools):
// numbers seven bits a byte, the lowest first, each byte but the last with
// its top bit set, and strings as a length and their bytes. Most numbers a
// spool keeps are small (counts, marks, lengths, kinds of findings), and a
// long file's spools hold hundreds of millions of them: eight bytes each
// made their files several times what they hold. Every read is checked
// against the end all the same.
class SpoolText {
public:
    explicit SpoolText(const std::string& text) : m_At(text.data()), m_End(text.data() + text.size()) {}
    SpoolText(const char* bytes, size_t size) : m_At(bytes), m_End(bytes + size) {}

    // The most bytes a number takes.
    static constexpr size_t MAX_NUMBER_BYTES = 10;

    static void AppendNumber(std::string& out, uint64_t value)
    {
        char bytes[MAX_NUMBER_BYTES];
        out.append(bytes, EncodeNumber(value, bytes));
    }
    // Writes `value` into `bytes` (room for MAX_NUMBER_BYTES); how many it took.
    static size_t EncodeNumber(uint64_t value, char* bytes)
    {
        size_t n = 0;
        for (; value >= 0x80; value >>= 7)
            bytes[n++] = char(0x80 | (value & 0x7F));
        bytes[n++] = char(value);
        return n;
    }
    static void AppendString(std::string& out, const std::string& value)
    {
        AppendNumber(out, value.size());
        out += value;
    }

    bool ReadNumber(uint64_t& value)
    {
        value = 0;
        for (unsigned shift = 0; m_At < m_End && shift < 64; shift += 7) {
            const uint8_t byte = uint8_t(*m_At++);
            value |= uint64_t(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                return true;
        }
        return false;
    }
    bool ReadString(std::string& value)
    {
        uint64_t size = 0;
        if (!ReadNumber(size) || size > uint64_t(m_End - m_At))
            return false;
        value.assign(m_At, size_t(size));
        m_At += size;
        return true;
    }
    // The next `count` bytes, as they are.
    bool ReadBytes(uint64_t count, std::string& value)
    {
        if (count > uint64_t(m_End - m_At))
            return false;
        value.assign(m_At, size_t(count));
        m_At += count;
        return true;
    }
    // What is left to read, for sizing what a count asks for.
    uint64_t Left() const { return uint64_t(m_End - m_At); }

private:
    const char* m_At;
    const char* m_End;
};
