// The update checker's thread body, its version rules, its settings file and the installer download.
#include "AutoUpdater.h"

#include "platform/PlatformFiles.h"
#include "platform/PlatformFolders.h"
#include "platform/TextNumbers.h"
#include "platform/Utf8Text.h"
#include "platform/XmlInputGuard.h"

#include <juce_cryptography/juce_cryptography.h>
#include <juce_events/juce_events.h>

#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace melisorn
{
namespace
{
    // Milliseconds of the wall clock, the unit of lastCheckTime and of the stored check time.
    juce::int64 nowMs() { return (juce::int64) veltrane::platform::wallClockMs(); }

    /** An exclusive lock on a file beside what it guards, held while the object lives. flock locks
        belong to the open file, so two updaters of one process exclude each other as well. */
    class ScopedFileLock
    {
    public:
        // O_NOFOLLOW refuses a symlink planted at the lock path, and LOCK_NB makes a lock held
        // elsewhere fail at once instead of blocking; a failed open or lock both leave descriptor
        // at -1.
        explicit ScopedFileLock (const juce::File& lockFile)
        {
            descriptor = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (descriptor >= 0 && ::flock (descriptor, LOCK_EX | LOCK_NB) != 0)
            {
                ::close (descriptor);
                descriptor = -1;
            }
        }

        // Unlocks and closes only when the constructor actually took the lock.
        ~ScopedFileLock()
        {
            if (descriptor >= 0)
            {
                ::flock (descriptor, LOCK_UN);
                ::close (descriptor);
            }
        }

        bool isLocked() const noexcept { return descriptor >= 0; }

    private:
        // -1 means no lock is held; isLocked() reads exactly this.
        int descriptor = -1;
        JUCE_DECLARE_NON_COPYABLE (ScopedFileLock)
    };

    /** Waits a bounded time for a lock that others hold only for a moment (settings writes). */
    std::unique_ptr<ScopedFileLock> lockBriefly (const juce::File& lockFile)
    {
        // Bounded to about one second: 100 attempts, 10 ms apart; an empty pointer means the lock
        // was never taken.
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            auto lock = std::make_unique<ScopedFileLock> (lockFile);
            if (lock->isLocked())
                return lock;
            juce::Thread::sleep (10);
        }
        return {};
    }

    bool isHexDigest (const juce::String& text)
    {
        // A SHA-256 digest in hex is exactly 64 characters; either case passes here because
        // callers compare lowercased text.
        return text.length() == 64 && text.containsOnly ("0123456789abcdefABCDEF");
    }
}

//==============================================================================
UpdaterConfig UpdaterConfig::forMelisorn()
{
    UpdaterConfig config;
    config.baseUrl = veltrane::platform::serviceBaseUrl() + "/dadazivo/plugin_download/PellarinVocal/";
    return config;
}

int parseLeadingInt (const juce::String& text) noexcept
{
    // Hands the UTF-8 bytes to the platform parser, which does the clamping.
    return veltrane::platform::parseLeadingInt (text.toRawUTF8());
}

// An empty candidate is never newer; against an empty current version any non-empty candidate is.
bool compareVersions (const juce::String& candidate, const juce::String& current)
{
    if (candidate.isEmpty())
        return false;
    if (current.isEmpty())
        return true;

    // An empty part between two dots counts as a part (of value 0).
    const auto candidateParts = juce::StringArray::fromTokens (candidate, ".", {});
    const auto currentParts = juce::StringArray::fromTokens (current, ".", {});
    // Compares as many parts as the longer version has; an index past the shorter list reads an
    // empty string, which parses as 0, so "3.1" and "3.1.0" are equal.
    const auto count = juce::jmax (candidateParts.size(), currentParts.size());

    for (int i = 0; i < count; ++i)
    {
        const auto a = parseLeadingInt (candidateParts[i]);
        const auto b = parseLeadingInt (currentParts[i]);
        // The first differing part decides: "3.2" against "3.1.6" differs at the second part, 2 >
        // 1, so it is newer.
        if (a != b)
            return a > b;
    }
    return false;
}

juce::String describeByteCount (juce::int64 bytes)
{
    // Each unit starts at 1024 of the one below: 1536 gives "1.5 KB", 52428800 gives "50.0 MB".
    if (bytes < 1024)
        return juce::String (bytes) + " B";
    if (bytes < 1048576)
        return juce::String ((double) bytes / 1024.0, 1) + " KB";
    if (bytes < 1073741824)
        return juce::String ((double) bytes / 1048576.0, 1) + " MB";
    return juce::String ((double) bytes / 1073741824.0, 2) + " GB";
}

