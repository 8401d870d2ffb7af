// The platform layer's file functions: atomic replacement, exclusive creation, write times.
#include "platform/PlatformFiles.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestEnvironment.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace veltrane::platform;

// Reads the file's bytes through a binary stream; a file that cannot be opened gives an empty
// string, so an absent target and an empty one compare the same here.
static std::string contentOf (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), {} };
}

TEST (PlatformFiles, ReplaceWritesWholeContentAndLeavesNoTemporaryFile)
{
    const auto folder = veltrane::test::makeScratchFolder ("replace");
    const auto target = folder / "state.dat";

    // The first call creates the file and the later ones replace it; the zero-byte replace must
    // leave an empty file in place, not remove it.
    ASSERT_TRUE (replaceFileAtomically (target, "first", 5));
    EXPECT_EQ (contentOf (target), "first");
    ASSERT_TRUE (replaceFileAtomically (target, "2nd", 3));
    EXPECT_EQ (contentOf (target), "2nd");
    ASSERT_TRUE (replaceFileAtomically (target, "", 0));
    EXPECT_EQ (contentOf (target), "");

    // After three replaces the folder must hold exactly one entry, the target, so no temporary
    // file from any of them is left beside it.
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator (folder))
        ++entries;
    EXPECT_EQ (entries, 1);

    // A parent folder that does not exist makes the replace return false; it does not create the
    // missing folder.
    EXPECT_FALSE (replaceFileAtomically (folder / "missing-folder" / "x", "x", 1));
}

TEST (PlatformFiles, ConcurrentReaderNeverSeesAMix)
{
    const auto target = veltrane::test::makeScratchFolder ("mix") / "big.dat";
    // Each content is 64 KiB of one letter, so any read that is neither all of a nor all of b (a
    // prefix, an empty file or a blend of both) counts as torn.
    const std::string a (65536, 'a'), b (65536, 'b');
    ASSERT_TRUE (replaceFileAtomically (target, a.data(), a.size()));

    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 }, reads { 0 };
    // The reader keeps reading whole files until done is set; reads is checked afterwards so the
    // test cannot pass with a reader that never got to read.
    std::thread reader ([&]
    {
        while (! done)
        {
            const auto content = contentOf (target);
            ++reads;
            if (content != a && content != b)
                ++torn;
        }
    });

    // Alternates the content 300 times, b when i is even and a when it is odd, so every replace
    // changes the file the reader sees.
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE (replaceFileAtomically (target, (i % 2 ? a : b).data(), a.size()));

    // done is set only after the last replace, and the counters are read after the join, so every
    // read the reader made has been counted.
    done = true;
    reader.join();
    EXPECT_GT (reads.load(), 0);
    EXPECT_EQ (torn.load(), 0);
}

// A nearly full disk: the replacement fails, says so and leaves the old file whole and alone.
class FullDiskReplace : public testing::TestWithParam<veltrane::test::SmallDisk::Kind>
{
};

TEST_P (FullDiskReplace, KeepsTheOldFileWholeAndReportsTheFailure)
{
    // Runs once for each disk kind in the instantiation below; the tmpfs kind needs mounting
    // rights and skips itself without them.
    veltrane::test::SmallDisk disk ("full-replace", GetParam());
    if (! disk.isAvailable())
        GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root); the seam variant covers this";

    const auto target = disk.folder() / "preset.xml";
    const std::string old (9376, 'o');
    // The existing target every failing case must leave untouched, compared byte for byte after
    // each attempt.
    ASSERT_TRUE (replaceFileAtomically (target, old.data(), old.size()));

    struct Case { const char* what; std::size_t bytesFree; std::size_t newSize; };
    // Less room than the new content needs, no room at all, and room one byte short (4096 free,
    // 4097 to write), which puts the boundary at a single byte.
    for (const auto c : { Case { "4 KB free, 9 KB to write", 4096, 9500 },
                          Case { "nothing free", 0, 10 },
                          Case { "one byte short", 4096, 4097 } })
    {
        // leaveFree and makeRoom bracket each case so the next one starts from a disk with room
        // again.
        disk.leaveFree (c.bytesFree);
        const std::string fresh (c.newSize, 'n');
        EXPECT_FALSE (replaceFileAtomically (target, fresh.data(), fresh.size())) << c.what;
        EXPECT_EQ (contentOf (target), old) << c.what;

        int entries = 0;
        // The .filler entry is left out of the count, so one entry means only the target remains
        // and no temporary file.
        for (auto& e : fs::directory_iterator (disk.folder()))
            entries += e.path().filename() == ".filler" ? 0 : 1;
        EXPECT_EQ (entries, 1) << c.what << ": no temporary file stays behind";
        disk.makeRoom();
    }

    // With room again the same write goes through.
    const std::string fresh (9500, 'n');
    // The 9500-byte write that failed in the first case succeeds once makeRoom has run.
    ASSERT_TRUE (replaceFileAtomically (target, fresh.data(), fresh.size()));
    EXPECT_EQ (contentOf (target), fresh);
}

