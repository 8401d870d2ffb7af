// `vsthost` as a user meets it: every mistyped or odd command line ends with one line naming what
// is wrong and a non-zero status, and leaves no file behind; a write that fails (a full disk, a
// read-only folder) leaves nothing either and never reports success; each command has its help.
#include "VsthostTestSupport.h"
#include "tests/support/HostTestHelpers.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <fstream>
#include <random>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace veltrane::test;
namespace fs = std::filesystem;

namespace
{
// Creates or truncates the file and writes the bytes unchanged, in binary mode so zero bytes and
// newlines go to disk exactly as given; the random and state fixtures depend on that.
void writeFile (const fs::path& path, const std::string& bytes)
{
    std::ofstream out (path, std::ios::binary);
    out << bytes;
}

// The state comes from the plug-in loaded in this process, not from `vsthost save-state`, so the
// file holds only the plug-in's own bytes; the table treats it apart from the one vsthost saves.
std::string stateOf (const char* plugin)
{
    const auto state = loadBundle (plugin)->saveState();
    // Copies the whole MemoryBlock by its size, not as a C string, so zero bytes inside the state
    // are kept.
    return std::string (static_cast<const char*> (state.getData()), state.getSize());
}

int linesIn (const std::string& text)
{
    // Counts newline characters: one message ending in a newline counts 1, a message without one
    // counts 0, and two messages count 2, which is how the tests require exactly one line.
    return (int) std::count (text.begin(), text.end(), '\n');
}

// Files a command wrote or left half-written in `folder`: anything the fixture did not put there.
std::vector<std::string> newFilesIn (const fs::path& folder, const std::set<std::string>& fixtures)
{
    std::vector<std::string> found;
    // Not recursive: only the folder's direct entries are listed, which is why the test checks the
    // "sub" folder in a second call.
    for (auto& entry : fs::directory_iterator (folder))
        if (fixtures.count (entry.path().filename().string()) == 0)
            found.push_back (entry.path().filename().string());
    return found;
}

// The fixture files of the table, in one folder; every case's command runs there.
struct Fixtures
{
    // Set before the constructor body runs, so every fixture path below is built on it.
    fs::path folder = makeScratchFolder ("command-lines");
    // Every entry the fixture made, including the link, the FIFO and "sub"; anything not in this
    // set counts as written by a command.
    std::set<std::string> names;

    Fixtures()
    {
        // A stereo tone of half a second at 48000 Hz, 24000 frames, which the check after the
        // table reads back to show that no case overwrote it.
        writeTone ((folder / "in.wav").string(), { 48000.0, 2, 0.5, 440.0, 0.25f });
        // Six channels, for the case that feeds more channels than the plug-in takes.
        writeTone ((folder / "six.wav").string(), { 48000.0, 6, 0.5, 440.0, 0.25f });
        writeFile (folder / "text.txt", "this is no audio and no state\n");
        // A fixed seed, so random.bin has the same bytes on every run.
        std::mt19937 random (7);
        std::string noise (4096, '\0');
        for (auto& c : noise)
            c = (char) (random() & 0xff);
        writeFile (folder / "random.bin", noise);
        // Holds the raw plug-in state; the table expects only "did not take the state" for it,
        // while the vsthost-saved file below is named as a state of Tessarel.
        writeFile (folder / "tessarel-state.bin", stateOf ("Tessarel"));
        // Fails the whole fixture at once, since several cases need this file.
        if (runVsthost ({ "save-state", bundle ("Tessarel"), (folder / "tessarel-saved.bin").string() }).exitCode != 0)
            throw std::runtime_error ("cannot save a state of Tessarel");
        // Serves as a folder where a file is expected, as the middle of "sub/../in.wav", and as a
        // second place where no file may appear.
        fs::create_directory (folder / "sub");
        // A relative target, so the link resolves to in.wav in the same folder; naming it as
        // output must be refused as the input.
        fs::create_symlink ("in.wav", folder / "link-to-in.wav");
        // Shares the file of in.wav under another name, so comparing path strings cannot show they
        // are the same; the case still expects "it is the input".
        fs::create_hard_link (folder / "in.wav", folder / "hard-in.wav");
        // mkfifo returns 0 on success; opening a FIFO for reading waits for a writer, so the cases
        // expect vsthost to refuse it rather than read it.
        if (mkfifo ((folder / "fifo.wav").c_str(), 0600) != 0)
            throw std::runtime_error ("cannot make a FIFO");
        // A name ending in .wav that leads to a device, so the check must follow the link and look
        // at what it points to.
        fs::create_symlink ("/dev/zero", folder / "zero.wav");
        writeFile (folder / "huge.bin", "");
        // 64 MiB plus one byte, 67108865 bytes: just past the 64 MB limit the "state larger than
        // any" case names.
        fs::resize_file (folder / "huge.bin", 64 * 1024 * 1024 + 1); // sparse: takes no room
        // Taken last, after every fixture exists, so the set holds exactly what the fixture made.
        for (auto& entry : fs::directory_iterator (folder))
            names.insert (entry.path().filename().string());
    }
};

// One row of the table: a command line and the one error line and status it must end with.
struct Case
{
    // The label SCOPED_TRACE adds to a failure, to tell rows apart.
    const char* what;
    std::vector<std::string> args;   // "Q", "T", "M": the bundles; other words as they stand
    // 2 for a mistake in the command line itself, 1 for a problem with what the command works on,
    // as the table's groups show.
    int exitCode;
    // Matched as a substring of standard error, so a row names only the part that matters.
    const char* message;             // part of the one line on standard error
};

// Turns the one-letter placeholders into bundle paths and passes every other word unchanged,
// including an empty one, which the "empty bundle" row needs.
std::vector<std::string> resolved (const std::vector<std::string>& args)
{
    std::vector<std::string> result;
    for (auto& a : args)
        result.push_back (a == "Q" ? bundle ("Quorvane") : a == "T" ? bundle ("Tessarel") : a == "M" ? bundle ("Melisorn") : a);
    return result;
}
} // namespace

