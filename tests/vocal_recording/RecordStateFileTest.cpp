// The recording-state file: where it lives, its exact bytes, and that a reader polling it while it
// is rewritten never sees an empty or partial word.
#include "platform/PlatformFolders.h"
#include "platform/PlatformFiles.h"
#include "vocal/analysis/RecordStateFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sys/stat.h>
#include <thread>

using namespace melisorn;

namespace
{
// Reads the bytes untranslated, so a stray newline would show in the comparison; a missing file
// gives an empty string.
std::string readWhole (const std::filesystem::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return std::string (std::istreambuf_iterator<char> (in), {});
}
}

TEST (RecordStateFile, LivesInTheKelvaroFolderOfTheApplicationData)
{
    const auto path = recordStateFilePath();
    EXPECT_EQ (path, veltrane::platform::appDataFolder() / "Kelvaro" / "QuorvaneIPC_record.dat");
}

TEST (RecordStateFile, HoldsExactlyTheWordWithoutLineEnd)
{
    // The idle state is written as the single character "0", not a word.
    const std::pair<RecordingState, std::string> rows[] = {
        { RecordingState::waiting, "WAITING" },
        { RecordingState::recording, "RECORDING" },
        { RecordingState::finishing, "FINISHING" },
        { RecordingState::idle, "0" },
    };

    for (const auto& [state, word] : rows)
    {
        // Each write replaces the whole file, so after "FINISHING" the next read must be exactly
        // "0" with no leftover bytes.
        ASSERT_TRUE (writeRecordStateFile (state));
        EXPECT_EQ (readWhole (recordStateFilePath()), word);
    }

    // The hidden temporary files are gone after every write.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator (recordStateFilePath().parent_path()))
    {
        EXPECT_EQ (entry.path().filename(), "QuorvaneIPC_record.dat");
        ++entries;
    }
    EXPECT_EQ (entries, 1);
}

TEST (RecordStateFile, AFailedWriteLeavesNoTemporaryFileBehind)
{
    // A folder where the file should be: the rename fails, for every user.
    std::filesystem::create_directories (recordStateFilePath());
    EXPECT_FALSE (writeRecordStateFile (RecordingState::recording));
    EXPECT_TRUE (std::filesystem::is_directory (recordStateFilePath()));

    int entries = 0;
    // Counts every entry in the parent folder, hidden ones included; a temporary left by the
    // failed write would make this 2.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator (recordStateFilePath().parent_path()))
        ++entries;
    EXPECT_EQ (entries, 1);
}

TEST (RecordStateFile, AFifoOrLinkInItsPlaceIsReplacedWithoutWaiting)
{
    // The file is never opened in place: a FIFO there (which would block an open for ever) or a
    // symbolic link (which would redirect the write) is replaced by the new regular file.
    std::filesystem::create_directories (recordStateFilePath().parent_path());
    const auto elsewhere = recordStateFilePath().parent_path() / "elsewhere";
    // The link's target; its unchanged content shows the write replaced the link instead of
    // following it.
    std::ofstream (elsewhere) << "untouched";

    for (const bool fifo : { true, false })
    {
        std::filesystem::remove (recordStateFilePath());
        if (fifo)
            ASSERT_EQ (mkfifo (recordStateFilePath().c_str(), 0600), 0);
        else
            std::filesystem::create_symlink (elsewhere, recordStateFilePath());

        ASSERT_TRUE (writeRecordStateFile (RecordingState::recording));
        // symlink_status does not follow links, so this passes only if the path itself is now a
        // regular file.
        EXPECT_TRUE (std::filesystem::is_regular_file (std::filesystem::symlink_status (recordStateFilePath())));
        EXPECT_EQ (readWhole (recordStateFilePath()), "RECORDING");
    }
    EXPECT_EQ (readWhole (elsewhere), "untouched");
}

TEST (RecordStateFile, AFileInPlaceOfTheFolderIsAFailureNotACrash)
{
    const auto folder = recordStateFilePath().parent_path();
    std::filesystem::remove_all (folder);
    std::filesystem::create_directories (folder.parent_path());
    // A regular file takes the folder's place, so the folder cannot be created; the write must
    // fail and leave that file as it was.
    std::ofstream (folder) << "not a folder";

    EXPECT_FALSE (writeRecordStateFile (RecordingState::waiting));
    EXPECT_EQ (readWhole (folder), "not a folder");
}

TEST (RecordStateFile, APollingReaderNeverSeesAnEmptyOrTornWord)
{
    ASSERT_TRUE (writeRecordStateFile (RecordingState::idle));
    const std::set<std::string> words { "0", "WAITING", "RECORDING", "FINISHING" };
    std::atomic<bool> running { true };
    std::set<std::string> seen;
    std::vector<std::string> bad;

    std::thread reader ([&]
    {
        while (running.load())
        {
            // nullopt means the file was absent at that moment, which a replacement by rename
            // should never produce.
            auto text = veltrane::platform::readSmallFile (recordStateFilePath(), 64);
            if (! text.has_value())
            {
                bad.push_back ("<missing>");
                continue;
            }
            // Any text outside the four words, such as an empty or partial read, is kept as bad.
            if (words.count (*text) == 0)
                bad.push_back (*text);
            seen.insert (*text);
        }
    });

    const RecordingState sequence[] = { RecordingState::waiting, RecordingState::recording,
                                        RecordingState::finishing, RecordingState::idle };
    // 300 rounds of four states give 1200 replacements for the reader to overlap.
    for (int round = 0; round < 300; ++round)
        for (const auto state : sequence)
            ASSERT_TRUE (writeRecordStateFile (state));

    // The reader fills bad and seen without a lock; they are read only after join, which orders
    // its writes before these reads.
    running.store (false);
    reader.join();
    EXPECT_TRUE (bad.empty()) << bad.size() << " bad reads, first: '" << (bad.empty() ? "" : bad.front()) << "'";
    // Two or more distinct words show the reader actually ran while the writes were going on.
    EXPECT_GE (seen.size(), 2u);
}