INSTANTIATE_TEST_SUITE_P (Disks, FullDiskReplace,
                          testing::Values (veltrane::test::SmallDisk::Kind::tmpfs, veltrane::test::SmallDisk::Kind::seam),
                          [] (const auto& info) { return std::string (veltrane::test::SmallDisk::kindName (info.param)); });

TEST (PlatformFiles, CopyGoesThroughTheCheckedReplace)
{
    // Only the seam disk is used here, so this test has no skip path.
    veltrane::test::SmallDisk disk ("copy", veltrane::test::SmallDisk::Kind::seam);
    const auto source = veltrane::test::makeScratchFolder ("copy-source") / "take.wav";
    const std::string content (200000, 'w');   // more than one chunk
    ASSERT_TRUE (replaceFileAtomically (source, content.data(), content.size()));

    const auto target = disk.folder() / "copy.wav";
    ASSERT_TRUE (copyFileAtomically (source, target));
    EXPECT_EQ (contentOf (target), content);

    // A symbolic link to the chosen file is followed; a FIFO in its place is refused at once.
    const auto link = source.parent_path() / "link.wav";
    // The copy is made through the link and must hold the linked file's content.
    fs::create_symlink (source, link);
    ASSERT_TRUE (copyFileAtomically (link, disk.folder() / "linked.wav"));
    EXPECT_EQ (contentOf (disk.folder() / "linked.wav"), content);
    const auto fifo = source.parent_path() / "fifo.wav";
    // If the copy waited for a writer on the FIFO, this call would not return, so the test would
    // hang rather than fail.
    ASSERT_EQ (mkfifo (fifo.c_str(), 0600), 0);
    EXPECT_FALSE (copyFileAtomically (fifo, disk.folder() / "fifo-copy.wav"));

    // On a full disk the copy fails and the earlier copy stays whole.
    const std::string other (150000, 'x');
    // The source grows to 150000 bytes while only 100000 are left free, so the new copy cannot
    // fit; the target must still hold the 200000 bytes of the first copy.
    ASSERT_TRUE (replaceFileAtomically (source, other.data(), other.size()));
    disk.leaveFree (100000);
    EXPECT_FALSE (copyFileAtomically (source, target));
    EXPECT_EQ (contentOf (target), content);
}

namespace
{
/** The id of a process that has ended (a child that exits at once, reaped). */
pid_t endedProcessId()
{
    // The child exits at once and waitpid reaps it, so the returned id names no running process
    // unless the system reuses it.
    const auto child = fork();
    if (child == 0)
        _exit (0);
    int status = 0;
    waitpid (child, &status, 0);
    return child;
}

/** Runs a streamed replace of `target` in a child process that ends half-way through writing
    `half`, as a killed host would; returns the child's id once it has ended. */
pid_t endInsideAReplace (const fs::path& target, const std::string& half)
{
    // The child calls _exit inside the write callback, which skips destructors and exit handlers,
    // so the replace never finishes and its temporary file stays on disk.
    const auto writer = fork();
    if (writer == 0)
    {
        replaceFileAtomicallyWith (target, [&half] (CheckedFileWriter& out)
        {
            out.write (half.data(), half.size());
            _exit (0);
            return true;
        });
        // Reached only if the replace returned without running the callback; the exit code 1 then
        // fails the parent's check, which accepts only 0.
        _exit (1);
    }
    int status = 0;
    waitpid (writer, &status, 0);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    return writer;
}
}

