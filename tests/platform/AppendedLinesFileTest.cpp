// The appended-lines file (the remote command file's reader): only complete lines are taken, each
// exactly once, whatever the writer does (keeps its descriptor open, writes a line in pieces,
// floods the file) and however many readers, in one process or several, share the file. Also run
// under ASan/UBSan, with a seeded fuzz run over invalid UTF-8, zero bytes and endless lines.
#include "platform/AppendedLinesFile.h"
#include "platform/PlatformFiles.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <random>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using veltrane::platform::AppendedLinesFile;
namespace fs = std::filesystem;

namespace
{
using Lines = std::vector<std::string>;

std::string contentsOf (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

/** What a reader would still find: taken bytes read as zeros, ended by the newline of the last
    line taken (the reader's mark). */
std::string textLeftIn (const fs::path& file)
{
    std::string left;
    bool afterCleared = false;
    for (const char c : contentsOf (file))
    {
        if (c != '\0' && ! (c == '\n' && afterCleared))
            left += c;
        afterCleared = c == '\0';
    }
    return left;
}

void append (const fs::path& file, const std::string& bytes)
{
    const int fd = open (file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE (fd, 0);
    ASSERT_EQ (write (fd, bytes.data(), bytes.size()), (ssize_t) bytes.size());
    close (fd);
}

void replaceWith (const fs::path& file, const std::string& bytes)
{
    std::ofstream (file, std::ios::binary | std::ios::trunc) << bytes;
}

/** Every line a reader can take now, in batches of `batch`. */
Lines drain (AppendedLinesFile& reader, size_t batch = 1000)
{
    Lines all;
    for (int guard = 0; guard < 100000; ++guard)
    {
        auto taken = reader.take (batch);
        EXPECT_LE (taken.lines.size(), batch);
        all.insert (all.end(), taken.lines.begin(), taken.lines.end());
        if (taken.lines.empty() && ! taken.more)
            break;
    }
    return all;
}

/** A reader's clock that a test moves by hand. */
struct TestClock
{
    int64_t now = 1000000;
    AppendedLinesFile::Limits limits() const
    {
        AppendedLinesFile::Limits l;
        l.clock = [this] { return now; };
        return l;
    }
};
} // namespace

TEST (AppendedLinesFile, AHalfLineWaitsForItsRest)
{
    const auto file = veltrane::test::makeScratchFolder ("half-line") / "commands";
    TestClock clock;
    AppendedLinesFile reader (file, clock.limits());

    // The writer's first piece of "L505_end": nothing is taken, nothing is touched.
    append (file, "L504_end\nL505_");
    EXPECT_EQ (reader.take (10).lines, Lines { "L504_end" });
    const auto before = contentsOf (file);
    for (int poll = 0; poll < 3; ++poll)
    {
        const auto taken = reader.take (10);
        EXPECT_TRUE (taken.lines.empty());
        EXPECT_FALSE (taken.more);
    }
    EXPECT_EQ (contentsOf (file), before);

    append (file, "end\nL506");
    EXPECT_EQ (reader.take (10).lines, Lines { "L505_end" });

    // A last line whose newline never comes runs once this reader has seen the file unchanged
    // long enough; a change starts the wait again.
    EXPECT_TRUE (reader.take (10).lines.empty());
    clock.now += 1999;
    EXPECT_TRUE (reader.take (10).lines.empty());
    append (file, "7");
    clock.now += 1999;
    EXPECT_TRUE (reader.take (10).lines.empty());
    clock.now += 1999;
    EXPECT_TRUE (reader.take (10).lines.empty());
    clock.now += 1;
    EXPECT_EQ (reader.take (10).lines, Lines { "L5067" });
    EXPECT_EQ (textLeftIn (file), "");
    EXPECT_TRUE (reader.take (10).lines.empty());

    // What the writer sends next is a line of its own.
    append (file, "L508\n");
    EXPECT_EQ (reader.take (10).lines, Lines { "L508" });
}

// The file's time stamps come from the writer's side (another machine's clock on a network
// folder, a clock set back): a line written in two pieces must stay one line whatever they say.
TEST (AppendedLinesFile, FileTimesFarFromTheClockNeverSplitALine)
{
    constexpr int64_t hour = 3600 * 1000;
    for (const int64_t offset : { -hour, hour, -24 * hour, 365 * 24 * hour })
    {
        SCOPED_TRACE (offset);
        const auto file = veltrane::test::makeScratchFolder ("skew") / "commands";
        TestClock clock;
        AppendedLinesFile reader (file, clock.limits());

        append (file, "BEAT_GATE_");
        ASSERT_TRUE (veltrane::platform::setLastWriteTimeMs (file, veltrane::platform::wallClockMs() + offset));
        EXPECT_TRUE (reader.take (10).lines.empty());
        clock.now += 100;
        EXPECT_TRUE (reader.take (10).lines.empty());

        append (file, "ON\n");
        ASSERT_TRUE (veltrane::platform::setLastWriteTimeMs (file, veltrane::platform::wallClockMs() + offset));
        EXPECT_EQ (reader.take (10).lines, Lines { "BEAT_GATE_ON" });
    }
}

TEST (AppendedLinesFile, ABigFileIsTakenInBoundedPiecesAndAnEndlessLineIsDropped)
{
    const auto file = veltrane::test::makeScratchFolder ("big") / "commands";
    std::string text, endless (300 * 1024, 'X');
    Lines expected;
    for (int i = 0; i < 2000; ++i)
    {
        expected.push_back ("LINE_" + std::to_string (i));
        text += expected.back() + "\n";
        if (i == 1000)
            text += endless + "BEAT_GATE_DELETE:name\n"; // no piece of this line may run
    }
    replaceWith (file, text);

    AppendedLinesFile reader (file);
    Lines all;
    int takes = 0;
    for (;; ++takes)
    {
        const auto taken = reader.take (100);
        ASSERT_LE (taken.lines.size(), 100u);
        all.insert (all.end(), taken.lines.begin(), taken.lines.end());
        if (! taken.more)
            break;
        ASSERT_LT (takes, 1000);
    }
    EXPECT_EQ (all, expected);
    EXPECT_GE (takes, 20) << "a take stops at its limit";
    EXPECT_EQ (textLeftIn (file), "");

    // The same after a line that is still being written when it passes the limit.
    append (file, std::string (40000, 'Y'));
    EXPECT_TRUE (drain (reader).empty());
    append (file, std::string (40000, 'Y') + "Z_TAIL_OF_IT\nAFTER\n");
    EXPECT_EQ (drain (reader), Lines { "AFTER" });
}

TEST (AppendedLinesFile, LinesThatAreNoLinesAreDroppedAndTheirNeighboursTaken)
{
    struct Case { const char* label; std::string text; Lines expected; };
    const Case cases[] = {
        { "a zero byte spoils its line", std::string ("A\0B\nC\n", 6), { "C" } },
        { "the mark of an endless line", "\xff" "REST\nC\n", { "C" } },
        { "blank lines among lines", "  \n\t\r\nC\n\n", { "C" } },
        { "CR LF ends stay with the line", "A\r\nB\r\n", { "A\r", "B\r" } },
        { "bytes are not judged here", "\x80\xc0\xaf\n", { "\x80\xc0\xaf" } },
        { "zeros in front of a line", std::string ("\0\0\0C\nD\n", 7), { "D" } },
        { "zeros in front of a later line", std::string ("A\n\0\0RM\nD\n", 10), { "A", "D" } },
    };

    for (const auto& c : cases)
    {
        const auto file = veltrane::test::makeScratchFolder ("dropped") / "commands";
        replaceWith (file, c.text);
        AppendedLinesFile reader (file);
        EXPECT_EQ (drain (reader), c.expected) << c.label;
        EXPECT_EQ (textLeftIn (file), "") << c.label;
    }
}

TEST (AppendedLinesFile, BlankFilesAndWhatIsNoFileAreLeftAsTheyAre)
{
    const auto folder = veltrane::test::makeScratchFolder ("left-alone");

    const auto blank = folder / "blank";
    replaceWith (blank, "  \n\t\n  ");
    AppendedLinesFile blankReader (blank);
    EXPECT_TRUE (drain (blankReader).empty());
    EXPECT_EQ (contentsOf (blank), "  \n\t\n  ");

    const auto fifo = folder / "fifo";
    ASSERT_EQ (mkfifo (fifo.c_str(), 0600), 0);
    const auto link = folder / "link";
    append (folder / "target", "A\n");
    fs::create_symlink (folder / "target", link);
    fs::create_directory (folder / "folder");

    for (const auto& path : { folder / "missing", fifo, link, folder / "folder" })
    {
        AppendedLinesFile reader (path);
        const auto taken = reader.take (10); // returns at once: a FIFO without a writer would block an open
        EXPECT_TRUE (taken.lines.empty()) << path;
        EXPECT_FALSE (taken.more) << path;
    }
    EXPECT_EQ (contentsOf (folder / "target"), "A\n") << "a symbolic link is not followed";
}

// The command file hard-linked to another file: its lines used to run and every byte of the
// other file was cleared. A file with a second name, or another user's, is left alone.
TEST (AppendedLinesFile, AFileWithASecondNameOrOfAnotherUserIsLeftAlone)
{
    const auto folder = veltrane::test::makeScratchFolder ("hard-link");
    const auto other = folder / "someone's notes";
    const auto file = folder / "commands";
    append (other, "BEAT_GATE_ON\nsome text\n");
    fs::create_hard_link (other, file);

    AppendedLinesFile reader (file);
    const auto taken = reader.take (10);
    EXPECT_TRUE (taken.lines.empty());
    EXPECT_FALSE (taken.more);
    EXPECT_EQ (contentsOf (other), "BEAT_GATE_ON\nsome text\n");

    // With one name again it is an ordinary command file.
    fs::remove (other);
    EXPECT_EQ (drain (reader), (Lines { "BEAT_GATE_ON", "some text" }));

    // Only root can give a file to another user here.
    if (geteuid() == 0)
    {
        append (file, "MODULATOR_ON\n");
        ASSERT_EQ (chown (file.c_str(), 65534, 65534), 0);
        EXPECT_TRUE (drain (reader).empty());
        EXPECT_EQ (textLeftIn (file), "MODULATOR_ON\n");
    }
}

// Zeros written in front of a line make it a damaged line like zeros inside it: dropped, also
// right after lines a reader has taken (whose cleared bytes are zeros too).
TEST (AppendedLinesFile, ALineWithZerosInFrontIsDroppedWhereverItComes)
{
    const auto file = veltrane::test::makeScratchFolder ("leading-zeros") / "commands";
    AppendedLinesFile reader (file);

    append (file, std::string ("\0BEAT_GATE_DELETE:x\nFIRST\n", 26));
    EXPECT_EQ (drain (reader), Lines { "FIRST" });

    for (int round = 0; round < 3; ++round)
    {
        append (file, "TAKEN\n");
        EXPECT_EQ (drain (reader), Lines { "TAKEN" });
        append (file, std::string ("\0\0BEAT_GATE_DELETE:x\nAFTER\n", 27));
        EXPECT_EQ (drain (reader), Lines { "AFTER" });
    }

    // A second reader that starts from the beginning sees the same.
    append (file, std::string ("\0\0\0X\nLAST\n", 11));
    AppendedLinesFile second (file);
    EXPECT_EQ (drain (second), Lines { "LAST" });
    EXPECT_EQ (textLeftIn (file), "");
}

// A controller that sends its commands one at a time: every take clears a piece of a block. The
// blocks behind the reader go back to the file system whole, so the file's allocated space stays
// small however many commands have gone through it (its size, sparse, keeps growing).
TEST (AppendedLinesFile, TakenLinesGiveTheirSpaceBack)
{
    std::vector<fs::path> folders { veltrane::test::makeScratchFolder ("space") };
    // A tmpfs frees only whole pages: the case where piecewise clearing kept every page.
    char shm[] = "/dev/shm/veltrane-space-XXXXXX";
    const bool haveShm = fs::is_directory ("/dev/shm") && mkdtemp (shm) != nullptr;
    if (haveShm)
        folders.push_back (shm);

    for (const auto& folder : folders)
    {
        SCOPED_TRACE (folder.string());
        const auto file = folder / "commands";
        append (file, std::string (8192, 'x'));
        const int probe = open (file.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE (probe, 0);
        const bool punches = fallocate (probe, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, 8192) == 0;
        close (probe);
        fs::remove (file);
        if (! punches)
        {
            std::cout << folder << ": no holes on this file system, nothing to give back\n";
            continue;
        }

        AppendedLinesFile reader (file);
        const std::string line = "BEAT_GATE_STEPS:" + std::string (80, '1') + "\n";
        for (int i = 0; i < 3000; ++i)
        {
            append (file, line);
            ASSERT_EQ (reader.take (10).lines.size(), 1u) << i;
        }

        struct stat info {};
        ASSERT_EQ (stat (file.c_str(), &info), 0);
        EXPECT_EQ ((size_t) info.st_size, 3000 * line.size());
        EXPECT_LE ((int64_t) info.st_blocks * 512, 4 * (int64_t) info.st_blksize) << "allocated bytes of " << info.st_size;
        EXPECT_EQ (textLeftIn (file), "");
    }

    if (haveShm)
        fs::remove_all (shm);
}

// One line at a time: the reader stops where its caller says, and the lines after it stay in
// the file for the next take, neither lost nor run twice.
TEST (AppendedLinesFile, ATakeEndsWhereItsCallerStops)
{
    const auto file = veltrane::test::makeScratchFolder ("stop") / "commands";
    std::string text;
    Lines expected;
    for (int i = 0; i < 40; ++i)
    {
        expected.push_back ("LINE_" + std::to_string (i));
        text += expected.back() + (i % 7 == 3 ? "\n  \n" : "\n");
    }
    append (file, text);

    AppendedLinesFile reader (file);
    Lines all;
    int takes = 0;
    for (bool more = true; more; ++takes)
    {
        ASSERT_LT (takes, 100);
        int run = 0;
        more = reader.takeEach (100, [&] (const std::string& line)
        {
            all.push_back (line);
            return ++run < 3;
        });
        // Lines left in the file are exactly those not yet run.
        std::string left;
        for (size_t i = all.size(); i < expected.size(); ++i)
            left += expected[i] + "\n";
        std::string leftInFile = textLeftIn (file);
        leftInFile.erase (std::remove (leftInFile.begin(), leftInFile.end(), ' '), leftInFile.end());
        size_t blankLine;
        while ((blankLine = leftInFile.find ("\n\n")) != std::string::npos)
            leftInFile.erase (blankLine, 1);
        if (! leftInFile.empty() && leftInFile.front() == '\n')
            leftInFile.erase (0, 1);
        ASSERT_EQ (leftInFile, left) << "after take " << takes;
    }
    EXPECT_EQ (all, expected);
    EXPECT_EQ (takes, 14);
}

// A caller that cannot afford a line yet refuses it before it is cleared: the line stays in the
// file, whole and first, with dropped and blank lines around it, and the next take starts with it.
TEST (AppendedLinesFile, ALineTheCallerRefusesStaysFirstInTheFile)
{
    const auto file = veltrane::test::makeScratchFolder ("refuse") / "commands";
    Lines expected;
    std::string text;
    for (int i = 0; i < 12; ++i)
    {
        expected.push_back ("LINE_" + std::to_string (i));
        text += expected.back() + (i % 3 == 1 ? "\n\n  \n" : "\n");
        if (i % 4 == 2)
            text += std::string ("BAD") + '\0' + "LINE\n";
    }
    append (file, text);

    AppendedLinesFile reader (file);
    Lines all;
    std::vector<size_t> refusedAt;
    for (int take = 0; take < 100 && all.size() < expected.size(); ++take)
    {
        // Each take refuses its second line the first time it sees it.
        int seen = 0;
        std::string refused;
        const bool more = reader.takeEach (100, [&] (const std::string& line)
        {
            all.push_back (line);
            return true;
        }, [&] (const std::string& line)
        {
            if (++seen < 2)
                return true;
            refusedAt.push_back (all.size());
            refused = line;
            return false;
        });

        if (refused.empty())
            continue;
        EXPECT_TRUE (more) << "a refused line is still waiting";
        EXPECT_EQ (refused, expected[all.size()]);
        const auto left = textLeftIn (file);
        EXPECT_EQ (left.substr (left.find_first_not_of ('\n'), refused.size() + 1), refused + "\n") << "take " << take;
    }
    EXPECT_EQ (all, expected);
    EXPECT_EQ (refusedAt.size(), expected.size() - 1);
    EXPECT_TRUE (reader.take (10).lines.empty());
}

TEST (AppendedLinesFile, AReaderWaitsWhileAnotherHoldsTheFile)
{
    const auto file = veltrane::test::makeScratchFolder ("held") / "commands";
    append (file, "A\nB\n");

    const int other = open (file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE (other, 0);
    ASSERT_EQ (flock (other, LOCK_EX), 0);

    AppendedLinesFile reader (file);
    const auto taken = reader.take (10);
    EXPECT_TRUE (taken.lines.empty());
    EXPECT_TRUE (taken.more) << "the lines are still there to take";

    close (other);
    EXPECT_EQ (drain (reader), (Lines { "A", "B" }));
}

TEST (AppendedLinesFile, AFileAWriterCutOrReplacedIsReadFromItsStart)
{
    const auto file = veltrane::test::makeScratchFolder ("cut") / "commands";
    AppendedLinesFile reader (file);
    append (file, "FIRST_COMMAND\n");
    EXPECT_EQ (drain (reader), Lines { "FIRST_COMMAND" });

    // Rewritten in place (">" in a shell), longer and shorter than what was taken.
    replaceWith (file, "A_LONGER_COMMAND_THAN_BEFORE\n");
    EXPECT_EQ (drain (reader), Lines { "A_LONGER_COMMAND_THAN_BEFORE" });
    replaceWith (file, "SHORT\n");
    EXPECT_EQ (drain (reader), Lines { "SHORT" });

    // Replaced by another file.
    const auto other = file.parent_path() / "other";
    replaceWith (other, "REPLACED\n");
    fs::rename (other, file);
    EXPECT_EQ (drain (reader), Lines { "REPLACED" });
}

//==============================================================================
TEST (AppendedLinesFile, RandomFilesGiveEveryCompleteLineOnceAndNothingElse)
{
    // Seeded: the same files every run. Small limits so that windows and line limits cut the
    // files everywhere; invalid UTF-8, zero bytes and the endless-line mark in the corpus.
    const std::string corpus[] = {
        "BEAT_GATE_ON", "BEAT_GATE_SAVE:x", "PRESET_LOAD:Vocal", "\n", "\n", "\n", "\r\n", " ", "\t",
        "\x80", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "\xff", "\xfe", std::string (1, '\0'),
        "\xc3\xa9", "\xe6\x97\xa5", "\xf0\x9f\x8e\xb5", std::string (70, 'A'), std::string (200, 'B'),
    };
    AppendedLinesFile::Limits limits;
    limits.maxLineBytes = 64;
    limits.windowBytes = 128;
    limits.tailSettleMs = 1000L * 3600 * 24 * 365; // a last line without newline never runs here

    const auto folder = veltrane::test::makeScratchFolder ("fuzz");
    std::mt19937 random (4242);
    for (int round = 0; round < 3000; ++round)
    {
        std::string text;
        const int pieces = (int) (random() % 60);
        for (int i = 0; i < pieces; ++i)
            text += corpus[random() % std::size (corpus)];
        if (round % 10 == 0)
            for (int i = 0; i < 64; ++i)
                text += (char) (random() & 0xff);

        // What the file holds for a reader: the pieces ended by a newline, short enough, not
        // blank, without a zero byte (in front of it or inside), not starting with the mark of an
        // endless line.
        Lines expected;
        std::string piece;
        for (char c : text)
        {
            if (c != '\n')
            {
                piece += c;
                continue;
            }
            const bool blank = piece.find_first_not_of (std::string (" \t\r\f\v\0", 6)) == std::string::npos;
            if (! blank && piece.size() <= limits.maxLineBytes && piece.front() != '\xff' && piece.find ('\0') == std::string::npos)
                expected.push_back (piece);
            piece.clear();
        }

        const auto file = folder / ("round" + std::to_string (round));
        replaceWith (file, text);
        AppendedLinesFile reader (file, limits);
        Lines all;
        for (int guard = 0;; ++guard)
        {
            ASSERT_LT (guard, 10000) << "round " << round;
            const auto batch = (size_t) (1 + random() % 5);
            const auto taken = reader.take (batch);
            ASSERT_LE (taken.lines.size(), batch);
            all.insert (all.end(), taken.lines.begin(), taken.lines.end());
            if (taken.lines.empty() && ! taken.more)
                break;
        }
        ASSERT_EQ (all, expected) << "round " << round << " " << ::testing::PrintToString (text);

        // A second reader finds nothing more to take.
        AppendedLinesFile second (file, limits);
        ASSERT_TRUE (drain (second).empty()) << "round " << round;
        fs::remove (file);
    }
}

//==============================================================================
namespace
{
enum class Writer
{
    keepsItsDescriptorOpen,  // opened once, a write per line
    writesLinesInTwoPieces,  // "L505_", then "end\n"
    floodsThroughAStream,    // stdio's buffer cuts lines anywhere
};

std::string lineName (const char* prefix, int i)
{
    char name[32];
    std::snprintf (name, sizeof (name), "%s%05d_", prefix, i);
    return name;
}

void writeLines (Writer how, const fs::path& file, int count)
{
    if (how == Writer::floodsThroughAStream)
    {
        auto* stream = std::fopen (file.c_str(), "a");
        ASSERT_NE (stream, nullptr);
        for (int i = 0; i < count; ++i)
            std::fprintf (stream, "%send\n", lineName ("F", i).c_str());
        std::fclose (stream);
        return;
    }

    const int fd = open (file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE (fd, 0);
    for (int i = 0; i < count; ++i)
    {
        if (how == Writer::keepsItsDescriptorOpen)
        {
            const auto line = lineName ("K", i) + "end\n";
            ASSERT_EQ (write (fd, line.data(), line.size()), (ssize_t) line.size());
            std::this_thread::yield();
        }
        else
        {
            const auto head = lineName ("P", i);
            ASSERT_EQ (write (fd, head.data(), head.size()), (ssize_t) head.size());
            std::this_thread::yield();
            ASSERT_EQ (write (fd, "end\n", 4), 4);
        }
    }
    close (fd);
}

/** The test's own reader, as an editor polls: takes batches until told to stop and nothing is left. */
void readUntilStopped (const fs::path& file, const std::atomic<bool>& stop, Lines& out)
{
    AppendedLinesFile reader (file);
    for (;;)
    {
        const bool stopping = stop.load();
        const auto taken = reader.take (32);
        out.insert (out.end(), taken.lines.begin(), taken.lines.end());
        if (taken.lines.empty() && ! taken.more)
        {
            if (stopping)
                return;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }
}

Lines linesOf (const std::string& text)
{
    Lines lines;
    size_t start = 0;
    for (auto end = text.find ('\n'); end != std::string::npos; end = text.find ('\n', start))
    {
        lines.push_back (text.substr (start, end - start));
        start = end + 1;
    }
    EXPECT_EQ (start, text.size()) << "the reader process wrote whole lines";
    return lines;
}
} // namespace

TEST (AppendedLinesFile, WriterPatternsWithReadersInTwoProcessesRunEveryLineOnce)
{
    struct Case { const char* label; Writer writer; const char* prefix; int count; };
    const Case cases[] = {
        { "keeps its descriptor open", Writer::keepsItsDescriptorOpen, "K", 1500 },
        { "writes each line in two pieces", Writer::writesLinesInTwoPieces, "P", 1500 },
        { "floods 30,000 lines", Writer::floodsThroughAStream, "F", 30000 },
    };

    for (const auto& c : cases)
    {
        const auto folder = veltrane::test::makeScratchFolder ("writers");
        const auto file = folder / "commands";
        const auto output = folder / "other-process.txt";
        const auto stopFile = folder / "stop";
        append (file, "");

        // One reader in a process of its own, two more in this one (each with its own descriptor).
        pid_t child = 0;
        const std::string program = VELTRANE_LINES_READER;
        char* const argv[] = { const_cast<char*> (program.c_str()), const_cast<char*> (file.c_str()),
                               const_cast<char*> (output.c_str()), const_cast<char*> (stopFile.c_str()), nullptr };
        ASSERT_EQ (posix_spawn (&child, program.c_str(), nullptr, nullptr, argv, environ), 0) << c.label;
        // Its output file exists once it is reading (so that it takes part from the start).
        for (int wait = 0; wait < 30000 && ! fs::exists (output); ++wait)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        std::atomic<bool> stop { false };
        Lines first, second;
        std::thread readerA (readUntilStopped, file, std::cref (stop), std::ref (first));
        std::thread readerB (readUntilStopped, file, std::cref (stop), std::ref (second));

        writeLines (c.writer, file, c.count);
        stop = true;
        append (stopFile, "");
        readerA.join();
        readerB.join();
        int status = 0;
        ASSERT_EQ (waitpid (child, &status, 0), child) << c.label;
        ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << c.label;
        const auto third = linesOf (contentsOf (output));

        // Each reader took its lines in file order; together, every line exactly once.
        Lines all;
        for (const Lines* taken : std::initializer_list<const Lines*> { &first, &second, &third })
        {
            EXPECT_TRUE (std::is_sorted (taken->begin(), taken->end())) << c.label;
            all.insert (all.end(), taken->begin(), taken->end());
        }
        std::sort (all.begin(), all.end());
        Lines expected;
        for (int i = 0; i < c.count; ++i)
            expected.push_back (lineName (c.prefix, i) + "end");
        EXPECT_EQ (all.size(), expected.size()) << c.label;
        EXPECT_TRUE (all == expected) << c.label << ": lost, doubled or cut lines";
        EXPECT_EQ (textLeftIn (file), "") << c.label;
        std::cout << c.label << ": other process " << third.size() << ", this one " << first.size() << " + " << second.size() << "\n";
    }
}
