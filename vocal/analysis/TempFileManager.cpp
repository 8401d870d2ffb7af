/*
 * Hands out unique, collision-free paths in two private temp sub-folders, writes WAV and profile
 * files there, and deletes them again. Paths from makeWavPath are remembered with an owner pointer
 * so that one processor's files can be deleted without touching another's. Profiles are not
 * remembered and only go away through the age sweep. Every mutation of the shared lists and the
 * handed-out name set happens under the one mutex. File deletions run after the lock is released,
 * on a copied list.
 */
#include "TempFileManager.h"

#include "platform/PlatformFiles.h"
#include "platform/PlatformFolders.h"
#include "platform/Utf8Text.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <sys/stat.h>

namespace melisorn
{
TempFileManager& TempFileManager::getInstance()
{
    // A function-local static is built once, on first use, so the age sweep in the constructor
    // runs once per process.
    static TempFileManager instance;
    return instance;
}

TempFileManager::TempFileManager()
{
    cleanUpOldFiles();
}

TempFileManager::~TempFileManager()
{
    deleteAllRememberedFiles();
}

namespace
{
    // A sub-folder of the private temp folder, created 0700 when missing; none when unsafe.
    juce::File privateSubFolder (const char* sub)
    {
        // An empty base or a folder that cannot be made private yields a default juce::File. Every
        // caller checks for that value before building a path.
        const auto base = veltrane::platform::tempFolder();
        if (base.empty())
            return {};
        const auto root = base / "OrbelinPro";
        const auto folder = root / sub;
        if (! veltrane::platform::ensurePrivateFolder (root) || ! veltrane::platform::ensurePrivateFolder (folder))
            return {};
        return juce::File (juce::String (folder.string()));
    }

    // Keeps a caller's name or extension from steering the path: no separators, no controls.
    juce::String safeComponent (const juce::String& text)
    {
        juce::String result;
        // Space, both slashes, colon, control characters and DEL each become an underscore, so
        // "My/Take:1" becomes "My_Take_1".
        for (auto c : text)
            result << ((c == ' ' || c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7f) ? juce::juce_wchar ('_') : c);
        return result;
    }