// "3.2.0", "---", "Fixes" gives version "3.2.0" and changelog "Fixes"; empty text gives an empty
// version, which compareVersions never counts as newer.
VersionFile VersionFile::parse (const juce::String& text)
{
    VersionFile file;
    juce::StringArray lines;
    lines.addLines (text);   // LF, CR LF and a lone CR all end a line
    if (lines.isEmpty())
        return file;

    file.version = lines[0].trim();
    lines.remove (0);
    if (! lines.isEmpty() && lines[0].trim() == "---")
        lines.remove (0);

    file.changelog = lines.joinIntoString ("\n").trim();
    return file;
}

//==============================================================================
AutoUpdater::AutoUpdater (UpdaterConfig configIn)
    : juce::Thread ("AutoUpdater"),
      config (std::move (configIn))
{
    // The shared temp folder is replaced by one private to this user; the updates folder inside it
    // is made private too, so nobody else can plant or swap the installer.
    const auto privateTemp = veltrane::platform::tempFolder();
    // updatesFolder is set only when the private folder exists; otherwise it stays an empty File,
    // which run() treats as "cannot create file".
    if (! privateTemp.empty() && veltrane::platform::ensurePrivateFolder (privateTemp / "Melisorn_Updates"))
        updatesFolder = veltrane::platform::fileFromPath (privateTemp / "Melisorn_Updates");

    const auto appData = veltrane::platform::appDataFolder();
    if (! appData.empty())
        settingsFile = veltrane::platform::fileFromPath (appData / "Veltrane" / "Melisorn" / "update_settings.xml");

    // Read into locals first, because lastCheckTime is atomic and readSettings fills plain
    // references.
    juce::String skipped;
    juce::int64 checkTime = 0;
    readSettings (skipped, checkTime);
    skippedVersion = skipped;
    lastCheckTime = checkTime;
}

AutoUpdater::~AutoUpdater()
{
    // Callbacks are silenced and transfers cancelled before the join, so the run ends quickly and
    // nothing it posts reaches this object afterwards.
    stopTransfers();
    stopThread (5000);
    // Saved last, once the thread no longer changes the check time or skip.
    saveSettings();
}

void AutoUpdater::stopTransfers()
{
    // The flag goes first: post() and every already queued call check it, so a run ending because
    // of the cancellation reports nothing.
    aliveFlag->store (false);
    signalThreadShouldExit();
    cancellation.cancel();
}

//==============================================================================
bool AutoUpdater::shouldCheckForUpdates() const
{
    const auto last = lastCheckTime.load();
    // 0 is what readSettings yields when nothing was stored, so never checked counts as due.
    if (last == 0)
        return true;

    // Milliseconds to hours: a check 25 hours ago with a 24-hour interval is due; a negative age
    // means the stored time lies ahead of the clock.
    const auto ageHours = (double) (nowMs() - last) * 0.001 / 3600.0;
    return ageHours < 0.0 || ageHours >= (double) config.checkIntervalHours;
}

bool AutoUpdater::startRun (UpdateRunMode mode)
{
    if (! aliveFlag->load() || config.baseUrl.isEmpty() || isThreadRunning())
        return false;

    // Stored before the thread starts, so run() reads the mode of this start.
    runMode = (int) mode;
    return startThread();
}

void AutoUpdater::skipVersion (const juce::String& version)
{
    {
        const juce::ScopedLock lock (infoLock);
        skippedVersion = version;
        // Marks the skip as made here, so saveSettings writes it instead of whatever another
        // instance stored.
        skippedVersionChanged = true;
    }
    // A skipped update is no longer available, so takeUnofferedUpdate will not offer it.
    updateAvailable = false;
    saveSettings();
}

juce::String AutoUpdater::getSkippedVersion() const
{
    const juce::ScopedLock lock (infoLock);
    return skippedVersion;
}

UpdateVersionInfo AutoUpdater::getUpdateInfo() const
{
    const juce::ScopedLock lock (infoLock);
    return updateInfo;
}

juce::File AutoUpdater::getInstallerFile() const
{
    const juce::ScopedLock lock (infoLock);
    return installerFile;
}

void AutoUpdater::clearCallbacks()
{
    onUpdateAvailable = nullptr;
    onDownloadComplete = nullptr;
    onDownloadProgress = nullptr;
    onStatusMessage = nullptr;
    onNoUpdateAvailable = nullptr;
}