// All rows share one folder, so a file left by any row fails the checks of that row and of every
// row after it.
TEST (VsthostCommandLine, MistakesAndOddInputsEndWithOneLineAndNoFile)
{
    // Built once for the whole table, not per row.
    const Fixtures fixtures;
    const Case cases[] = {
        // the command line itself: status 2, before anything loads
        { "no command", {}, 2, "no command given" },
        { "unknown command", { "frobnicate" }, 2, "unknown command 'frobnicate'" },
        { "missing bundle", { "info" }, 2, "missing BUNDLE" },
        { "missing output", { "render", "Q", "in.wav" }, 2, "missing OUT.wav" },
        { "extra argument", { "info", "Q", "extra" }, 2, "unexpected argument 'extra'" },
        { "unknown option", { "info", "Q", "--bogus" }, 2, "unknown option '--bogus'" },
        { "option of another command", { "info", "Q", "--width", "100" }, 2, "info does not take --width" },
        { "option without value", { "info", "Q", "--rate" }, 2, "--rate needs a value" },
        { "option given twice", { "info", "Q", "--rate", "44100", "--rate", "48000" }, 2, "--rate is given twice" },
        { "rate not a number", { "info", "Q", "--rate", "abc" }, 2, "--rate: 'abc' is not a sample rate" },
        { "rate zero", { "info", "Q", "--rate", "0" }, 2, "--rate: '0' is not a sample rate" },
        { "rate nan", { "info", "Q", "--rate", "nan" }, 2, "--rate: 'nan' is not a sample rate" },
        { "block zero", { "info", "Q", "--block", "0" }, 2, "--block: '0' is not a block size" },
        { "block fraction", { "info", "Q", "--block", "1.5" }, 2, "--block: '1.5' is not a block size" },
        { "block huge", { "info", "Q", "--block", "1e9" }, 2, "--block: '1e9' is not a block size" },
        { "channels 3", { "info", "Q", "--channels", "3" }, 2, "--channels: '3' is not 1 or 2" },
        { "tempo text", { "info", "Q", "--tempo", "fast" }, 2, "--tempo: 'fast' is not a tempo" },
        { "ppq inf", { "info", "Q", "--ppq", "inf" }, 2, "--ppq: 'inf' is not a position" },
        { "set not a number", { "save-state", "Q", "s.bin", "--set", "ceiling=abc" }, 2, "--set ceiling=abc: 'abc' is not a normalised value" },
        { "set empty value", { "save-state", "Q", "s.bin", "--set", "ceiling=" }, 2, "'' is not a normalised value" },
        { "set nan", { "save-state", "Q", "s.bin", "--set", "ceiling=nan" }, 2, "'nan' is not a normalised value" },
        { "set out of range", { "save-state", "Q", "s.bin", "--set", "ceiling=1.5" }, 2, "'1.5' is not a normalised value" },
        { "set without =", { "save-state", "Q", "s.bin", "--set", "ceiling" }, 2, "--set ceiling: not ID=VALUE" },
        { "set without id", { "save-state", "Q", "s.bin", "--set", "=0.5" }, 2, "--set =0.5: names no parameter" },
        { "hold text", { "hold", "Q", "abc" }, 2, "SECONDS: 'abc' is not a time" },
        { "hold zero", { "hold", "Q", "0" }, 2, "SECONDS: '0' is not a time" },
        { "hold negative", { "hold", "Q", "-1" }, 2, "SECONDS: '-1' is not a time" },
        // every limit named as it is checked
        { "hold too long", { "hold", "Q", "1e7" }, 2, "SECONDS: '1e7' is not a time from 0.001 to 1000000 seconds" },
        { "hold too short", { "hold", "Q", "0.0001" }, 2, "SECONDS: '0.0001' is not a time from 0.001 to 1000000 seconds" },
        { "show too short", { "show", "Q", "--seconds", "0.0001" }, 2, "--seconds: '0.0001' is not a time from 0.001 to 1000000 seconds" },
        { "rate too high", { "info", "Q", "--rate", "1e6" }, 2, "--rate: '1e6' is not a sample rate from 8000 to 768000 Hz" },
        { "block too large", { "info", "Q", "--block", "65537" }, 2, "--block: '65537' is not a block size from 1 to 65536 samples" },
        { "tempo too fast", { "info", "Q", "--tempo", "1000" }, 2, "--tempo: '1000' is not a tempo from 0 to 999 BPM" },
        { "position too far", { "info", "Q", "--ppq", "2e9" }, 2, "--ppq: '2e9' is not a position from -1000000000 to 1000000000 quarter notes" },
        { "ticks too many", { "snapshot", "Q", "s.png", "--ticks", "100001" }, 2, "--ticks: '100001' is not a number of ticks from 0 to 100000" },
        // ...and the limits themselves taken (the command line passes; the bundle is missing)
        { "hold at its longest", { "hold", "missing.vst3", "1e6" }, 1, "cannot load missing.vst3" },
        { "hold at its shortest", { "hold", "missing.vst3", "0.001" }, 1, "cannot load missing.vst3" },
        { "show at its shortest", { "show", "missing.vst3", "--seconds", "0.001" }, 1, "cannot load missing.vst3" },
        { "position at its limit", { "info", "missing.vst3", "--ppq", "-1e9" }, 1, "cannot load missing.vst3" },
        { "empty bundle", { "info", "" }, 2, "an empty argument where BUNDLE belongs" },
        // what the command works on: status 1
        { "no such bundle", { "info", "missing.vst3" }, 1, "cannot load missing.vst3: no bundle at" },
        { "folder that is no bundle", { "info", "sub" }, 1, "no VST3 plug-in found" },
        { "unknown parameter", { "save-state", "Q", "s.bin", "--set", "nosuch=0.5" }, 1, "no parameter nosuch in Quorvane" },
        { "input missing", { "render", "Q", "missing.wav", "out.wav" }, 1, "cannot read missing.wav: no such file" },
        { "input a folder", { "render", "Q", "sub", "out.wav" }, 1, "cannot read sub: it is a folder" },
        { "input not audio", { "render", "Q", "text.txt", "out.wav" }, 1, "cannot read text.txt: not an audio file" },
        { "input a FIFO", { "render", "Q", "fifo.wav", "out.wav" }, 1, "cannot read fifo.wav: it is a FIFO (named pipe), not a regular file" },
        { "input a device", { "render", "Q", "/dev/zero", "out.wav" }, 1, "cannot read /dev/zero: it is a device, not a regular file" },
        { "input a link to a device", { "render", "Q", "zero.wav", "out.wav" }, 1, "cannot read zero.wav: it is a device" },
        { "output not WAV", { "render", "Q", "in.wav", "out.flac" }, 1, "cannot write out.flac: vsthost writes WAV only (name the output .wav)" },
        { "output without an extension", { "render", "Q", "in.wav", "out" }, 1, "cannot write out: vsthost writes WAV only" },
        { "six channels into two", { "render", "Q", "six.wav", "out.wav" }, 1, "six.wav has 6 channels and the plug-in takes 2" },
        { "stereo into mono", { "render", "Q", "in.wav", "out.wav", "--channels", "1" }, 1, "in.wav has 2 channels and the plug-in takes 1" },
        { "output is the input", { "render", "Q", "in.wav", "in.wav" }, 1, "cannot write in.wav: it is the input" },
        { "output by another path", { "render", "Q", "in.wav", "sub/../in.wav" }, 1, "it is the input" },
        { "output a link to the input", { "render", "Q", "in.wav", "link-to-in.wav" }, 1, "it is the input" },
        { "output a hard link", { "render", "Q", "in.wav", "hard-in.wav" }, 1, "it is the input" },
        { "output a folder", { "render", "Q", "in.wav", "sub" }, 1, "cannot write sub: it is a folder" },
        { "output a device", { "render", "Q", "in.wav", "/dev/null" }, 1, "cannot write /dev/null: it is no regular file" },
        { "output folder missing", { "render", "Q", "in.wav", "nowhere/out.wav" }, 1, "cannot write nowhere/out.wav: no folder" },
        { "state folder missing", { "save-state", "Q", "nowhere/s.bin" }, 1, "cannot write nowhere/s.bin: no folder" },
        { "state saved over the output", { "render", "Q", "in.wav", "out.wav", "--save-state", "out.wav" }, 1, "it is the output as well" },
        { "state saved over the input", { "render", "Q", "in.wav", "out.wav", "--save-state", "in.wav" }, 1, "it is the input" },
        { "state missing", { "load-state", "Q", "missing.bin" }, 1, "cannot read the state missing.bin: no such file" },
        { "state is text", { "load-state", "Q", "text.txt" }, 1, "text.txt is no saved plug-in state" },
        { "state is random bytes", { "load-state", "Q", "random.bin" }, 1, "random.bin is no saved plug-in state" },
        { "state vsthost saved of another plug-in", { "load-state", "Q", "tessarel-saved.bin" }, 1, "tessarel-saved.bin holds a state of Tessarel, not of Quorvane" },
        { "state of another plug-in", { "load-state", "Q", "tessarel-state.bin" }, 1, "did not take the state in tessarel-state.bin" },
        { "state a FIFO", { "load-state", "Q", "fifo.wav" }, 1, "cannot read the state fifo.wav: it is a FIFO (named pipe)" },
        { "state a device", { "load-state", "Q", "/dev/zero" }, 1, "cannot read the state /dev/zero: it is a device" },
        { "state a folder", { "load-state", "Q", "sub" }, 1, "cannot read the state sub: it is a folder" },
        { "state a FIFO before a render", { "render", "Q", "in.wav", "out.wav", "--load-state", "fifo.wav" }, 1, "cannot read the state fifo.wav: it is a FIFO" },
        { "state larger than any", { "load-state", "Q", "huge.bin" }, 1, "huge.bin is no saved plug-in state: it is larger than 64 MB" },
        { "another's state before a save", { "save-state", "Q", "s.bin", "--load-state", "tessarel-state.bin" }, 1, "did not take the state" },
        { "width text", { "snapshot", "Q", "s.png", "--width", "wide" }, 2, "--width: 'wide' is not a width" },
        { "width negative", { "snapshot", "Q", "s.png", "--width", "-5" }, 2, "--width: '-5' is not a width" },
        { "snapshot far too wide", { "snapshot", "Q", "s.png", "--width", "100000" }, 2, "--width: '100000' is not a width" },
        { "snapshot wider than the display", { "snapshot", "Q", "s.png", "--width", "5000" }, 1, "cannot snapshot the editor: a 5000x" },
        { "snapshot taller than the display", { "snapshot", "Q", "s.png", "--height", "30000" }, 1, "does not fit on the display (" },
    };

    // Each row runs vsthost as its own process with the same working folder.
    for (const auto& c : cases)
    {
        // Every failure in this iteration carries the row's label.
        SCOPED_TRACE (c.what);
        VsthostRunOptions options;
        // Relative names such as in.wav, sub or fifo.wav resolve to the fixtures.
        options.workingFolder = fixtures.folder.string();
        const auto run = runVsthost (resolved (c.args), options);

        // The error text is printed on failure, so a wrong status shows what vsthost said.
        EXPECT_EQ (run.exitCode, c.exitCode) << run.errorText;
        EXPECT_NE (run.errorText.find (c.message), std::string::npos) << run.errorText;
        // Exactly one newline on standard error: one message, no stack of follow-on errors.
        EXPECT_EQ (linesIn (run.errorText), 1) << run.errorText;
        // A command-line mistake prints nothing on standard output; rows with status 1 may have
        // printed something before failing.
        EXPECT_TRUE (run.output.empty() || c.exitCode != 2) << run.output;
        // Nothing new in the folder: no output, no half-written or temporary file.
        EXPECT_EQ (newFilesIn (fixtures.folder, fixtures.names), std::vector<std::string>());
        // The same for "sub", where no fixture was put, so any entry there is new.
        EXPECT_EQ (newFilesIn (fixtures.folder / "sub", {}), std::vector<std::string>());
    }

    // The input that an output named in vain is whole.
    EXPECT_EQ (readRendered ((fixtures.folder / "in.wav").string()).length, 24000);
}

