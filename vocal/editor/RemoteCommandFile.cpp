#include "vocal/editor/RemoteCommandFile.h"

#include "platform/PlatformFolders.h"
#include "platform/Utf8Text.h"

#include <optional>

namespace
{
juce::File defaultCommandFile()
{
    const auto appData = veltrane::platform::appDataFolder();
    if (appData.empty())
        return {};

    const auto folder = veltrane::platform::fileFromPath (appData / "Kelvaro");
    if (folder == juce::File())
        return {};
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

/** The command a line holds: its trimmed text, or nothing for a line that never runs (not valid
    UTF-8, empty, longer than RemoteCommandFile::maxLineLength). Lines with zero bytes never come
    out of the file. */
std::optional<juce::String> commandIn (const std::string& bytes)
{
    // Commands are ASCII words; the rest of a line (a preset name) may be UTF-8.
    const auto text = veltrane::platform::textFromUtf8 (bytes.data(), bytes.size());
    if (! text)
        return std::nullopt;

    auto line = text->trim();
    if (line.isEmpty() || line.length() > RemoteCommandFile::maxLineLength)
        return std::nullopt;
    return line;
}
} // namespace

RemoteCommandFile::RemoteCommandFile() : RemoteCommandFile (defaultCommandFile()) {}

RemoteCommandFile::RemoteCommandFile (juce::File commandFile)
    : file (std::move (commandFile)),
      lines (file == juce::File() ? std::filesystem::path() : std::filesystem::path (file.getFullPathName().toStdString()),
             commandLimits())
{
}

void RemoteCommandFile::takeLines (int maxLines, const std::function<bool (const juce::String&)>& run,
                                   const std::function<bool (const juce::String&)>& admit)
{
    std::function<bool (const std::string&)> admitBytes;
    if (admit)
        admitBytes = [&admit] (const std::string& bytes)
        {
            const auto line = commandIn (bytes);
            return ! line || admit (*line);
        };

    moreWaiting = lines.takeEach ((size_t) juce::jmax (0, maxLines), [&run] (const std::string& bytes)
    {
        const auto line = commandIn (bytes);
        return ! line || run (*line);
    }, admitBytes);
}

juce::StringArray RemoteCommandFile::takeLines (int maxLines)
{
    juce::StringArray result;
    takeLines (maxLines, [&result] (const juce::String& line)
    {
        result.add (line);
        return true;
    });
    return result;
}