//==============================================================================
void AutoUpdater::run()
{
    // A failed request, a version that is not newer and a skipped version all end in the same "no
    // update" report.
    if (! checkForUpdates())
    {
        post ([] (AutoUpdater& u) { if (u.onNoUpdateAvailable) u.onNoUpdateAvailable(); });
        return;
    }

    const auto found = getUpdateInfo();
    if (runMode.load() == (int) UpdateRunMode::checkOnly)
    {
        // Cleared before posting: if no listener is installed when the call runs, updateOffered
        // stays false and takeUnofferedUpdate offers the update once later.
        updateOffered = false;
        updateAvailable = true;
        post ([found] (AutoUpdater& u)
        {
            if (u.onUpdateAvailable)
            {
                u.updateOffered = true;
                u.onUpdateAvailable (found);
            }
        });
        return;
    }

    // Both downloading modes take this path; only check-only differs within run().
    bool downloaded = false;
    if (found.downloadUrl.isEmpty())
    {
        postStatus ("No download URL");
    }
    else if (updatesFolder == juce::File())
    {
        postStatus ("Cannot create file: " + found.fileName);
    }
    else
    {
        postProgress (0.0f, "Connecting...");
        downloaded = downloadInstaller (updatesFolder.getChildFile (found.fileName));
    }

    if (downloaded)
        post ([message = "Version " + found.version + " is ready to install."] (AutoUpdater& u)
              { if (u.onDownloadComplete) u.onDownloadComplete (true, message); });
    else
        post ([] (AutoUpdater& u) { if (u.onDownloadComplete) u.onDownloadComplete (false, failedDownloadText); });
}

bool AutoUpdater::checkForUpdates()
{
    // An empty text is either a failed request or an empty version file; both end the check.
    const auto text = fetchText (config.baseUrl + config.versionFileName);
    if (text.isEmpty())
        return false;

    // The service answered: the next automatic check waits a full interval, whatever it said.
    if (aliveFlag->load())
    {
        // Once stopTransfers has run, the worker thread neither records nor writes the check time.
        lastCheckTime = nowMs();
        saveSettings();
    }

    const auto file = VersionFile::parse (text);
    // Only the exact skipped version is suppressed; a later release is offered again.
    if (! compareVersions (file.version, config.currentVersion) || file.version == getSkippedVersion())
        return false;

    // The message thread reads updateInfo through getUpdateInfo, so it is filled under infoLock.
    const juce::ScopedLock lock (infoLock);
    updateInfo.version = file.version;
    updateInfo.fileName = config.installerFileName;
    updateInfo.downloadUrl = config.baseUrl + config.installerFileName;
    updateInfo.changelog = file.changelog;
    updateInfo.isAvailable = true;
    return true;
}

veltrane::platform::HttpResponse AutoUpdater::fetchSmallFile (const juce::String& url)
{
    veltrane::platform::HttpRequest request;
    request.url = juce::URL (url);
    request.connectTimeoutMs = config.timeoutMs;
    request.maxRedirects = 5;
    // The version file and the checksum file are both capped at maxVersionFileBytes.
    request.maxBodyBytes = maxVersionFileBytes;
    return veltrane::platform::ServiceClient::send (request, cancellation);
}

juce::String AutoUpdater::fetchText (const juce::String& url)
{
    // Only a complete 200 answer counts: an error page is not a version file.
    const auto response = fetchSmallFile (url);
    // A 500 or 404 answer that arrived whole still yields empty text.
    if (response.outcome != veltrane::platform::HttpResponse::Outcome::ok || response.statusCode != 200)
        return {};
    return response.bodyAsText();
}

AutoUpdater::PublishedChecksum AutoUpdater::fetchPublishedChecksum (const juce::String& url, juce::String& hex)
{
    const auto response = fetchSmallFile (url);

    // Only an answer that says the file is not there means "none published"; a failed or cut
    // request leaves it open, and an installer is not kept unchecked on a maybe.
    if (response.outcome == veltrane::platform::HttpResponse::Outcome::ok
        && (response.statusCode == 404 || response.statusCode == 410))
        return PublishedChecksum::none;
    // Anything other than 200 or 404/410, such as 403, a time-out or a cut body, counts as
    // unreadable.
    if (response.outcome != veltrane::platform::HttpResponse::Outcome::ok || response.statusCode != 200)
        return PublishedChecksum::unreadable;

    // "sha256sum" layout: the digest, then optionally blanks and the file name.
    const auto text = response.bodyAsText().trim();
    // The first blank- or tab-delimited token: "ABCD...  Melisorn_setup.exe" yields "abcd...",
    // which must then be a 64-character digest.
    hex = text.upToFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf ("\t", false, false).toLowerCase();
    return isHexDigest (hex) ? PublishedChecksum::published : PublishedChecksum::unreadable;
}

