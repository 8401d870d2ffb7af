// For the tests of `vsthost` itself: runs the built tool as a user runs it (its exit status, what
// it printed, how much memory it took) and makes and reads the audio files it works on.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::test
{
struct VsthostRun
{
    int exitCode = -1;      // 128 + the signal for a process a signal ended
    long maxRssKb = 0;
    std::string output;     // standard output
    std::string errorText;  // standard error
};

struct VsthostRunOptions
{
    bool stderrOnTerminal = false;                 // standard error on a pseudo-terminal
    std::optional<std::size_t> fileSizeLimit;      // RLIMIT_FSIZE: larger writes fail as on a full disk
    std::string workingFolder;                     // empty: the test's own
    int interruptOnceExists = 0;                   // a signal to send once `interruptPath` exists...
    std::string interruptPath;                     // ...a file, or a folder holding a "*.tmp" file
    std::vector<int> ignoredSignals;               // started with these ignored, as nohup or a shell does
    bool noCoreFile = false;                       // RLIMIT_CORE 0: a signal that dumps core writes none
};

/** Runs `VELTRANE_VSTHOST_PATH args...` and waits for it to end. */
VsthostRun runVsthost (const std::vector<std::string>& args, const VsthostRunOptions& options = {});

/** vsthost's command line: the built tool's path, then `args`. */
std::vector<std::string> vsthostCommandLine (const std::vector<std::string>& args);

/** The words as the null-terminated array exec takes (argv or envp); it points into `words`,
    which must outlive it unchanged. */
std::vector<char*> execArray (std::vector<std::string>& words);

/** The built bundle's path. */
std::string bundle (const char* name);

/** The whole content of a file ("" when missing). */
std::string contentOf (const std::string& path);

struct Tone
{
    double rate = 48000.0;
    int channels = 2;
    double seconds = 1.0;
    double frequency = 440.0;
    float peak = 0.5f;
};

/** Writes a sine as a WAV file (16-bit, or 32-bit float for peaks above full scale) in pieces, so
    that the test never holds a long file whole; returns its path. */
std::string writeTone (const std::string& path, const Tone& tone);

struct Rendered
{
    juce::int64 length = 0;
    double rate = 0.0;
    int channels = 0;
    float peak = 0.0f;             // over all channels
    juce::AudioBuffer<float> audio; // the first minute at most
};

/** Reads a WAV vsthost wrote; length 0 when it cannot. */
Rendered readRendered (const std::string& path);

} // namespace veltrane::test