TEST (VsthostCommandLine, ArgumentsThatAreNoUtf8AreRefused)
{
    // The second argument, after "info", is a string whose bytes are not valid UTF-8; the message
    // numbers it as argument 2.
    const auto run = runVsthost ({ "info", std::string ("\xff\xfe.vst3") });
    EXPECT_EQ (run.exitCode, 2);
    EXPECT_NE (run.errorText.find ("argument 2 is not valid UTF-8"), std::string::npos) << run.errorText;
}

TEST (VsthostCommandLine, EveryCommandHasItsHelp)
{
    // The empty command stands for help asked of vsthost itself, without a command.
    for (const std::string command : { "", "info", "params", "render", "save-state", "load-state", "snapshot", "show", "hold" })
        for (const std::string flag : { "--help", "-h" })
        {
            SCOPED_TRACE (command + " " + flag);
            // With no command, only the flag is passed.
            auto args = command.empty() ? std::vector<std::string> { flag } : std::vector<std::string> { command, flag };
            const auto run = runVsthost (args);
            // Help is no error: status 0 and nothing on standard error.
            EXPECT_EQ (run.exitCode, 0) << run.errorText;
            EXPECT_EQ (run.errorText, "");
            // rfind from position 0 can only match at 0, so this is a starts-with test; with no
            // command the text must begin "usage: vsthost COMMAND".
            EXPECT_EQ (run.output.rfind ("usage: vsthost " + (command.empty() ? std::string ("COMMAND") : command), 0), 0u) << run.output;
        }

    // Help wins over every mistake around it, and names the command's options.
    const auto render = runVsthost ({ "render", "--rate", "abc", "--help" });
    // A bad rate and a missing bundle and output do not matter: --help exits 0 all the same.
    EXPECT_EQ (render.exitCode, 0);
    // Each option render takes must appear somewhere in its help text.
    for (const char* option : { "--rate", "--block", "--channels", "--set", "--load-state", "--save-state", "--quiet" })
        EXPECT_NE (render.output.find (option), std::string::npos) << option;
}

