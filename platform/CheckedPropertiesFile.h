// The framework's properties file (XML form) with every write going through the checked atomic
// replace of PlatformFiles. The framework's own writer checks only the stream's error flag, which a
// short write on a full disk does not set, and then renames the cut file over the good one.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace veltrane::platform
{
class CheckedPropertiesFile : public juce::PropertiesFile
{
public:
    /** Reads `file` as the framework does; the framework itself never writes it (its save is
        switched off), this class does, in the XML form, whatever `options` say about the format. */
    CheckedPropertiesFile (const juce::File& file, const Options& options);

    /** Saves a pending change, as the framework's destructor would. */
    ~CheckedPropertiesFile() override;

    /** Writes the file when something changed since the last write; true when nothing needed it. */
    bool saveIfNeeded();

    /** Writes the whole file now. False, with the old file left as it was, when any step failed;
        the change then stays pending. */
    bool save();

private:
    void timerCallback() override;
};

/** A checked properties file at `file` (an empty File: in memory only). The framework reads the
    file as soon as it is made, with a blocking open and its own readers, so only nothing, or a
    regular file of sane XML within `maxBytes` and `maxKeys`, may sit there. Anything else is set
    aside (kept under a numbered ".unreadable" name that never replaces an earlier copy) and the
    file starts empty; if it cannot be moved, the file lives in memory only. */
std::unique_ptr<CheckedPropertiesFile> openCheckedPropertiesFile (juce::File file, const juce::PropertiesFile::Options& options,
                                                                  size_t maxBytes, size_t maxKeys);
} // namespace veltrane::platform
