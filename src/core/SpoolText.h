#pragma once

#include <cstdint>
#include <cstring>
#include <string>

// Bytes that this process wrote for itself to read back later (the property
// spool): numbers of 8 bytes in the machine's order, strings as a length and
// their bytes. Every read is checked against the end all the same.
class SpoolText {
public:
    explicit SpoolText(const std::string& text) : m_At(text.data()), m_End(text.data() + text.size()) {}

    static void AppendNumber(std::string& out, uint64_t value)
    {
        char bytes[8];
        std::memcpy(bytes, &value, 8);
        out.append(bytes, 8);
    }
    static void AppendString(std::string& out, const std::string& value)
    {
        AppendNumber(out, value.size());
        out += value;
    }

    bool ReadNumber(uint64_t& value)
    {
        if (m_End - m_At < 8)
            return false;
        std::memcpy(&value, m_At, 8);
        m_At += 8;
        return true;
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
    // What is left to read, for sizing what a count asks for.
    uint64_t Left() const { return uint64_t(m_End - m_At); }

private:
    const char* m_At;
    const char* m_End;
};
