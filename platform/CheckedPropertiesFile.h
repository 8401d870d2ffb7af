// The framework's properties file (XML form), read and written by the suite itself: its bytes are
// read once from a checked descriptor and parsed here (PropertiesFileGuard.h says why the
// framework's own reader is not used), and every write goes through the checked atomic replace of
// PlatformFiles. The framework's own writer checks only the stream's error flag, which a short
// write on a full disk does not set, and then renames the cut file over the good one.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <utility>
#include <vector>

namespace veltrane::platform
{
class CheckedPropertiesFile : public juce::PropertiesFile
{
public:
    /** An empty store for `file`: nothing is read here (openCheckedPropertiesFile fills it), and
        the framework never writes it (its save is switched off); this class does, in the XML
        form, whatever `options` say about the format. */
    CheckedPropertiesFile (const juce::File& file, const Options& options);

    /** Saves a pending change, as the framework's destructor would. */
    ~CheckedPropertiesFile() override;

    /** The store's file (the framework's own member stays empty, so that it never opens it). */
    const juce::File& getFile() const noexcept { return target; }

    /** Writes the file when something changed since the last write; true when nothing needed it. */
    bool saveIfNeeded();

    /** Writes the whole file now. False, with the old file left as it was, when any step failed;
        the change then stays pending. A symbolic link at the file's place that leads to a regular
        file of this user's stays a link: that file is replaced, in its own folder. */
    bool save();

private:
    void timerCallback() override;

    juce::File target;
};

/** What a store's file holds: `read` with its entries, or nothing there (`absent`), or something
    that is no store of at most the given bytes and keys (`refused`). */
struct PropertiesFileContent
{
    enum class Kind { absent, read, refused };
    Kind kind = Kind::absent;
    std::vector<std::pair<juce::String, juce::String>> entries;
};

/** Reads a store's file once (never blocking, never through a link but to a regular file this
    user owns) and parses it as the framework would, after the guards: at most `maxBytes`, safe
    XML with a "PROPERTIES" root of at most `maxKeys` elements (every child element counts, in
    whatever spelling the reader takes it). An empty file is read with no entries. */
PropertiesFileContent readPropertiesFile (const juce::File& file, size_t maxBytes, size_t maxKeys);

/** A checked properties file at `file` (an empty File: in memory only), filled from what
    readPropertiesFile finds there. Anything refused is set aside (kept under a numbered
    ".unreadable" name that never replaces an earlier copy) and the store starts empty; if it
    cannot be moved, the store lives in memory only. */
std::unique_ptr<CheckedPropertiesFile> openCheckedPropertiesFile (juce::File file, const juce::PropertiesFile::Options& options,
                                                                  size_t maxBytes, size_t maxKeys);
} // namespace veltrane::platform