TEST (VsthostCommandLine, ParamsShowsTheIdThatSetTakes)
{
    // Holds the state files the --set round trip writes.
    const auto folder = makeScratchFolder ("params");
    // For each plug-in, IDs that must appear among the rows; the list need not be complete.
    for (const auto& [plugin, ids] : std::vector<std::pair<const char*, std::vector<std::string>>> {
             { "Quorvane", { "ceiling", "outputGain" } },
             { "Tessarel", { "duckAmount", "tempoMode" } },
             { "Melisorn", { "preCompEnabled", "gateThreshold", "eqBand0", "eqBand28" } } })
    {
        SCOPED_TRACE (plugin);
        const auto run = runVsthost ({ "params", bundle (plugin) });
        // ASSERT stops this plug-in's checks at once, since the rows below would be meaningless.
        ASSERT_EQ (run.exitCode, 0) << run.errorText;

        // Every row's ID is a string ID (but that of the bypass parameter JUCE's wrapper adds for a
        // plug-in without one, which has none), and each one is taken by --set.
        std::istringstream rows (run.output);
        std::string row, header;
        // The first line is the header; every later line is one parameter.
        std::getline (rows, header);
        // Tab-separated columns, with the string ID second.
        EXPECT_EQ (header, "index\tid\tvst3 id\tname\tdefault\tsteps\tvalue");
        std::vector<std::string> shown;
        while (std::getline (rows, row))
        {
            // The text between the first and second tab: for a row "0\tceiling\t...", the tabs sit
            // at 1 and 9, giving substr (2, 7), "ceiling".
            const auto id = row.substr (row.find ('\t') + 1, row.find ('\t', row.find ('\t') + 1) - row.find ('\t') - 1);
            // A row whose last tab-separated field is "bypass" and whose ID starts with a digit is
            // taken as the wrapper's bypass; the size check keeps compare inside the row.
            const auto wrappersBypass = row.size() > 7 && row.compare (row.size() - 7, 7, "\tbypass") == 0 && std::isdigit ((unsigned char) id[0]);
            // An ID starting with a digit would be a numeric ID, which only the wrapper's bypass
            // may show.
            EXPECT_TRUE (! id.empty() && (! std::isdigit ((unsigned char) id[0]) || wrappersBypass)) << row;
            // Every ID is kept, the bypass one included, so the save below passes each one to
            // --set.
            shown.push_back (id);
        }
        for (auto& id : ids)
            EXPECT_NE (std::find (shown.begin(), shown.end(), id), shown.end()) << id;

        // One save-state that sets every shown parameter to 0.5; status 0 proves --set takes every
        // ID that params prints.
        std::vector<std::string> saveAll { "save-state", bundle (plugin), (folder / (std::string (plugin) + ".bin")).string() };
        for (auto& id : shown)
        {
            saveAll.push_back ("--set");
            saveAll.push_back (id + "=0.5");
        }
        const auto save = runVsthost (saveAll);
        EXPECT_EQ (save.exitCode, 0) << save.errorText;
    }
}