// A streamed replace that its process never finished (killed half-way) leaves its temporary file;
// the clean-up removes that, and nothing a live process may still be writing.
TEST (PlatformFiles, OnlyWhatEndedProcessesLeftHalfWrittenIsRemoved)
{
    // The folder holds nothing until the killed writer leaves its temporary file.
    const auto folder = veltrane::test::makeScratchFolder ("left-behind");

    // A real one: a process that dies inside the write.
    const auto writer = endInsideAReplace (folder / "ORP_1_src.wav", std::string (4096, 'h'));
    // The folder holds only the killed writer's file at this point, so the loop leaves its name in
    // killedWrite.
    std::string killedWrite;
    for (const auto& entry : fs::directory_iterator (folder))
        killedWrite = entry.path().filename().string();
    // rfind with position 0 is a prefix test: for writer 4242 the name must start with
    // ".ORP_1_src.wav.4242." followed by what the replace adds.
    ASSERT_EQ (killedWrite.rfind (".ORP_1_src.wav." + std::to_string (writer) + ".", 0), 0u) << killedWrite;

    // ended is a reaped child, live is this test's parent, which is still running, and ours is
    // this process itself.
    const auto ended = std::to_string (endedProcessId());
    const auto live = std::to_string (getppid());
    const auto ours = std::to_string (getpid());
    // A file in another folder, used as a symlink target to show that the clean-up does not reach
    // through a link.
    const auto elsewhere = veltrane::test::makeScratchFolder ("left-behind-elsewhere") / "keep.wav";
    std::ofstream (elsewhere) << "keep";

    struct Case { std::string name; std::function<void (const fs::path&)> make; bool removed; };
    const auto file = [] (const fs::path& path) { std::ofstream (path) << "half a copy"; };
    // Removal is expected only for the killed write and for names shaped like "." + name + "." +
    // ended id + "." + counter + ".tmp"; the rest differ in exactly one respect (live or own id,
    // no dot, no counter, a non-numeric id, process 1, an extra suffix, a link or a folder) and
    // must stay.
    const Case cases[] = {
        { killedWrite, [] (const fs::path&) {}, true },
        { ".ORP_2_src.wav." + ended + ".7.tmp", file, true },
        { ".ORP_3.pellarinvocal." + ended + ".0.tmp", file, true },
        { ".ORP_4_src.wav." + live + ".0.tmp", file, false },     // its writer lives
        { ".ORP_5_src.wav." + ours + ".2.tmp", file, false },     // ours
        { "ORP_6_src.wav", file, false },                          // a finished copy names no writer
        { ".ORP_7_src.wav." + ended + ".tmp", file, false },       // not a name the replace makes
        { ".ORP_8_src.wav.x" + ended + ".0.tmp", file, false },
        { ".ORP_9_src.wav.1.0.tmp", file, false },
        { ".ORP_10_src.wav." + ended + ".0.tmp.wav", file, false },
        { ".link.wav." + ended + ".0.tmp", [&] (const fs::path& p) { fs::create_symlink (elsewhere, p); }, false },
        { ".dir.wav." + ended + ".0.tmp", [] (const fs::path& p) { fs::create_directory (p); }, false },
    };
    // The killed write's make does nothing because its file already exists.
    for (const auto& c : cases)
        c.make (folder / c.name);

    // Held by a writer that the id cannot tell about (another process namespace sharing the folder).
    const auto held = folder / (".ORP_11_src.wav." + ended + ".0.tmp");
    file (held);
    const int holder = open (held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE (holder, 0);
    // LOCK_NB makes flock return at once, so the test fails instead of waiting if it cannot take
    // the lock.
    ASSERT_EQ (flock (holder, LOCK_EX | LOCK_NB), 0);

    // Three removals: the killed write and the two .tmp names of the ended process; the locked
    // file is skipped.
    EXPECT_EQ (removeReplacesLeftByEndedProcesses (folder), 3);
    for (const auto& c : cases)
        EXPECT_EQ (fs::exists (fs::symlink_status (folder / c.name)), ! c.removed) << c.name;
    EXPECT_TRUE (fs::exists (held));
    EXPECT_EQ (contentOf (elsewhere), "keep");

    close (holder);
    // With the lock released, the held file is the one removal left.
    EXPECT_EQ (removeReplacesLeftByEndedProcesses (folder), 1);
    EXPECT_FALSE (fs::exists (held));
    // A folder that does not exist gives a count of 0.
    EXPECT_EQ (removeReplacesLeftByEndedProcesses (folder / "absent"), 0);
}

TEST (PlatformFiles, EveryNameTheFileSystemTakesCanBeReplaced)
{
    // The hidden temporary name adds the writer's process id and a counter to the target's: for
    // the longest names (255 bytes) it is shortened, at the start of a character.
    const auto folder = veltrane::test::makeScratchFolder ("long-names");
    // Repeats filler while it still fits, then pads with 'x' to exactly bytes: named(255, a
    // two-byte filler) gives 127 fillers (254 bytes) and one 'x', while named(255, a three-byte
    // filler) gives 85 fillers and no padding.
    const auto named = [] (size_t bytes, const std::string& filler)
    {
        std::string name;
        while (name.size() + filler.size() <= bytes)
            name += filler;
        return name + std::string (bytes - name.size(), 'x');
    };

    // Names of 1, 230, 241 and 255 bytes, the 255-byte ones built from one-, two- and three-byte
    // fillers.
    for (const auto& name : { named (1, "a"), named (230, "a"), named (241, "a"), named (255, "a"),
                              named (255, "\xc3\xa9"), named (255, "\xe6\xbc\xa2") })
    {
        SCOPED_TRACE (name.size());
        // Checks both entry points: the whole-buffer replace and the streamed replace through a
        // CheckedFileWriter.
        ASSERT_TRUE (replaceFileAtomically (folder / name, "whole", 5));
        ASSERT_TRUE (replaceFileAtomicallyWith (folder / name, [] (CheckedFileWriter& out) { return out.write ("again", 5); }));
        EXPECT_EQ (contentOf (folder / name), "again");

        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator (folder))
            left.push_back (entry.path().filename().string());
        // Only the target may remain after both replaces; it is then removed so each round starts
        // from an empty folder.
        EXPECT_EQ (left, std::vector<std::string> { name });
        fs::remove (folder / name);
    }

    // What a writer that died half-way left under a shortened name is found and removed.
    endInsideAReplace (folder / named (255, "a"), "half");
    ASSERT_FALSE (fs::is_empty (folder));
    EXPECT_EQ (removeReplacesLeftByEndedProcesses (folder), 1);
    EXPECT_TRUE (fs::is_empty (folder));
}

