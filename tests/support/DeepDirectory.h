#pragma once

// A chain of nested directories made below `base` and entered, for tests of
// a working directory whose path may be longer than the system takes in one
// call (PATH_MAX): each level is made and entered by its own name.
//
//   test::DeepDirectory deep(dir.Path(), 50, 100);  // a path of some 5,100 bytes
//   ... the process now works in deep.Path() ...

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace test {

// Restores the working directory and removes the chain, which must be left
// empty, one level at a time, since its full path may be too long for one
// call.
class DeepDirectory {
public:
    DeepDirectory(const std::string& base, size_t depth, size_t nameLength)
        : m_Old(std::filesystem::current_path()), m_Name(nameLength, 'd')
    {
        m_Path = std::filesystem::canonical(base).string();
        if (::chdir(m_Path.c_str()) != 0)
            return;
        for (size_t i = 0; i < depth; ++i) {
            if (::mkdir(m_Name.c_str(), 0777) != 0 || ::chdir(m_Name.c_str()) != 0)
                return;
            m_Path += "/" + m_Name;
            ++m_Depth;
        }
    }
    ~DeepDirectory()
    {
        for (; m_Depth > 0; --m_Depth) {
            if (::chdir("..") != 0 || ::rmdir(m_Name.c_str()) != 0)
                break;
        }
        std::error_code ignored;
        std::filesystem::current_path(m_Old, ignored);
    }
    DeepDirectory(const DeepDirectory&) = delete;
    DeepDirectory& operator=(const DeepDirectory&) = delete;

    size_t Depth() const { return m_Depth; }
    const std::string& Path() const { return m_Path; }

private:
    std::filesystem::path m_Old;
    std::string m_Name;
    std::string m_Path;
    size_t m_Depth = 0;
};

}  // namespace test
