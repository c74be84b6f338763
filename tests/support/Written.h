#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace test {

// What `write` left in the stream it was given, read back whole.
template <typename Write>
std::string Written(Write write)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    write(out);
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

}  // namespace test
