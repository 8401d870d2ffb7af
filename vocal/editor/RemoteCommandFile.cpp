#include "vocal/editor/RemoteCommandFile.h"

#include "platform/PlatformFiles.h"
#include "platform/PlatformFolders.h"

#include <cstdio>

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

/** The text of the file when it is a regular file of reasonable size. */
std::optional<std::string> readCommands (const juce::File& file)
{
    return veltrane::platform::readSmallFile (file.getFullPathName().toStdString(), RemoteCommandFile::maxFileBytes);
}

bool isBlank (const std::string& text)
{
    return text.find_first_not_of (" \t\r\n\f\v") == std::string::npos;
}
} // namespace

RemoteCommandFile::RemoteCommandFile() : file (defaultCommandFile()) {}

RemoteCommandFile::RemoteCommandFile (juce::File commandFile) : file (std::move (commandFile)) {}

juce::StringArray RemoteCommandFile::takeLines()
{
    juce::StringArray lines;
    if (file == juce::File() || ! file.existsAsFile())
        return lines;

    // A quick look first: an empty or blank file is not touched.
    const auto peek = readCommands (file);
    if (! peek.has_value() || isBlank (*peek))
        return lines;

    // Move the file aside (one atomic rename), then read and remove the moved copy. The controller
    // that writes afterwards creates a fresh file; the empty file left in place is created only if
    // nothing has appeared there meanwhile.
    const auto taken = file.getSiblingFile ("." + file.getFileName() + ".taking");
    if (std::rename (file.getFullPathName().toRawUTF8(), taken.getFullPathName().toRawUTF8()) != 0)
        return lines;

    const auto text = readCommands (taken);
    taken.deleteFile();
    veltrane::platform::createExclusive (file.getFullPathName().toStdString(), "", 0);

    if (! text.has_value())
        return lines;

    // Commands are ASCII words; the rest of a line (a preset name) may be UTF-8. A zero byte ends the text.
    juce::StringArray raw;
    raw.addTokens (juce::String::fromUTF8 (text->c_str()), "\n", {});
    for (const auto& line : raw)
    {
        const auto trimmed = line.trim();
        if (trimmed.isNotEmpty() && trimmed.length() <= maxLineLength)
            lines.add (trimmed);
    }
    return lines;
}
