// Asks the vendor's service whether a newer Melisorn release exists and, when the user asks for it,
// downloads the installer on a thread of its own, over https only. The installer lands in a private
// folder only after its length has been checked, and its SHA-256 when the service publishes one
// beside it; the plug-in never runs it.
// Results reach the owner through callbacks that are always called on the message thread.
#pragma once

#include "platform/ServiceClient.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace melisorn
{
struct UpdaterConfig
{
    juce::String currentVersion { "3.1.6" };
    juce::String baseUrl;                      // service host + "/dadazivo/plugin_download/PellarinVocal/"
    juce::String versionFileName { "changelog.txt" };
    juce::String installerFileName { "Melisorn_setup.exe" };
    int checkIntervalHours = 24;
    int timeoutMs = 30000;

    /** The configuration of the vocal plug-in, against the configured service. */
    static UpdaterConfig forMelisorn();
};

struct UpdateVersionInfo
{
    juce::String version;
    juce::String fileName;
    juce::String downloadUrl;
    juce::String changelog;
    juce::int64 fileSize = 0;
    bool isAvailable = false;
};

enum class UpdateRunMode : int
{
    checkOnly = 0,
    checkAndDownload = 1,
    downloadNow = 2
};

/** True when `candidate` is a newer version than `current`: dot-separated parts compared as
    integers (leading digits; "3.1.6b" reads as 3.1.6), missing parts count 0. */
bool compareVersions (const juce::String& candidate, const juce::String& current);

/** A leading integer as C's atoi reads it ("  -12abc" → -12, "x" → 0), clamped to int's range
    instead of overflowing. */
int parseLeadingInt (const juce::String& text) noexcept;

/** "512 B", "1.5 KB", "50.0 MB", "1.25 GB". */
juce::String describeByteCount (juce::int64 bytes);

/** The parts of a version file: line 1 the version, an optional "---" line, then the notes. */
struct VersionFile
{
    juce::String version;
    juce::String changelog;

    static VersionFile parse (const juce::String& text);
};

class AutoUpdater : private juce::Thread
{
public:
    static constexpr const char* failedDownloadText = "Failed to download update. Please try again later.";
    static constexpr size_t maxVersionFileBytes = 256 * 1024;
    static constexpr size_t maxInstallerBytes = (size_t) 1024 * 1024 * 1024;
    static constexpr juce::int64 assumedInstallerBytes = 52428800;
    static constexpr juce::int64 progressStepBytes = 65536;

    /** Reads the stored settings; starts no thread. */
    explicit AutoUpdater (UpdaterConfig config);

    /** Stops callbacks first, cancels a transfer in flight, joins the thread (bounded), then writes
        the settings merged with what other instances stored meanwhile. */
    ~AutoUpdater() override;

    //==============================================================================
    /** A check is due: never checked, the last check at least checkIntervalHours ago, or a stored
        time in the future (the clock was set back). */
    bool shouldCheckForUpdates() const;

    /** Starts a run in `mode` unless one is running or there is no service address. A check-only
        run reports a found update; a downloading run checks, then fetches the installer. */
    bool startRun (UpdateRunMode mode);

    /** Update Now: downloads the installer of the newest version (after checking again). */
    bool startDownload() { return startRun (UpdateRunMode::downloadNow); }

    bool isRunning() const { return isThreadRunning(); }

    /** Blocks until a started run has ended (tests and shutdown); false on time-out. */
    bool waitForRunToEnd (int timeoutMs) const { return waitForThreadToExit (timeoutMs); }

    /** Any thread: no callback is delivered from now on, a transfer in flight is cancelled and
        the run ends soon; nothing new starts. The destructor does this first. */
    void stopTransfers();

    /** Skip: remembers the version so that no check offers it again, and stores it at once. */
    void skipVersion (const juce::String& version);

    juce::String getSkippedVersion() const;
    juce::int64 getLastCheckTime() const noexcept { return lastCheckTime.load(); }
    UpdateVersionInfo getUpdateInfo() const;
    bool isUpdateAvailable() const noexcept { return updateAvailable.load(); }

    /** True once for a found update no one has been told of yet (a check that ended while no
        editor was listening); the caller then offers it. */
    bool takeUnofferedUpdate() noexcept { return updateAvailable.load() && ! updateOffered.exchange (true); }
    const UpdaterConfig& getConfig() const noexcept { return config; }
    std::shared_ptr<std::atomic<bool>> getAliveFlag() const { return aliveFlag; }

    /** The verified installer after a successful download. */
    juce::File getInstallerFile() const;

    /** "update_settings.xml" and the private download folder. */
    juce::File getSettingsFile() const { return settingsFile; }
    juce::File getUpdatesFolder() const { return updatesFolder; }

    /** Writes the settings file, merged with the file's current contents: a skip made here wins,
        else the stored skip stays; the later check time wins. */
    bool saveSettings();

    /** Empties every callback (message thread), so nothing reaches an owner that is going. */
    void clearCallbacks();

    //==============================================================================
    // Callbacks, installed and called on the message thread only.
    std::function<void (const UpdateVersionInfo&)> onUpdateAvailable;
    std::function<void (bool success, const juce::String& message)> onDownloadComplete;
    std::function<void (float fraction, const juce::String& text)> onDownloadProgress;
    std::function<void (const juce::String& text)> onStatusMessage;
    std::function<void()> onNoUpdateAvailable;

private:
    void run() override;
    bool checkForUpdates();
    /** A small file of the service (version file, checksum): at most maxVersionFileBytes. */
    veltrane::platform::HttpResponse fetchSmallFile (const juce::String& url);
    juce::String fetchText (const juce::String& url);
    bool downloadInstaller (const juce::File& target);
    /** The digest of "<installer>.sha256" beside the installer: published (hex filled), none (the
        service says there is no such file) or unreadable (no usable answer, or not a digest). */
    enum class PublishedChecksum { published, none, unreadable };
    PublishedChecksum fetchPublishedChecksum (const juce::String& url, juce::String& hex);

    void postStatus (const juce::String& text);
    void postProgress (float fraction, const juce::String& text);
    void post (std::function<void (AutoUpdater&)> call);

    void readSettings (juce::String& skipped, juce::int64& checkTime) const;

    const UpdaterConfig config;
    std::shared_ptr<std::atomic<bool>> aliveFlag = std::make_shared<std::atomic<bool>> (true);
    veltrane::platform::CancellationSource cancellation;

    mutable juce::CriticalSection infoLock;   // updateInfo, skippedVersion, installerFile
    UpdateVersionInfo updateInfo;
    juce::String skippedVersion;
    bool skippedVersionChanged = false;
    juce::File installerFile;

    juce::File updatesFolder;
    juce::File settingsFile;
    std::atomic<juce::int64> lastCheckTime { 0 };
    std::atomic<bool> updateAvailable { false }, updateOffered { false };
    std::atomic<int> runMode { (int) UpdateRunMode::checkAndDownload };

    JUCE_DECLARE_NON_COPYABLE (AutoUpdater)
};

} // namespace melisorn