TEST (PlatformFiles, ExclusiveCreateOnAFullDiskLeavesNothing)
{
    veltrane::test::SmallDisk disk ("full-exclusive", veltrane::test::SmallDisk::Kind::seam);
    // Leaves 3 bytes free for a 5-byte write, so the create fails and must leave no partial file
    // behind.
    disk.leaveFree (3);
    EXPECT_FALSE (createExclusive (disk.folder() / "f", "12345", 5));
    EXPECT_FALSE (fs::exists (disk.folder() / "f"));
}

TEST (PlatformFiles, SetAsideNumbersItsCopiesAndNeverOverwritesOne)
{
    const auto folder = veltrane::test::makeScratchFolder ("aside");
    const auto file = folder / "x.settings";

    // Each round re-creates the file and sets it aside, so the file is gone after every call and
    // the copies pile up.
    for (const char* content : { "first", "second", "third" })
    {
        ASSERT_TRUE (replaceFileAtomically (file, content, std::strlen (content)));
        ASSERT_TRUE (setAside (file, ".unreadable").has_value());
        EXPECT_FALSE (fs::exists (file));
    }

    // The first copy takes the suffix alone; later copies add .2, .3 and so on without overwriting
    // an earlier one.
    EXPECT_EQ (contentOf (folder / "x.settings.unreadable"), "first");
    EXPECT_EQ (contentOf (folder / "x.settings.unreadable.2"), "second");
    EXPECT_EQ (contentOf (folder / "x.settings.unreadable.3"), "third");

    // Past the last number the file stays where it is and every copy is kept.
    ASSERT_TRUE (replaceFileAtomically (file, "fourth", 6));
    // With a limit of 3 and numbers up to 3 all taken, the call returns no value, leaves the file
    // where it is and keeps every copy.
    EXPECT_FALSE (setAside (file, ".unreadable", 3).has_value());
    EXPECT_EQ (contentOf (file), "fourth");
    EXPECT_EQ (contentOf (folder / "x.settings.unreadable"), "first");

    // A file that does not exist cannot be set aside and gives no value.
    EXPECT_FALSE (setAside (folder / "missing", ".unreadable").has_value());
}