bool AutoUpdater::downloadInstaller (const juce::File& target)
{
    // One download per installer path at a time, across plug-in instances and processes.
    ScopedFileLock lock (target.getSiblingFile (target.getFileName() + ".lock"));
    // A lock held elsewhere ends this download at once; nothing waits for the other one.
    if (! lock.isLocked())
    {
        postStatus ("Another download of this update is in progress");
        return false;
    }

    // The old installer goes, and installerFile is cleared below, so getInstallerFile never names
    // a file that is being replaced.
    if (target.existsAsFile())
        target.deleteFile();

    // Bytes go to a ".part" file; the target name appears only through the final move, after every
    // check has passed.
    const auto partFile = target.getSiblingFile (target.getFileName() + ".part");
    partFile.deleteFile();

    const auto info = getUpdateInfo();
    {
        const juce::ScopedLock infoGuard (infoLock);
        installerFile = juce::File();
    }

    std::unique_ptr<juce::FileOutputStream> out;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (partFile, 32768);
        if (stream->openedOk())
            out = std::move (stream);
    }
    if (out == nullptr)
    {
        postStatus ("Cannot create file: " + partFile.getFullPathName());
        return false;
    }

    // These live on the stack and are captured by reference in bodySink, which is used only during
    // send.
    juce::int64 received = 0;
    juce::int64 total = 0;
    bool writeFailed = false;

    veltrane::platform::HttpRequest request;
    request.url = juce::URL (info.downloadUrl);
    request.connectTimeoutMs = config.timeoutMs;
    request.maxRedirects = 5;
    request.maxBodyBytes = maxInstallerBytes;
    request.bodySink = [&] (const char* data, size_t size, int status, juce::int64 announced)
    {
        // A non-200 body, such as an error page, is never written to the part file, and neither is
        // anything after an exit request.
        if (status != 200 || threadShouldExit())
            return false;

        if (total == 0)
        {
            // Set once, on the first chunk: without an announced length the fraction is measured
            // against 52428800 bytes.
            total = announced >= 1 ? announced : assumedInstallerBytes;
            const juce::ScopedLock infoGuard (infoLock);
            updateInfo.fileSize = total;
        }
        if (received == 0)
            postProgress (0.0f, "Downloading...");

        if (! out->write (data, size))
        {
            writeFailed = true;
            return false;
        }

        // One progress report per 64 KB (and for the last chunk), not per network read.
        const auto before = received;
        received += (juce::int64) size;
        // Reports when received crosses a 65536 boundary: 60000 → 70000 reports, 70000 → 100000
        // does not (both are in step 1); reaching total also reports.
        if (received / progressStepBytes != before / progressStepBytes || received == total)
            postProgress ((float) ((double) received / (double) total),
                          "Downloading: " + describeByteCount (received) + " / " + describeByteCount (total));
        return true;
    };

    // ServiceClient fails a body shorter or longer than the announced length.
    const auto response = veltrane::platform::ServiceClient::send (request, cancellation);
    // Flushed before the status check so a failure in the buffered tail counts; the reset closes
    // the file before it is hashed, moved or deleted.
    out->flush();
    writeFailed = writeFailed || out->getStatus().failed();
    out.reset();

    const bool complete = response.outcome == veltrane::platform::HttpResponse::Outcome::ok
                          && response.statusCode == 200 && ! writeFailed;
    if (! complete)
    {
        partFile.deleteFile();
        // A status of 0 or below means no HTTP answer arrived at all.
        postStatus (response.statusCode <= 0 ? "Cannot connect to server" : "Download incomplete");
        return false;
    }

    // An empty part file can pass the transfer checks when the server sent an empty 200 body.
    if (! partFile.existsAsFile() || partFile.getSize() == 0)
    {
        partFile.deleteFile();
        postStatus ("Downloaded file is corrupt or empty");
        return false;
    }

    // https already guards the transfer; a checksum published beside the installer is checked as
    // well, and a service that publishes none is trusted as far as its https connection goes.
    juce::String published;
    // The checksum is looked up at the download URL plus ".sha256".
    const auto checksum = fetchPublishedChecksum (info.downloadUrl + ".sha256", published);
    if (checksum == PublishedChecksum::unreadable)
    {
        partFile.deleteFile();
        postStatus ("Cannot read the published checksum");
        return false;
    }
    // The whole part file is hashed and compared in lowercase with the lowercased published
    // digest.
    if (checksum == PublishedChecksum::published && juce::SHA256 (partFile).toHexString().toLowerCase() != published)
    {
        partFile.deleteFile();
        postStatus ("Downloaded file failed verification");
        return false;
    }

    if (! partFile.moveFileTo (target))
    {
        partFile.deleteFile();
        postStatus ("Cannot create file: " + target.getFullPathName());
        return false;
    }

    {
        const juce::ScopedLock infoGuard (infoLock);
        // The only place installerFile is set: after the length, checksum and move have all
        // succeeded.
        installerFile = target;
    }
    postProgress (1.0f, "Download complete!");
    return true;
}

