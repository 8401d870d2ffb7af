// The framework's properties file (XML form) with every write going through the checked atomic
// replace of PlatformFiles. The framework's own writer checks only the stream's error flag, which a
// short write on a full disk does not set, and then renames the cut file over the good one.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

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
} // namespace veltrane::platform