TEST (VsthostCommandLine, AStateSavedLoadsAndShowsItsValues)
{
    const auto folder = makeScratchFolder ("states");
    const auto state = (folder / "state.bin").string();
    // Saves a state with the ceiling at 0; the test relies on that showing differently from a
    // fresh instance.
    ASSERT_EQ (runVsthost ({ "save-state", bundle ("Quorvane"), state, "--set", "ceiling=0" }).exitCode, 0);

    // load-state prints the parameter table after loading, in the same form as params, so the two
    // outputs can be compared.
    const auto loaded = runVsthost ({ "load-state", bundle ("Quorvane"), state });
    ASSERT_EQ (loaded.exitCode, 0) << loaded.errorText;
    const auto plain = runVsthost ({ "params", bundle ("Quorvane") });
    ASSERT_EQ (plain.exitCode, 0) << plain.errorText;
    // A differing table shows the loaded value reached the parameters.
    EXPECT_NE (loaded.output, plain.output) << "the loaded ceiling shows";

    // A state equal to the plug-in's own loads too (nothing to change is no refusal).
    const auto defaults = (folder / "defaults.bin").string();
    // A state saved without --set, holding what a fresh instance holds.
    ASSERT_EQ (runVsthost ({ "save-state", bundle ("Quorvane"), defaults }).exitCode, 0);
    const auto same = runVsthost ({ "load-state", bundle ("Quorvane"), defaults });
    EXPECT_EQ (same.exitCode, 0) << same.errorText;
    // Loading it changes nothing, yet exits 0 and shows the plain table.
    EXPECT_EQ (same.output, plain.output);
}

