// What this process has written so far, read from /proc: lets a test count the bytes a piece of
// work wrote, whatever files it wrote them to.
#pragma once

#include <fstream>
#include <string>

namespace veltrane::test
{
/** Bytes this process has handed to write(2) and its kin so far (wchar of /proc/self/io); -1
    when it cannot be read. */
inline long long bytesWrittenSoFar()
{
    std::ifstream io ("/proc/self/io");
    for (std::string line; std::getline (io, line);)
        if (line.rfind ("wchar:", 0) == 0)
            return std::stoll (line.substr (6));
    return -1;
}

} // namespace veltrane::test
