// `vsthost render` as a user runs it: the file is streamed (peak memory does not grow with its
// length), a --set of the bypass parameter stands unless --bypass is given, and the progress line
// appears only on a terminal, for renders of more than a few seconds, and never with --quiet.
#include "tools/host/HostedPlugin.h"
#include "tests/support/HostTestHelpers.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace veltrane::test;

namespace
{
constexpr double rate = 48000.0;

struct Run
{
    int exitCode = -1;
    long maxRssKb = 0;
    std::string errorText;
};

// Runs vsthost with its standard error on a file, or on a pseudo-terminal when asked.
Run runVsthost (const std::vector<std::string>& args, bool stderrOnTerminal = false)
{
    std::vector<std::string> all { VELTRANE_VSTHOST_PATH };
    all.insert (all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    const auto errorFile = makeScratchFolder ("stderr") / "stderr.txt";
    int errorFd = -1, master = -1, slave = -1;
    if (stderrOnTerminal)
    {
        if (openpty (&master, &slave, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error ("no pseudo-terminal");
        errorFd = slave;
    }
    else
    {
        errorFd = open (errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, errorFd, STDERR_FILENO);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    pid_t pid = -1;
    const int spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    close (errorFd);
    if (spawned != 0)
        throw std::runtime_error ("cannot start vsthost");

    Run run;
    std::string terminalText;
    if (stderrOnTerminal)
    {
        // Drained while it runs; the read ends with EIO once the child has closed its side.
        char chunk[4096];
        for (;;)
        {
            const auto got = read (master, chunk, sizeof (chunk));
            if (got > 0)
                terminalText.append (chunk, (size_t) got);
            else if (! (got < 0 && errno == EINTR))
                break;
        }
        close (master);
    }

    int status = 0;
    struct rusage usage {};
    while (wait4 (pid, &status, 0, &usage) < 0 && errno == EINTR) {}
    run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    run.maxRssKb = usage.ru_maxrss;

    if (stderrOnTerminal)
        run.errorText = terminalText;
    else
        run.errorText = juce::File (errorFile.string()).loadFileAsString().toStdString();
    return run;
}

// A stereo sine of the given length and peak, written in pieces (16-bit, or 32-bit float for
// peaks above full scale) so that the test itself never holds the whole file either.
std::string writeSine (const std::string& name, double seconds, float peak)
{
    const auto path = makeScratchFolder ("audio-" + name) / (name + ".wav");
    juce::File file (path.string());
    auto stream = file.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, peak > 1.0f ? 32 : 16, {}, 0));
    if (writer == nullptr)
        throw std::runtime_error ("cannot write test audio");
    stream.release();

    const auto total = (juce::int64) std::llround (seconds * rate);
    juce::AudioBuffer<float> chunk (2, 65536);
    for (juce::int64 start = 0; start < total; start += chunk.getNumSamples())
    {
        const int length = (int) juce::jmin ((juce::int64) chunk.getNumSamples(), total - start);
        for (int i = 0; i < length; ++i)
        {
            const auto value = peak * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) (start + i) / rate);
            chunk.setSample (0, i, value);
            chunk.setSample (1, i, value);
        }
        if (! writer->writeFromAudioSampleBuffer (chunk, 0, length))
            throw std::runtime_error ("cannot write test audio");
    }
    return path.string();
}

std::string bundle (const char* name)
{
    return veltrane::host::bundlePath (name).getFullPathName().toStdString();
}

struct Rendered
{
    juce::int64 length = 0;
    float peak = 0.0f;
};

Rendered readRendered (const std::string& path)
{
    Rendered result;
    auto reader = veltrane::host::openAudioFile (juce::File (path));
    if (reader == nullptr)
        return result;

    result.length = reader->lengthInSamples;
    float low[2] {}, high[2] {};
    reader->readMaxLevels (0, reader->lengthInSamples, low[0], high[0], low[1], high[1]);
    result.peak = juce::jmax (-low[0], high[0], -low[1], high[1]);
    return result;
}

std::string bypassParameterId (const char* name)
{
    auto plugin = loadBundle (name);
    for (auto& p : plugin->parameters())
        if (p.isBypass)
            return p.id.toStdString();
    throw std::runtime_error ("no bypass parameter");
}
} // namespace

