// Vocal files dropped on the built Melisorn bundle's editor through the display server, as a file
// manager drops them: closing while the read of one hangs, a host killed half-way through a copy, a
// header that claims more than its file holds, a temp folder that another user took first.
#include "platform/PlatformFolders.h"
#include "tests/support/HostTestHelpers.h"
#include "tests/support/ProcessIo.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ThreadWakes.h"
#include "tools/host/FramedEditor.h"
#include "vocal/analysis/AudioFileDecoding.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace veltrane::host;
using namespace veltrane::test;
namespace fs = std::filesystem;

namespace
{
/** The middle of the editor's drop zone at its design size. */
const juce::Point<int> dropZone { 660, 119 };

/** Runs the message loop (where the plug-in's events arrive) until `done` or the time-out. */
bool waitFor (const std::function<bool()>& done, int timeoutMs)
{
    return FramedEditor::runLoopUntil (done, timeoutMs / 1000.0);
}

/** A stereo 16-bit 44.1 kHz WAV of a sung-like tone; its header claims `claimedBytes` of data
    when given. */
juce::File writeVoice (const fs::path& file, double seconds, juce::uint32 claimedBytes = 0)
{
    fs::create_directories (file.parent_path());
    juce::AudioBuffer<float> audio (2, (int) (seconds * 44100.0));
    juce::Random random (5);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const auto t = i / 44100.0;
        double x = 0.0;
        for (int harmonic = 1; harmonic <= 6; ++harmonic)
            x += std::sin (2.0 * juce::MathConstants<double>::pi * 150.0 * harmonic * t) / harmonic;
        const auto value = (float) (0.15 * x) + 0.005f * (random.nextFloat() - 0.5f);
        audio.setSample (0, i, value);
        audio.setSample (1, i, value);
    }

    const juce::File target (file.string());
    target.deleteFile();
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (target), 44100.0, 2, 16, {}, 0));
        EXPECT_NE (writer, nullptr);
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    if (claimedBytes != 0)
        EXPECT_TRUE (claimInWavDataChunk (file, claimedBytes));
    return target;
}

std::unique_ptr<FramedEditor> openEditor()
{
    juce::String error;
    auto editor = FramedEditor::open (bundlePath ("Melisorn"), { 60, 60 }, error);
    if (editor == nullptr)
        throw std::runtime_error (("cannot open the editor: " + error).toStdString());
    return editor;
}

void drop (FramedEditor& editor, const juce::File& file)
{
    juce::String error;
    ASSERT_TRUE (editor.dropFiles ({ file.getFullPathName() }, dropZone, error)) << error;
}

fs::path orbelinFolder()
{
    return veltrane::platform::tempFolder() / "OrbelinPro";
}

/** The entries of a folder whose names contain `part`, sorted: the finished ones, or the hidden
    ones (what a replace is still writing, or left half-written). */
std::vector<fs::path> entriesWith (const fs::path& folder, const std::string& part, bool hidden = false)
{
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator (folder, error))
    {
        const auto name = entry.path().filename().string();
        if (name.find (part) != std::string::npos && (name[0] == '.') == hidden)
            found.push_back (entry.path());
    }
    std::sort (found.begin(), found.end());
    return found;
}

juce::int64 sizeOf (const fs::path& file)
{
    std::error_code error;
    const auto size = fs::file_size (file, error);
    return error ? 0 : (juce::int64) size;
}


bool isMapped (const fs::path& library)
{
    std::ifstream maps ("/proc/self/maps");
    for (std::string line; std::getline (maps, line);)
        if (line.find (library.string()) != std::string::npos)
            return true;
    return false;
}

