#include "vocal/editor/RemoteCommandFile.h"

#include "platform/PlatformFolders.h"
#include "platform/Utf8Check.h"

namespace
{
juce::File defaultCommandFile()
{
    const auto appData = veltrane::platform::appDataFolder();
    if (appData.empty())
        return {};

    const juce::File folder (juce::String ((appData / "Kelvaro").string()));
    if (! folder.isDirectory())
        folder.createDirectory();
    return folder.getChildFile ("QuorvaneIPC_v8.dat");
}

veltrane::platform::AppendedLinesFile::Limits commandLimits()
{
    veltrane::platform::AppendedLinesFile::Limits limits;
    // A line of maxLineLength characters may take four bytes each.
    limits.maxLineBytes = 4 * (size_t) RemoteCommandFile::maxLineLength;
    return limits;
}
} // namespace

RemoteCommandFile::RemoteCommandFile() : RemoteCommandFile (defaultCommandFile()) {}

RemoteCommandFile::RemoteCommandFile (juce::File commandFile)
    : file (std::move (commandFile)),
      lines (file == juce::File() ? std::filesystem::path() : std::filesystem::path (file.getFullPathName().toStdString()),
             commandLimits())
{
}

juce::StringArray RemoteCommandFile::takeLines (int maxLines)
{
    juce::StringArray result;
    const auto taken = lines.take ((size_t) juce::jmax (0, maxLines));
    moreWaiting = taken.more;

    for (const auto& bytes : taken.lines)
    {
        // JUCE sizes its buffer by decoded characters but copies bytes: only checked UTF-8 may
        // become text. Commands are ASCII words; the rest of a line (a preset name) may be UTF-8.
        if (! veltrane::platform::isValidUtf8 (bytes) || bytes.find ('\0') != std::string::npos)
            continue;

        const auto line = juce::String::fromUTF8 (bytes.data(), (int) bytes.size()).trim();
        if (line.isNotEmpty() && line.length() <= maxLineLength)
            result.add (line);
    }
    return result;
}