TEST (VsthostRender, PeakMemoryDoesNotGrowWithTheFilesLength)
{
    // Whole-file buffers of the long file (input and output as float) would take 230 MB more
    // than those of the short one; streaming takes the same few blocks for both.
    const auto shortInput = writeSine ("short", 10.0, 0.5f);
    const auto longInput = writeSine ("long", 300.0, 0.5f);
    const auto out = makeScratchFolder ("rendered");

    const auto shortRun = runVsthost ({ "render", bundle ("Quorvane"), shortInput, (out / "short.wav").string(), "--block", "4096" });
    const auto longRun = runVsthost ({ "render", bundle ("Quorvane"), longInput, (out / "long.wav").string(), "--block", "4096" });
    ASSERT_EQ (shortRun.exitCode, 0) << shortRun.errorText;
    ASSERT_EQ (longRun.exitCode, 0) << longRun.errorText;

    EXPECT_EQ (readRendered ((out / "long.wav").string()).length, (juce::int64) (300.0 * rate));
    EXPECT_LT (longRun.maxRssKb - shortRun.maxRssKb, 64 * 1024)
        << "short " << shortRun.maxRssKb << " kB, long " << longRun.maxRssKb << " kB";
}

TEST (VsthostRender, BypassSetByParameterStandsUnlessBypassIsGiven)
{
    // Four times full scale: the limiter brings it under its ceiling, a bypass passes it.
    const auto input = writeSine ("loud", 1.0, 4.0f);
    const auto bypassId = bypassParameterId ("Quorvane");
    const auto out = makeScratchFolder ("bypass");

    struct Case { std::vector<std::string> options; bool passesThrough; };
    const Case cases[] = {
        { {}, false },
        { { "--set", bypassId + "=0" }, false },
        { { "--set", bypassId + "=1" }, true },
        { { "--bypass" }, true },
        { { "--set", bypassId + "=0", "--bypass" }, true },
    };

    int index = 0;
    for (const auto& c : cases)
    {
        const auto output = (out / ("out" + std::to_string (index++) + ".wav")).string();
        std::vector<std::string> args { "render", bundle ("Quorvane"), input, output };
        args.insert (args.end(), c.options.begin(), c.options.end());

        const auto run = runVsthost (args);
        ASSERT_EQ (run.exitCode, 0) << run.errorText;
        const auto peak = readRendered (output).peak;
        SCOPED_TRACE (::testing::PrintToString (c.options));
        if (c.passesThrough)
            EXPECT_GT (peak, 3.9f);
        else
            EXPECT_LE (peak, 1.0f);
    }
}

TEST (VsthostRender, ProgressLineOnlyOnATerminalForLongRendersWithoutQuiet)
{
    const auto longInput = writeSine ("progress-long", 30.0, 0.5f);
    const auto shortInput = writeSine ("progress-short", 1.0, 0.5f);
    const auto out = (makeScratchFolder ("progress") / "out.wav").string();

    struct Case { std::string input; bool terminal; bool quiet; bool shown; };
    const Case cases[] = {
        { longInput, true, false, true },
        { longInput, true, true, false },
        { longInput, false, false, false },
        { shortInput, true, false, false },
    };

    for (const auto& c : cases)
    {
        std::vector<std::string> args { "render", bundle ("Quorvane"), c.input, out };
        if (c.quiet)
            args.push_back ("--quiet");

        const auto run = runVsthost (args, c.terminal);
        SCOPED_TRACE (c.input + (c.terminal ? " terminal" : " file") + (c.quiet ? " quiet" : ""));
        ASSERT_EQ (run.exitCode, 0) << run.errorText;
        if (c.shown)
        {
            EXPECT_NE (run.errorText.find ("rendering"), std::string::npos) << run.errorText;
            EXPECT_NE (run.errorText.find ("100 %"), std::string::npos) << run.errorText;
        }
        else
        {
            EXPECT_EQ (run.errorText.find ("rendering"), std::string::npos) << run.errorText;
        }
    }
}