/** A host of its own (melisorn_drop_host) that drops `file` on the editor and runs until killed. */
class DropHost
{
public:
    explicit DropHost (const juce::File& file)
    {
        std::string program (VELTRANE_DROP_HOST_PATH), bundle = bundlePath ("Melisorn").getFullPathName().toStdString(),
                    path = file.getFullPathName().toStdString(), x = std::to_string (dropZone.x), y = std::to_string (dropZone.y);
        std::vector<char*> argv { program.data(), bundle.data(), path.data(), x.data(), y.data(), nullptr };
        if (posix_spawn (&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            pid = -1;
    }

    ~DropHost() { kill(); }

    pid_t id() const noexcept { return pid; }

    bool hasEnded()
    {
        int status = 0;
        if (pid > 0 && waitpid (pid, &status, WNOHANG) == pid)
            pid = -1;
        return pid <= 0;
    }

    void kill()
    {
        if (pid <= 0)
            return;
        ::kill (pid, SIGKILL);
        int status = 0;
        waitpid (pid, &status, 0);
        pid = -1;
    }

private:
    pid_t pid = -1;
};

/** Lets the reads of `host`, which wait at `gate`, go one at a time until its half-written copy in
    `audio` holds at least `bytes`; then the host waits at the gate with its copy half-written. The
    copy, or nothing when the host ended or the time ran out. */
std::optional<fs::path> letReadsGoUntilCopying (DropHost& host, const fs::path& gate, const fs::path& audio, juce::int64 bytes)
{
    const auto mark = "." + std::to_string (host.id()) + ".";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (90);
    while (std::chrono::steady_clock::now() < end && ! host.hasEnded())
    {
        const auto copies = entriesWith (audio, mark, true);
        if (! copies.empty() && sizeOf (copies.front()) >= bytes
            && threadsWaitingIn ("wait_for_partner", host.id()) == 1)
            return copies.front();

        // Opening the FIFO for writing lets one read that waits there go; none waits: not yet.
        const int writer = open (gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            close (writer);
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return std::nullopt;
}
} // namespace

// A read of the dropped vocal that hangs (here: it waits on a FIFO nobody writes) keeps the
// instance from closing for a moment only; the host may unload the library meanwhile without
// pulling it from under the stuck thread, and the next instance analyses its own vocal.
TEST (MelisornDroppedVocal, ClosingWhileItsReadHangsTakesAMomentAndTheNextInstanceWorks)
{
    const auto gate = makeScratchFolder ("gate") / "gate";
    ASSERT_EQ (mkfifo (gate.c_str(), 0600), 0);
    ScopedEnvironmentVariable stall (melisorn::audioReadGateVariable, gate.string());
    const auto voices = makeScratchFolder ("voices");

    auto editor = openEditor();
    drop (*editor, writeVoice (voices / "Stuck.wav", 3.0));
    ASSERT_TRUE (waitFor ([] { return threadsWaitingIn ("wait_for_partner") == 1; }, 20000)) << "the read waits at the FIFO";

    const auto started = juce::Time::getMillisecondCounterHiRes();
    editor.reset();
    const auto closingMs = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_LT (closingMs, 2000.0);
    RecordProperty ("closingMs", (int) closingMs);
    EXPECT_EQ (threadsWaitingIn ("wait_for_partner"), 1) << "the stuck read is left where it is";

    // A host that unloads the library once its last instance has gone: the library stays.
    const auto library = fs::canonical (bundlePath ("Melisorn").getChildFile ("Contents/x86_64-linux/Melisorn.so").getFullPathName().toStdString());
    void* handle = dlopen (library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE (handle, nullptr);
    dlclose (handle);
    dlclose (handle); // the editor's own
    EXPECT_TRUE (isMapped (library));

    // The next instance works, and the stuck read, let go, ends on its own and leaves nothing.
    const int writer = open (gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE (writer, 0);
    auto next = openEditor();
    drop (*next, writeVoice (voices / "Next.wav", 3.0));
    EXPECT_TRUE (waitFor ([] { return ! entriesWith (orbelinFolder() / "analysis", "_Next.pellarinvocal").empty(); }, 60000));
    EXPECT_TRUE (waitFor ([] { return threadsNamed ("Melisorn read") == 0; }, 20000));
    EXPECT_TRUE (entriesWith (orbelinFolder() / "audio", ".tmp", true).empty());
    EXPECT_TRUE (entriesWith (orbelinFolder() / "analysis", "_Stuck").empty()) << "the abandoned vocal gave no profile";

    // The next instance's own reads still pass the gate while it closes.
    next.reset();
    close (writer);
}

// A host killed half-way through copying a dropped vocal leaves its half-written copy; the next
// instance, in any host, removes it, and never the copy of a host that still runs.
TEST (MelisornDroppedVocal, AKilledHostsHalfWrittenCopyGoesWithTheNextInstanceAndALiveOnesStays)
{
    const auto gate = makeScratchFolder ("gate") / "gate";
    ASSERT_EQ (mkfifo (gate.c_str(), 0600), 0);
    const auto audio = orbelinFolder() / "audio";
    fs::create_directories (audio);

    // A long vocal: 60 s, of which the first 3 s are sung (the rest takes no room on disk).
    const auto voices = makeScratchFolder ("voices");
    const auto vocal = writeVoice (voices / "Long.wav", 3.0, 60u * 44100 * 4);
    fs::resize_file (vocal.getFullPathName().toStdString(), 44 + 60u * 44100 * 4 + 64);

    std::optional<fs::path> killedCopy, liveCopy;
    juce::int64 leftBytes = 0;
    {
        ScopedEnvironmentVariable stall (melisorn::audioReadGateVariable, gate.string());
        DropHost killed (vocal);
        ASSERT_GT (killed.id(), 0);
        killedCopy = letReadsGoUntilCopying (killed, gate, audio, 1 << 20);
        ASSERT_TRUE (killedCopy.has_value()) << "the first host never got to copying";
        killed.kill();
        leftBytes = sizeOf (*killedCopy);
        ASSERT_TRUE (fs::exists (*killedCopy)) << "a killed host leaves its half-written copy";
        RecordProperty ("leftByAKillBytes", std::to_string (leftBytes));

        DropHost live (vocal);
        ASSERT_GT (live.id(), 0);
        liveCopy = letReadsGoUntilCopying (live, gate, audio, 1);
        ASSERT_TRUE (liveCopy.has_value()) << "the second host never got to copying";

        {
            auto instance = loadBundle ("Melisorn");
            EXPECT_FALSE (fs::exists (*killedCopy)) << "the killed host's copy went with the next instance";
            EXPECT_TRUE (fs::exists (*liveCopy)) << "a live host's copy stays";
        }

        live.kill();
    }

    auto instance = loadBundle ("Melisorn");
    EXPECT_FALSE (fs::exists (*liveCopy));
    EXPECT_GT (leftBytes, 1 << 20);
}

// A vocal of 3 s whose header claims 4 GB is analysed as the 3 s it holds: its profile is the
// honest file's, its copy holds 3 s (not two minutes of silence), and little is written for it.
TEST (MelisornDroppedVocal, AHeaderClaimingHoursGivesTheProfileOfWhatTheFileHolds)
{
    const auto honest = writeVoice (makeScratchFolder ("honest") / "Claimed.wav", 3.0);
    const auto lying = writeVoice (makeScratchFolder ("lying") / "Claimed.wav", 3.0, 0xfffffff0u);
    const auto analysis = orbelinFolder() / "analysis";
    const auto audio = orbelinFolder() / "audio";

    auto editor = openEditor();
    drop (*editor, honest);
    ASSERT_TRUE (waitFor ([&] { return entriesWith (analysis, "_Claimed.").size() == 1; }, 60000));
    const auto honestProfile = entriesWith (analysis, "_Claimed.").front();

    const auto writtenBefore = bytesWrittenSoFar();
    juce::int64 largestCopy = 0;
    drop (*editor, lying);
    ASSERT_TRUE (waitFor ([&]
    {
        for (const auto& entry : entriesWith (audio, "ORP_"))
            largestCopy = std::max (largestCopy, sizeOf (entry));
        return entriesWith (analysis, "_Claimed.").size() == 2;
    }, 60000));
    const auto written = bytesWrittenSoFar() - writtenBefore;
    RecordProperty ("writtenForAClaimingHeaderBytes", std::to_string (written));
    EXPECT_LT (written, 8 << 20);
    EXPECT_LE (largestCopy, 3 * 44100 * 2 * 4 + 4096);

    // The same profile, but for the time it was made (8 bytes after the name and its end).
    const auto lyingProfile = entriesWith (analysis, "_Claimed.").back();
    ASSERT_NE (lyingProfile, honestProfile);
    juce::MemoryBlock a, b;
    ASSERT_TRUE (juce::File (honestProfile.string()).loadFileAsData (a));
    ASSERT_TRUE (juce::File (lyingProfile.string()).loadFileAsData (b));
    ASSERT_EQ (a.getSize(), b.getSize());
    const size_t created = 8 + std::strlen ("Claimed") + 1;
    for (size_t i = 0; i < a.getSize(); ++i)
        if (i < created || i >= created + 8)
            EXPECT_EQ (a[i], b[i]) << "byte " << i;
}

// Another local user took the temp folder's name first: nothing is written into or through what
// is there, and a drop is analysed in a private folder of the user's own.
TEST (MelisornDroppedVocal, ATempFolderTakenByAnotherIsLeftAloneAndDropsStillWork)
{
    unsetenv ("VELTRANE_HOME");
    unsetenv ("VELTRANE_TEMP_DIR");
    const auto cache = makeScratchFolder ("cache");
    ScopedEnvironmentVariable cacheHome ("XDG_CACHE_HOME", cache.string());
    const auto tmp = makeScratchFolder ("tmp");
    ScopedEnvironmentVariable tmpdir ("TMPDIR", tmp.string());
    const auto taken = tmp / ("veltrane-" + std::to_string (getuid()));

    // As root the name can be taken by another user's folder open to all; otherwise by a link.
    const auto elsewhere = makeScratchFolder ("elsewhere");
    if (getuid() == 0)
    {
        fs::create_directory (taken);
        ASSERT_EQ (chown (taken.c_str(), 65534, 65534), 0);
        chmod (taken.c_str(), 0777);
    }
    else
    {
        fs::create_directory_symlink (elsewhere, taken);
    }

    auto editor = openEditor();
    drop (*editor, writeVoice (makeScratchFolder ("voices") / "Private.wav", 3.0));
    const auto own = cache / "veltrane" / "temp" / "OrbelinPro" / "analysis";
    EXPECT_TRUE (waitFor ([&] { return ! entriesWith (own, "_Private.pellarinvocal").empty(); }, 60000));
    EXPECT_TRUE (fs::is_empty (getuid() == 0 ? taken : elsewhere));
}