//==============================================================================
void AutoUpdater::readSettings (juce::String& skipped, juce::int64& checkTime) const
{
    // Defaults returned for a missing, unreadable or unparsable file.
    skipped = {};
    checkTime = 0;
    if (! settingsFile.existsAsFile())
        return;

    // Bad bytes or XML too deep for the framework's reader count as no file.
    const auto text = veltrane::platform::readSmallFile (settingsFile.getFullPathName().toStdString(), 64 * 1024);
    // The file is read with a 64 KB cap and must pass the UTF-8 and nesting guard before it is
    // parsed.
    if (! text.has_value() || ! veltrane::platform::isXmlTextSafeToParse (text->data(), text->size()))
        return;

    if (const auto xml = juce::parseXML (juce::String::fromUTF8 (text->c_str())))
    {
        skipped = xml->getStringAttribute ("skippedVersion");
        // Only the leading digits count: "123abc" gives 123, "-5" gives no digits and so 0.
        const auto digits = xml->getStringAttribute ("lastCheckTime").trimStart().initialSectionContainingOnly ("0123456789");
        // More than 18 digits could exceed int64, so such a value reads as 0, which counts as
        // never checked.
        checkTime = digits.isEmpty() || digits.length() > 18 ? 0 : digits.getLargeIntValue();
    }
}

bool AutoUpdater::saveSettings()
{
    // createDirectory also succeeds when the folder already exists; without a settings path
    // nothing is written.
    if (settingsFile == juce::File() || ! settingsFile.getParentDirectory().createDirectory())
        return false;

    // Another instance may have stored a skip or a later check since we read the file.
    auto lock = lockBriefly (settingsFile.getSiblingFile (settingsFile.getFileName() + ".lock"));
    juce::String storedSkip;
    juce::int64 storedTime = 0;
    readSettings (storedSkip, storedTime);

    juce::String skip;
    {
        const juce::ScopedLock guard (infoLock);
        // A skip not made here takes the stored one, and the member follows it, so
        // getSkippedVersion shows a skip made by another instance.
        skip = skippedVersionChanged ? skippedVersion : storedSkip;
        if (! skippedVersionChanged)
            skippedVersion = storedSkip;
    }
    // The later of the stored and the own check time wins, so a stale instance never moves the
    // next check earlier.
    const auto time = juce::jmax (storedTime, lastCheckTime.load());

    juce::XmlElement root ("UpdateSettings");
    root.setAttribute ("skippedVersion", skip);
    root.setAttribute ("lastCheckTime", juce::String (time));
    const auto text = root.toString();
    return veltrane::platform::replaceFileAtomically (settingsFile.getFullPathName().toStdString(),
                                                      text.toRawUTF8(), text.getNumBytesAsUTF8());
}

//==============================================================================
void AutoUpdater::post (std::function<void (AutoUpdater&)> call)
{
    // After stopTransfers nothing new is queued.
    if (! aliveFlag->load())
        return;

    // The shared flag is captured by value, so a queued call can still check it after this object
    // is destroyed; `this` is used only while the flag is true.
    juce::MessageManager::callAsync ([this, alive = aliveFlag, call = std::move (call)]
                                     {
                                         if (alive->load())
                                             call (*this);
                                     });
}

void AutoUpdater::postStatus (const juce::String& text)
{
    // The text is copied into the call, which runs later on the message thread.
    post ([text] (AutoUpdater& u) { if (u.onStatusMessage) u.onStatusMessage (text); });
}

void AutoUpdater::postProgress (float fraction, const juce::String& text)
{
    // Fraction and text are copied; the call does nothing when no progress listener is installed
    // at that time.
    post ([fraction, text] (AutoUpdater& u) { if (u.onDownloadProgress) u.onDownloadProgress (fraction, text); });
}

} // namespace melisorn