namespace
{
// Reads four bytes as a little-endian unsigned value: bytes 01 00 00 00 give 1; each byte goes
// through unsigned char first so a byte of 0x80 or more does not extend its sign.
juce::uint32 u32At (const std::string& bytes, size_t at)
{
    juce::uint32 value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= (juce::uint32) (unsigned char) bytes[at + i] << (8 * i);
    return value;
}

std::string u32Bytes (juce::uint32 value)
{
    // The inverse of u32At: 1 gives the bytes 01 00 00 00; the braced list keeps zero bytes, which
    // a C string would cut off.
    return { (char) value, (char) (value >> 8), (char) (value >> 16), (char) (value >> 24) };
}

// An earlier build's state of an untouched Melisorn: today's without the entry of the stream's
// trailer that marks values saved with today's defaults. Its bytes differ from today's state;
// what it loads does not.
std::string earlierBuildsState()
{
    // A fresh Melisorn's state, so every value in it is a default.
    const auto state = loadBundle ("Melisorn")->saveState();
    // Parses JUCE's binary XML wrapper of the state; the result is null if the bytes are not one.
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    // The component's stream lives as base64 text in this child.
    auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
    if (component == nullptr)
        throw std::runtime_error ("no component state");
    // Decodes the base64 into the raw stream bytes that hold the trailer.
    juce::MemoryBlock block;
    block.fromBase64Encoding (component->getAllSubText());
    const std::string stream (static_cast<const char*> (block.getData()), block.getSize());

    // The trailer: "VPRM", a count, entries (a length byte, the ID, a float), an FNV-1a checksum.
    const auto start = stream.rfind ("VPRM");
    // rfind takes the last "VPRM", the trailer at the end of the stream.
    if (start == std::string::npos)
        throw std::runtime_error ("no trailer");
    std::string kept;
    juce::uint32 keptCount = 0;
    bool marked = false;
    // Skips the 4-byte magic and the 4-byte count to reach the first entry.
    auto position = start + 8;
    // The count is read from the stream as it stands, so the loop walks exactly the entries the
    // plug-in wrote.
    for (juce::uint32 entry = 0; entry < u32At (stream, start + 4); ++entry)
    {
        // The ID's length, one byte, so an ID has at most 255 bytes.
        const auto length = (size_t) (unsigned char) stream[position];
        // One whole entry: the length byte, the ID, and a 4-byte float; "#blockDefaults" has 14
        // characters, so its entry is 1 + 14 + 4 = 19 bytes.
        const auto whole = stream.substr (position, 1 + length + 4);
        // After the loop, position points at the old checksum.
        position += whole.size();
        // The mark is dropped; every other entry is kept byte for byte and counted.
        if (whole.substr (1, length) == "#blockDefaults")
            marked = true;
        else
            kept += whole, ++keptCount;
    }
    // Without the mark, the state would already be one an earlier build could write, and the test
    // would prove nothing.
    if (! marked)
        throw std::runtime_error ("today's state carries no mark");

    // The trailer rebuilt with the smaller count, so the count matches the entries that remain.
    auto trailer = "VPRM" + u32Bytes (keptCount) + kept;
    // FNV-1a over the trailer bytes, from "VPRM" to the last entry: start from 2166136261, and for
    // each byte XOR it in, then multiply by 16777619, modulo 2^32.
    juce::uint32 hash = 2166136261u;
    for (const auto c : trailer)
        hash = (hash ^ (unsigned char) c) * 16777619u;
    // The head before the trailer, the new trailer, its new checksum, then whatever followed the
    // old 4-byte checksum.
    const auto earlier = stream.substr (0, start) + trailer + u32Bytes (hash) + stream.substr (position + 4);

    // Replaces the old base64 text, so the child holds only the edited stream.
    component->deleteAllTextElements();
    component->addTextElement (juce::MemoryBlock (earlier.data(), earlier.size()).toBase64Encoding());
    juce::MemoryBlock result;
    // Wraps the edited XML back into JUCE's binary form, as saveState writes it.
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return std::string (static_cast<const char*> (result.getData()), result.getSize());
}
} // namespace

TEST (VsthostCommandLine, AStateThePluginTakesLoadsEvenWhenItChangesNothing)
{
    // What the plug-in makes of a state decides, not whether a value moved: an earlier build's
    // state of an untouched instance loads (and before a save or a render too) and shows what a
    // fresh instance shows.
    const auto folder = makeScratchFolder ("earlier-state");
    const auto earlier = (folder / "earlier.bin").string();
    // The edited state goes to a file so vsthost loads it like any saved state.
    writeFile (earlier, earlierBuildsState());
    // The table a fresh instance shows, to compare against.
    const auto plain = runVsthost ({ "params", bundle ("Melisorn") });
    ASSERT_EQ (plain.exitCode, 0) << plain.errorText;

    const auto loaded = runVsthost ({ "load-state", bundle ("Melisorn"), earlier });
    EXPECT_EQ (loaded.exitCode, 0) << loaded.errorText;
    // The earlier build's state loads to the same values as a fresh instance.
    EXPECT_EQ (loaded.output, plain.output);

    const auto input = writeTone ((folder / "in.wav").string(), { 48000.0, 2, 0.5, 440.0, 0.25f });
    // The same state, loaded before a render, must not stop the render.
    const auto rendered = runVsthost ({ "render", bundle ("Melisorn"), input, (folder / "out.wav").string(), "--load-state", earlier });
    EXPECT_EQ (rendered.exitCode, 0) << rendered.errorText;
}

