/*
 * Helpers for the render tests: they write test tones as WAV files, read a rendered file back as
 * its length, rate, channel count, up to 60 s of samples and its peak, and run the vsthost binary
 * as a child process. runVsthost turns the arguments into an argv through vsthostCommandLine and
 * execArray, then forks. The child gets a pipe for stdout and either a pipe or a pseudo-terminal
 * for stderr, along with any file-size limit, ignored signals or core limit, before exec. The
 * parent drains both streams until they close, sends the requested signal once the interrupt path
 * appears, then reaps the child for its exit code and peak memory.
 */
#include "VsthostTestSupport.h"

#include "tests/support/TestEnvironment.h"
#include "tools/host/HostedPlugin.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cerrno>
#include <cmath>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace veltrane::test
{
namespace
{
    namespace fs = std::filesystem;

    // True for a regular file, or for a directory holding any entry ending in .tmp; the error_code
    // overloads report a missing path as false instead of throwing.
    bool interruptPathExists (const std::string& path)
    {
        std::error_code error;
        if (fs::is_regular_file (path, error))
            return true;
        if (! fs::is_directory (path, error))
            return false;
        for (auto& entry : fs::directory_iterator (path, error))
            if (entry.path().extension() == ".tmp")
                return true;
        return false;
    }
}

std::string contentOf (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string bundle (const char* name)
{
    return host::bundlePath (name).getFullPathName().toStdString();
}

// A peak above 1 selects 32 bits, as 16-bit samples cannot hold it.
std::string writeTone (const std::string& path, const Tone& tone)
{
    juce::File file (path);
    file.deleteFile();
    auto stream = file.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (stream == nullptr ? nullptr
        : wav.createWriterFor (stream.get(), tone.rate, (unsigned int) tone.channels, tone.peak > 1.0f ? 32 : 16, {}, 0));
    if (writer == nullptr)
        throw std::runtime_error ("cannot write test audio " + path);
    // The writer now owns the stream, so the unique_ptr must let go of it.
    stream.release();

    // For example, 2 s at 44.1 kHz gives 88200 samples, written as a chunk of 65536 and then one
    // of 22664.
    const auto total = (juce::int64) std::llround (tone.seconds * tone.rate);
    juce::AudioBuffer<float> chunk (tone.channels, 65536);
    for (juce::int64 start = 0; start < total; start += chunk.getNumSamples())
    {
        const int length = (int) juce::jmin ((juce::int64) chunk.getNumSamples(), total - start);
        for (int i = 0; i < length; ++i)
        {
            // Phase comes from the absolute sample index, so the chunks join without a break in
            // the sine.
            const auto value = tone.peak * (float) std::sin (2.0 * juce::MathConstants<double>::pi * tone.frequency * (double) (start + i) / tone.rate);
            for (int ch = 0; ch < tone.channels; ++ch)
                chunk.setSample (ch, i, value);
        }
        if (! writer->writeFromAudioSampleBuffer (chunk, 0, length))
            throw std::runtime_error ("cannot write test audio " + path);
    }
    return path;
}

Rendered readRendered (const std::string& path)
{
    Rendered result;
    auto reader = host::openAudioFile (juce::File (path));
    // An unreadable file gives a default Rendered, which the tests then see as a length mismatch.
    if (reader == nullptr)
        return result;

    result.length = reader->lengthInSamples;
    result.rate = reader->sampleRate;
    result.channels = (int) reader->numChannels;
    // At most 60 s of samples are kept (2,880,000 at 48 kHz), while the peak still covers the
    // whole file.
    const auto kept = (int) juce::jmin (reader->lengthInSamples, (juce::int64) (60.0 * reader->sampleRate));
    result.audio.setSize (result.channels, kept);
    reader->read (&result.audio, 0, kept, 0, true, true);

    std::vector<juce::Range<float>> ranges ((size_t) result.channels);
    reader->readMaxLevels (0, reader->lengthInSamples, ranges.data(), result.channels);
    for (auto& range : ranges)
        result.peak = juce::jmax (result.peak, -range.getStart(), range.getEnd());
    return result;
}

std::vector<std::string> vsthostCommandLine (const std::vector<std::string>& args)
{
    std::vector<std::string> all { VELTRANE_VSTHOST_PATH };
    all.insert (all.end(), args.begin(), args.end());
    return all;
}

// The pointers point into the strings' buffers, so words must outlive the array unchanged; the
// trailing null ends execve's list.
std::vector<char*> execArray (std::vector<std::string>& words)
{
    std::vector<char*> pointers;
    for (auto& word : words)
        pointers.push_back (word.data());
    pointers.push_back (nullptr);
    return pointers;
}

VsthostRun runVsthost (const std::vector<std::string>& args, const VsthostRunOptions& options)
{
    auto all = vsthostCommandLine (args);
    const auto argv = execArray (all);

    // Pipes, not files: a file-size limit on the child must not cut its own messages short.
    int outputPipe[2] = { -1, -1 }, errorPipe[2] = { -1, -1 };
    if (pipe2 (outputPipe, O_CLOEXEC) != 0)
        throw std::runtime_error ("no pipe");
    // openpty puts the controller in errorPipe[0] and the terminal side in errorPipe[1], so the
    // child's stderr is a terminal.
    if (options.stderrOnTerminal ? openpty (&errorPipe[0], &errorPipe[1], nullptr, nullptr, nullptr) != 0
                                 : pipe2 (errorPipe, O_CLOEXEC) != 0)
        throw std::runtime_error ("no pipe or pseudo-terminal");

    // Copied out before fork, so the child only reads its own locals.
    const auto folder = options.workingFolder;
    const auto limit = options.fileSizeLimit;
    const auto ignored = options.ignoredSignals;
    const auto noCoreFile = options.noCoreFile;

    // Between fork and exec only calls that are safe in a child of a threaded process.
    const pid_t pid = fork();
    if (pid == 0)
    {
        dup2 (outputPipe[1], STDOUT_FILENO);
        dup2 (errorPipe[1], STDERR_FILENO);
        if (! folder.empty() && chdir (folder.c_str()) != 0)
            _exit (126);
        if (limit)
        {
            // A write beyond the limit then fails with EFBIG instead of ending the process.
            signal (SIGXFSZ, SIG_IGN);
            const rlimit size { (rlim_t) *limit, (rlim_t) *limit };
            setrlimit (RLIMIT_FSIZE, &size);
        }
        // A signal set to SIG_IGN stays ignored across execve, so vsthost starts with it ignored.
        for (const auto signal : ignored)
            ::signal (signal, SIG_IGN);
        if (noCoreFile)
        {
            const rlimit none { 0, 0 };
            setrlimit (RLIMIT_CORE, &none);
        }
        execve (argv[0], argv.data(), environ);
        // The child exits with 127 when exec fails and with 126 when chdir fails; the parent
        // reports these as exit codes.
        _exit (127);
    }
    // Without closing the parent's write ends, the reads would never reach end of file and the
    // loop would not end.
    close (outputPipe[1]);
    close (errorPipe[1]);
    if (pid < 0)
        throw std::runtime_error ("cannot start vsthost");

    // Both streams are drained while it runs (a pseudo-terminal ends with EIO once the child has
    // closed its side); meanwhile the interrupt waits for its file.
    VsthostRun run;
    pollfd streams[2] = { { outputPipe[0], POLLIN, 0 }, { errorPipe[0], POLLIN, 0 } };
    std::string* texts[2] = { &run.output, &run.errorText };
    bool interruptPending = options.interruptOnceExists != 0;
    // If the path never appears, the signal is still sent after 120 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (120);
    while (streams[0].fd >= 0 || streams[1].fd >= 0)
    {
        if (interruptPending && (interruptPathExists (options.interruptPath) || std::chrono::steady_clock::now() > deadline))
        {
            kill (pid, options.interruptOnceExists);
            interruptPending = false;
        }

        // While the signal waits, poll wakes every 5 ms to check the path again; after that, it
        // blocks until there is output.
        if (poll (streams, 2, interruptPending ? 5 : -1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i)
        {
            if (streams[i].fd < 0 || streams[i].revents == 0)
                continue;
            char chunk[4096];
            // A result of 0 (end of file) or an error such as EIO from the pseudo-terminal closes
            // that stream; EINTR leaves it open to read again.
            const auto got = read (streams[i].fd, chunk, sizeof (chunk));
            if (got > 0)
                texts[i]->append (chunk, (size_t) got);
            else if (! (got < 0 && errno == EINTR))
            {
                close (streams[i].fd);
                streams[i].fd = -1;
            }
        }
    }

    int status = 0;
    struct rusage usage {};
    while (wait4 (pid, &status, 0, &usage) < 0 && errno == EINTR) {}
    // A child ended by a signal is reported as 128 plus its number, as a shell shows it; ru_maxrss
    // is in kilobytes on Linux.
    run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    run.maxRssKb = usage.ru_maxrss;
    return run;
}

} // namespace veltrane::test