    bool isRegularFileNoFollow (const juce::File& file, juce::int64& lastWriteMs)
    {
        struct stat info {};
        // lstat does not follow links, so a symbolic link in the folder is never treated as a
        // regular file and is never deleted by the sweep.
        if (lstat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
            return false;
        // The modification time is converted to whole milliseconds: 10 s and 250,000,000 ns give
        // 10,250.
        lastWriteMs = (juce::int64) info.st_mtim.tv_sec * 1000 + info.st_mtim.tv_nsec / 1000000;
        return true;
    }
}

juce::String TempFileManager::timeStamp (juce::Time time)
{
    // The milliseconds are padded to three digits, so 7 ms gives "007" and names sort in time
    // order within a second.
    return time.formatted ("%Y%m%d_%H%M%S_") + juce::String (time.getMilliseconds()).paddedLeft ('0', 3);
}

juce::String TempFileManager::fileNameFor (const juce::String& profileName)
{
    return profileName.isEmpty() ? juce::String ("analysis") : safeComponent (profileName);
}

juce::File TempFileManager::getAudioFolder() const    { return privateSubFolder ("audio"); }
juce::File TempFileManager::getAnalysisFolder() const { return privateSubFolder ("analysis"); }

juce::File TempFileManager::uniquePath (const juce::File& folder, const juce::String& stem, const juce::String& extension)
{
    // Stamps are unique only to the millisecond: two requests in one millisecond get a counter.
    std::lock_guard<std::mutex> guard (lock);
    auto candidate = folder.getChildFile (stem + extension);
    // A name is skipped if it was handed out earlier in this process or already exists on disk, so
    // the sequence runs stem.wav, stem-2.wav, stem-3.wav. The lock covers the check and the
    // insert, so two threads never get the same path.
    for (int n = 2; handedOut.count (candidate.getFullPathName()) > 0 || candidate.exists(); ++n)
        candidate = folder.getChildFile (stem + "-" + juce::String (n) + extension);
    handedOut.insert (candidate.getFullPathName());
    return candidate;
}

juce::File TempFileManager::makeWavPath (const juce::String& name, const juce::String& extension, const void* owner)
{
    const auto folder = getAudioFolder();
    if (folder == juce::File())
        return {};

    // A bare "wav" gets its dot added, giving ".wav". The extension is sanitised first, so it
    // cannot carry a separator.
    auto ext = safeComponent (extension);
    if (! ext.startsWithChar ('.'))
        ext = "." + ext;
    const auto path = uniquePath (folder, "ORP_" + timeStamp (juce::Time::getCurrentTime()) + "_" + safeComponent (name), ext);

    // The owner is recorded only after a path exists. A null owner groups every file made with the
    // default argument.
    std::lock_guard<std::mutex> guard (lock);
    audioFiles.push_back ({ path, owner });
    return path;
}

juce::File TempFileManager::makeProfilePath (const juce::String& profileName)
{
    const auto folder = getAnalysisFolder();
    if (folder == juce::File())
        return {};
    return uniquePath (folder, "ORP_" + timeStamp (juce::Time::getCurrentTime()) + "_" + fileNameFor (profileName), ".pellarinvocal");
}

bool TempFileManager::writeWav (const juce::File& path, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // The negated comparison also rejects a NaN rate.
    if (path == juce::File() || audio.getNumChannels() <= 0 || ! (sampleRate > 0.0))
        return false;

    // Built in memory (a take is at most 20 s) and written through the checked replace: a file
    // stream's last buffered bytes and the header go down unchecked when the writer is deleted,
    // so a full disk would leave a cut file that looks written.
    juce::MemoryBlock bytes;
    {
        auto stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
        juce::WavAudioFormat wav;
        // The writer produces 24-bit samples with as many channels as the buffer.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 24, {}, 0));
        if (writer == nullptr)
            return false;
        // The stream is released only after the writer exists. If creation fails, the unique_ptr
        // still deletes the stream.
        stream.release(); // the writer owns the stream now

        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            return false;
    }

    // The inner scope has closed by now, so the writer has been destroyed and has finalised the
    // header into the memory block before any bytes reach disk.
    return veltrane::platform::replaceFileAtomically (path.getFullPathName().toStdString(), bytes.getData(), bytes.getSize());
}

bool TempFileManager::saveProfile (const AnalysisProfile& profile, juce::File& outPath)
{
    const auto path = makeProfilePath (profile.name);
    // A failed write leaves outPath unchanged and adds nothing to the profile list.
    if (path == juce::File() || ! profile.writeToFile (path))
        return false;

    std::lock_guard<std::mutex> guard (lock);
    profileFiles.push_back (path);
    outPath = path;
    return true;
}

void TempFileManager::deleteRememberedFiles (const void* owner)
{
    std::vector<juce::File> toDelete;
    {
        std::lock_guard<std::mutex> guard (lock);
        // Matching entries are moved out under the lock. The disk work below runs without it, so
        // other threads are not held up by file deletion.
        for (auto it = audioFiles.begin(); it != audioFiles.end();)
        {
            if (it->owner == owner)
            {
                toDelete.push_back (it->file);
                it = audioFiles.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }
    for (auto& file : toDelete)
        if (file != juce::File() && file.existsAsFile())
            file.deleteFile();
}

bool TempFileManager::deleteRememberedFile (const juce::File& file)
{
    {
        std::lock_guard<std::mutex> guard (lock);
        const auto found = std::find_if (audioFiles.begin(), audioFiles.end(),
                                         [&file] (const RememberedFile& remembered) { return remembered.file == file; });
        // Only a path handed out by makeWavPath counts. Any other file returns false and is not
        // deleted.
        if (file == juce::File() || found == audioFiles.end())
            return false;
        audioFiles.erase (found);
    }
    if (file.existsAsFile())
        file.deleteFile();
    return true;
}

void TempFileManager::deleteAllRememberedFiles()
{
    std::vector<RememberedFile> toDelete;
    {
        std::lock_guard<std::mutex> guard (lock);
        // Swapping empties the list in one step under the lock. Profile files are not in this list
        // and survive.
        toDelete.swap (audioFiles);
    }
    for (auto& remembered : toDelete)
        if (remembered.file != juce::File() && remembered.file.existsAsFile())
            remembered.file.deleteFile();
}

void TempFileManager::cleanUpOldFiles()
{
    auto sweep = [] (const juce::File& folder, const juce::String& pattern, juce::int64 maxAgeSeconds)
    {
        if (folder == juce::File())
            return;
        const auto now = veltrane::platform::wallClockMs();
        // Not the framework's iterator: it copies every matching name into text unchecked.
        for (const auto& file : veltrane::platform::filesInFolderWithValidNames (folder))
        {
            juce::int64 lastWrite = 0;
            if (! file.getFileName().matchesWildcard (pattern, true) || ! isRegularFileNoFollow (file, lastWrite))
                continue;
            // Integer division truncates the age to whole seconds. An audio file 86,400.9 s old
            // counts as 86,400 and is kept, and it is deleted once it reaches 86,401 s.
            if ((now - lastWrite) / 1000 > maxAgeSeconds)
                file.deleteFile();
        }
    };

    sweep (getAudioFolder(), "*.wav", audioMaxAgeSeconds);
    sweep (getAnalysisFolder(), "*.pellarinvocal", profileMaxAgeSeconds);
    // Leftovers of interrupted atomic replaces are not covered by the wildcard sweep above, so
    // they are removed separately.
    removeFilesOfEndedProcesses();
}

void TempFileManager::removeFilesOfEndedProcesses()
{
    // Written through the checked replace, whose temporary names carry the writer's process id.
    for (const auto& folder : { getAudioFolder(), getAnalysisFolder() })
        if (folder != juce::File())
            veltrane::platform::removeReplacesLeftByEndedProcesses (folder.getFullPathName().toStdString());
}

} // namespace melisorn
