// Names, writes and cleans up the vocal plug-in's temporary files: copies of dropped vocals,
// recorded takes and analysis profiles, in a folder private to the user. One manager serves
// every vocal processor in the host process.
#pragma once

#include "AnalysisProfile.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <mutex>
#include <set>
#include <vector>

namespace melisorn
{
class TempFileManager
{
public:
    static constexpr juce::int64 audioMaxAgeSeconds = 86400;
    static constexpr juce::int64 profileMaxAgeSeconds = 604800;

    /** The process-wide manager; its creation clears out old files. */
    static TempFileManager& getInstance();

    /** A new path in "audio" for `owner` (remembered for deletion; no file is created). */
    juce::File makeWavPath (const juce::String& name, const juce::String& extension = ".wav", const void* owner = nullptr);

    /** A new path in "analysis" for a profile of this name (not remembered). */
    juce::File makeProfilePath (const juce::String& profileName);

    /** Writes 24-bit WAV with the buffer's channels at the given rate. */
    static bool writeWav (const juce::File& path, const juce::AudioBuffer<float>& audio, double sampleRate);

    /** Names and writes a profile; `outPath` receives where. */
    bool saveProfile (const AnalysisProfile& profile, juce::File& outPath);

    /** Deletes the audio files handed out to `owner`, leaving other owners' files alone. */
    void deleteRememberedFiles (const void* owner);

    /** Deletes one audio file handed out by makeWavPath; any other file is left alone. True when
        it was one. */
    bool deleteRememberedFile (const juce::File& file);

    /** Deletes every remembered audio file (when the plug-in library is unloaded). */
    void deleteAllRememberedFiles();

    /** Deletes old takes (> 1 day) and old profiles (> 7 days), and what processes that ended
        half-way through writing left behind. */
    void cleanUpOldFiles();

    /** Deletes the half-written copies and profiles of processes that ended while writing them
        (a host that crashed or was killed): those of live processes stay. Each new processor
        calls it, as such files would otherwise stay for good. */
    void removeFilesOfEndedProcesses();

    juce::File getAudioFolder() const;
    juce::File getAnalysisFolder() const;

    /** "ORP_" + local time as yyyyMMdd_HHmmss_mmm. */
    static juce::String timeStamp (juce::Time time);

    /** A profile name made safe for a file name ("analysis" when empty). */
    static juce::String fileNameFor (const juce::String& profileName);

    TempFileManager();
    ~TempFileManager();

private:
    juce::File uniquePath (const juce::File& folder, const juce::String& stem, const juce::String& extension);

    std::mutex lock;
    struct RememberedFile { juce::File file; const void* owner; };
    std::vector<RememberedFile> audioFiles;
    std::vector<juce::File> profileFiles;
    std::set<juce::String> handedOut;

    JUCE_DECLARE_NON_COPYABLE (TempFileManager)
};

/** A temporary audio file of TempFileManager's that several users hold (the processor while it
    is the current vocal, and the jobs that read it): deleted when the last one lets go. */
class SharedTempFile
{
public:
    explicit SharedTempFile (juce::File f) : file (std::move (f)) {}
    ~SharedTempFile() { TempFileManager::getInstance().deleteRememberedFile (file); }

    const juce::File& getFile() const noexcept { return file; }

private:
    const juce::File file;

    JUCE_DECLARE_NON_COPYABLE (SharedTempFile)
};

} // namespace melisorn