TEST (PlatformFiles, ExclusiveCreateSucceedsOnlyOnce)
{
    const auto folder = veltrane::test::makeScratchFolder ("exclusive");
    const auto file = folder / "lock";
    EXPECT_TRUE (createExclusive (file, "1", 1));
    // The second create fails and keeps the first content.
    EXPECT_FALSE (createExclusive (file, "2", 1));
    EXPECT_EQ (contentOf (file), "1");

    // a dangling symlink at the path is not followed
    const auto link = folder / "dangling";
    // The link points at a path that does not exist; the create must refuse the link and must not
    // create its target.
    fs::create_symlink (folder / "elsewhere", link);
    EXPECT_FALSE (createExclusive (link, "x", 1));
    EXPECT_FALSE (fs::exists (folder / "elsewhere"));

    // many threads racing: exactly one wins
    const auto raced = folder / "raced";
    std::atomic<int> winners { 0 };
    std::vector<std::thread> threads;
    // Eight threads race to create one path; exactly one may get true.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back ([&] { if (createExclusive (raced, "w", 1)) ++winners; });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (winners.load(), 1);
}

TEST (PlatformFiles, WriteTimesRoundTripInMilliseconds)
{
    const auto file = veltrane::test::makeScratchFolder ("mtime") / "f";
    ASSERT_TRUE (createExclusive (file, "x", 1));

    const auto now = wallClockMs();
    const auto written = lastWriteTimeMs (file);
    ASSERT_TRUE (written.has_value());
    // The fresh file's write time must lie within 5 seconds of the wall clock.
    EXPECT_NEAR ((double) *written, (double) now, 5000.0);

    // An instant ending in 123 ms, two neighbours one millisecond apart, and one a minute ahead;
    // each must read back exactly, so no rounding to whole seconds is allowed.
    for (int64_t when : { int64_t (1'700'000'000'123), now - 1000, now - 1001, now + 60'000 })
    {
        ASSERT_TRUE (setLastWriteTimeMs (file, when));
        EXPECT_EQ (lastWriteTimeMs (file), std::optional<int64_t> (when));
    }

    // Both reading and setting the write time of a missing file fail rather than return a time.
    EXPECT_FALSE (lastWriteTimeMs (file.parent_path() / "missing").has_value());
    EXPECT_FALSE (setLastWriteTimeMs (file.parent_path() / "missing", now));
}

TEST (PlatformFiles, ReadSmallFileRespectsItsLimit)
{
    const auto folder = veltrane::test::makeScratchFolder ("small");
    const auto file = folder / "f";
    ASSERT_TRUE (replaceFileAtomically (file, "12345", 5));
    // The limit is inclusive: 5 bytes are read with a limit of 5 and refused with a limit of 4.
    EXPECT_EQ (readSmallFile (file, 5), std::optional<std::string> ("12345"));
    EXPECT_FALSE (readSmallFile (file, 4).has_value());
    EXPECT_FALSE (readSmallFile (folder, 100).has_value());
    EXPECT_FALSE (readSmallFile (folder / "missing", 100).has_value());

    const auto link = folder / "link";
    fs::create_symlink (file, link);
    // A symbolic link to the regular file is refused as well, even though it points at a regular
    // file.
    EXPECT_FALSE (readSmallFile (link, 100).has_value());
}

TEST (PlatformFiles, ClocksMove)
{
    const auto wall = wallClockMs();
    // The wall clock counts milliseconds since the Unix epoch; a count in seconds would fall far
    // below this bound.
    EXPECT_GT (wall, int64_t (1'600'000'000'000));
    const auto a = monotonicMs();
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    // The 15 ms bound on a 20 ms sleep allows for coarse clock ticks.
    EXPECT_GE (monotonicMs() - a, 15);
}
