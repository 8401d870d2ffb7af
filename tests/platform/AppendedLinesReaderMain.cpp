// A reader of an appended-lines file in a process of its own, for the test of readers in several
// processes: appended_lines_reader <file> <output> <stop-file>. Takes lines as an editor does,
// writes each one to the output, and ends when the stop file exists and nothing is left to take.
#include "platform/AppendedLinesFile.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

int main (int argc, char** argv)
{
    if (argc != 4)
        return 2;

    veltrane::platform::AppendedLinesFile file (argv[1]);
    std::ofstream out (argv[2], std::ios::binary);
    const std::filesystem::path stop (argv[3]);

    for (;;)
    {
        // Looked at before the take: the writers had finished when the stop file appeared, so an
        // empty take after it means every line is taken.
        const bool stopping = std::filesystem::exists (stop);
        const auto taken = file.take (32);
        for (const auto& line : taken.lines)
            out << line << '\n';
        if (taken.lines.empty() && ! taken.more)
        {
            if (stopping)
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }
    out.flush();
    return out ? 0 : 1;
}