TEST (VsthostCommandLine, AStateThePluginRefusesLeavesItAsItWas)
{
    // Found out by loading it twice, the second time with every parameter moved: the plug-in
    // keeps what it had, its parameters included.
    auto plugin = loadBundle ("Quorvane");
    // Moves one value off its default, so a refused load that reset the plug-in would show.
    ASSERT_TRUE (plugin->setParameter ("ceiling", 0.3f));
    // The state before the refused load, to compare byte for byte.
    const auto before = plugin->saveState();
    std::vector<float> values;
    for (auto* parameter : plugin->instance().getParameters())
        values.push_back (parameter->getValue());

    // A Tessarel state, which Quorvane is expected not to take.
    const auto tessarel = loadBundle ("Tessarel")->saveState();
    EXPECT_EQ (plugin->loadState (tessarel), veltrane::host::HostedPlugin::StateLoad::notTaken);
    // Equal bytes: the refused load left no trace in the state.
    EXPECT_EQ (plugin->saveState(), before);
    size_t index = 0;
    for (auto* parameter : plugin->instance().getParameters())
        EXPECT_EQ (parameter->getValue(), values[index++]) << parameter->getName (64);
}

// A folder that cannot be written: a read-only tmpfs where the test may mount one (root ignores
// a folder's mode), else a folder without write permission.
class ReadOnlyFolder
{
public:
    // root is set before the body, so the mount or chmod works on the scratch folder.
    ReadOnlyFolder() : root (makeScratchFolder ("read-only"))
    {
        // Mode bits do not stop root from writing, so root mounts a read-only tmpfs over the
        // folder; mounted is true only if mount returned 0.
        if (geteuid() == 0)
            mounted = mount ("tmpfs", root.c_str(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV, "size=64k") == 0;
        else
            chmod (root.c_str(), 0555);
    }

    ~ReadOnlyFolder()
    {
        // A detached unmount does not wait until the mount is idle; otherwise the folder gets back
        // the owner's write permission.
        if (mounted)
            umount2 (root.c_str(), MNT_DETACH);
        else
            chmod (root.c_str(), 0700);
    }

    // False only for root when the mount failed, since root could then still write into the
    // folder.
    bool isAvailable() const { return geteuid() != 0 || mounted; }
    // The folder to aim writes at; it is empty while the object lives.
    const fs::path& folder() const { return root; }

private:
    fs::path root;
    bool mounted = false;
};

TEST (VsthostCommandLine, AReadOnlyFolderGetsNoFileAndAnError)
{
    ReadOnlyFolder readOnly;
    // Skipped rather than run against a folder root could write.
    if (! readOnly.isAvailable())
        GTEST_SKIP() << "a read-only tmpfs cannot be mounted here";

    // The input lives outside the read-only folder, so only the write can fail.
    const auto input = writeTone ((makeScratchFolder ("ro-input") / "in.wav").string(), { 48000.0, 2, 0.5, 440.0, 0.25f });
    // The two commands that write a file: a render and a state save.
    for (const auto& args : std::vector<std::vector<std::string>> {
             { "render", bundle ("Quorvane"), input, (readOnly.folder() / "out.wav").string() },
             { "save-state", bundle ("Quorvane"), (readOnly.folder() / "state.bin").string() } })
    {
        SCOPED_TRACE (args[0]);
        const auto run = runVsthost (args);
        // Status 1: the command line is fine, the write is not.
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_NE (run.errorText.find ("cannot write"), std::string::npos) << run.errorText;
        EXPECT_EQ (linesIn (run.errorText), 1) << run.errorText;
        // Empty after each run: no output and no temporary file.
        EXPECT_TRUE (fs::is_empty (readOnly.folder()));
    }
}

TEST (VsthostCommandLine, AFileReplacedKeepsItsPermissionsAndOneTheUserMayNotWriteIsRefused)
{
    // A writable folder; only the target file's own permissions change.
    const auto folder = makeScratchFolder ("permissions");
    const auto input = writeTone ((folder / "in.wav").string(), { 48000.0, 2, 0.5, 440.0, 0.25f });

    struct Case { const char* what; std::vector<std::string> args; fs::path target; };
    const Case cases[] = {
        { "render", { "render", bundle ("Quorvane"), input, (folder / "out.wav").string() }, folder / "out.wav" },
        { "save-state", { "save-state", bundle ("Quorvane"), (folder / "state.bin").string() }, folder / "state.bin" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // An earlier file under the output's name, to be replaced.
        writeFile (c.target, "an earlier file of that name");

        // rw-r----- (0640), not the mode a newly created file gets.
        fs::permissions (c.target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        const auto writable = runVsthost (c.args);
        ASSERT_EQ (writable.exitCode, 0) << writable.errorText;
        // The replaced file keeps the earlier file's mode.
        EXPECT_EQ (fs::status (c.target).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

        // Root writes any file, as cp does; anyone else is refused before the work starts.
        writeFile (c.target, "an earlier file of that name");
        // r--r--r-- (0444): no one but root may write it.
        fs::permissions (c.target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        const auto readOnly = runVsthost (c.args);
        if (geteuid() == 0)
        {
            EXPECT_EQ (readOnly.exitCode, 0) << readOnly.errorText;
            // Root replaced the contents.
            EXPECT_NE (contentOf (c.target.string()), "an earlier file of that name");
        }
        else
        {
            // Refused with status 1 and the earlier contents left as they were.
            EXPECT_EQ (readOnly.exitCode, 1);
            EXPECT_NE (readOnly.errorText.find ("it is read-only"), std::string::npos) << readOnly.errorText;
            EXPECT_EQ (linesIn (readOnly.errorText), 1) << readOnly.errorText;
            EXPECT_EQ (contentOf (c.target.string()), "an earlier file of that name");
        }
        // In both cases the mode stays 0444.
        EXPECT_EQ (fs::status (c.target).permissions(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
}

// A full disk: a real 64 KB tmpfs where one can be mounted, and everywhere a limit on the size of
// the files the process may write (the kernel fails the write past it, as on a full disk).
enum class FullDisk { tmpfs, fileSizeLimit };

// Each test runs once for each FullDisk value.
class VsthostOnAFullDisk : public testing::TestWithParam<FullDisk>
{
};

TEST_P (VsthostOnAFullDisk, AWriteThatFailsLeavesNoFileAndTheOldOneWhole)
{
    const auto kind = GetParam();
    // Holds a SmallDisk only for the tmpfs kind; the file-size kind writes into an ordinary
    // scratch folder.
    std::optional<SmallDisk> disk;
    if (kind == FullDisk::tmpfs)
    {
        disk.emplace ("full", SmallDisk::Kind::tmpfs);
        // Skipped, not failed: the other kind still runs everywhere.
        if (! disk->isAvailable())
            GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root); the file-size limit covers this";
    }
    const auto folder = disk ? disk->folder() : makeScratchFolder ("size-limit");

    // One second of stereo, 48000 frames, from a folder outside the full one, so reading the input
    // cannot fail.
    const auto input = writeTone ((makeScratchFolder ("full-input") / "in.wav").string(), { 48000.0, 2, 1.0, 440.0, 0.25f });
    const auto earlier = (folder / "earlier.wav").string();
    // Written before the disk is filled, so the earlier file fits.
    writeFile (earlier, "an earlier file of that name");
    // Done after the fixtures are written, so every later write the command makes is the one to
    // fail.
    if (disk)
        disk->leaveFree (0);

    VsthostRunOptions options;
    // The limit applies to the vsthost process only, not to this test's own writes.
    if (kind == FullDisk::fileSizeLimit)
        options.fileSizeLimit = 1024; // below a second of 32-bit stereo (384 KB) and any state

    struct Case { const char* what; std::vector<std::string> args; std::string target; };
    // A new file, a file replacing an earlier one, and a state: each must fail without leaving
    // anything.
    const Case cases[] = {
        { "render", { "render", bundle ("Quorvane"), input, (folder / "out.wav").string() }, (folder / "out.wav").string() },
        { "render over an earlier file", { "render", bundle ("Quorvane"), input, earlier }, earlier },
        { "save-state", { "save-state", bundle ("Melisorn"), (folder / "state.bin").string() }, (folder / "state.bin").string() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto run = runVsthost (c.args, options);
        EXPECT_EQ (run.exitCode, 1);
        // The message names the target and, after the colon, why the write failed.
        EXPECT_NE (run.errorText.find ("cannot write " + c.target + ": "), std::string::npos) << run.errorText;
        EXPECT_EQ (linesIn (run.errorText), 1) << run.errorText;

        std::vector<std::string> left;
        // Every entry but ".filler", which the check leaves out.
        for (auto& entry : fs::directory_iterator (folder))
            if (entry.path().filename() != ".filler")
                left.push_back (entry.path().filename().string());
        // Only the earlier file remains: no output and no temporary file.
        EXPECT_EQ (left, std::vector<std::string> { "earlier.wav" }) << "no output and no temporary file";
        // The earlier file is whole: a failed replacement does not touch it.
        EXPECT_EQ (contentOf (earlier), "an earlier file of that name");
    }
}

// Names each instance by its kind, so a failure names tmpfs or fileSizeLimit.
INSTANTIATE_TEST_SUITE_P (Disks, VsthostOnAFullDisk, testing::Values (FullDisk::tmpfs, FullDisk::fileSizeLimit),
                          [] (const auto& info) { return std::string (info.param == FullDisk::tmpfs ? "tmpfs" : "fileSizeLimit"); });

TEST (VsthostCommandLine, ShowRunsOnADisplayWithoutAWindowManager)
{
    // The tests' virtual display has no window manager: atoms a managed window sets are missing,
    // and libX11's default error handler would end the process over them.
    const auto run = runVsthost ({ "show", bundle ("Quorvane"), "--seconds", "0.5" });
    EXPECT_EQ (run.exitCode, 0) << run.errorText;
    // The window was made, and vsthost printed its id.
    EXPECT_NE (run.output.find ("editor window 0x"), std::string::npos) << run.output;
}
