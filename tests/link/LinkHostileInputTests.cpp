// What other people can put in the link folder: any bytes in the record (a seeded fuzz of the
// reader), and a FIFO, socket-like or other non-regular entry in place of the record, the lock
// or the guard file, which must never stall a client. Also run under ASan/UBSan.
#include "link/LinkClient.h"
#include "link/LinkRecord.h"
#include "platform/PlatformFiles.h"
#include "platform/PlatformFolders.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <thread>

using namespace veltrane;
namespace fs = std::filesystem;

namespace
{
bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = platform::monotonicMs() + timeoutMs;
    while (platform::monotonicMs() < end)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return condition();
}

fs::path recordPath()
{
    return platform::linkFolder() / LinkClient::recordFileName;
}

std::optional<LinkRecord> readRecord (const fs::path& folder)
{
    const auto content = platform::readSmallFile (folder / LinkClient::recordFileName, 4096);
    return content ? LinkRecord::fromBytes (reinterpret_cast<const uint8_t*> (content->data()), content->size()) : std::nullopt;
}
}

TEST (LinkHostileInput, MutatedAndRandomRecordsDecodeSafely)
{
    std::mt19937 random (20261214);
    const auto valid = LinkRecord().toBytes();

    for (int round = 0; round < 20000; ++round)
    {
        std::vector<uint8_t> bytes;
        if (round % 4 == 0)
        {
            bytes.resize (random() % 300);
            for (auto& b : bytes)
                b = static_cast<uint8_t> (random());
        }
        else
        {
            bytes.assign (valid.begin(), valid.end());
            for (int flips = 1 + (int) (random() % 16); flips > 0; --flips)
                bytes[random() % bytes.size()] = static_cast<uint8_t> (random());
        }

        const auto record = LinkRecord::fromBytes (bytes.data(), bytes.size());
        if (bytes.size() != LinkRecord::byteSize)
        {
            EXPECT_FALSE (record.has_value());
            continue;
        }
        if (record)
        {
            // Whatever was decoded encodes again to exactly 148 bytes.
            EXPECT_EQ (record->toBytes().size(), LinkRecord::byteSize);
        }
    }

    EXPECT_FALSE (LinkRecord::fromBytes (nullptr, 0).has_value());
    EXPECT_FALSE (LinkRecord::fromBytes (nullptr, LinkRecord::byteSize).has_value());
}

TEST (LinkHostileInput, NonRegularFilesInTheLinkFolderNeverStallAClient)
{
    struct Row { const char* name; std::string suffix; };
    const Row table[] = {
        { "FIFO as record", "" },
        { "FIFO as lock", ".lock" },
        { "FIFO as guard", ".lock.guard" },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        {
            // A first client makes the private folder; then the entry is put in place.
            LinkClient first (LinkRole::beat);
            ASSERT_TRUE (first.start());
            first.stop();
        }
        fs::remove (recordPath());
        const auto entry = recordPath().string() + row.suffix;
        fs::remove (entry);
        ASSERT_EQ (mkfifo (entry.c_str(), 0600), 0);

        // Before the fix, opening a FIFO without a writer blocked start() (and every poll) for good.
        LinkClient vocal (LinkRole::vocal);
        ASSERT_TRUE (vocal.start());
        vocal.setVocalLevelDb (-4.0f);
        vocal.stampHeartbeat();

        // The link heals: the record is written as a regular file once the lock is free.
        EXPECT_TRUE (waitFor ([] {
            const auto content = platform::readSmallFile (recordPath(), 4096);
            const auto record = content ? LinkRecord::fromBytes (reinterpret_cast<const uint8_t*> (content->data()), content->size())
                                        : std::nullopt;
            return record && record->vocalLevelDb == -4.0f;
        }, 10000));

        vocal.stop();
        std::error_code ignored;
        fs::remove_all (entry, ignored);
        fs::remove (recordPath(), ignored);
    }
}

// A folder can stand where the record, its lock or the guard belong. The link cannot work then;
// it used to open anyway and then retry every write until stop() gave up after two seconds, on
// every load of every plug-in. Now start() refuses at once, writes nothing and leaves the folder.
TEST (LinkHostileInput, FolderInPlaceOfALinkFileClosesTheLinkAtOnce)
{
    for (const std::string suffix : { "", ".lock", ".lock.guard" })
    {
        SCOPED_TRACE ("folder as QuorvaneIPC_v9.dat" + suffix);
        ASSERT_FALSE (platform::linkFolder().empty());
        std::error_code ignored;
        fs::remove (recordPath(), ignored);
        const auto entry = fs::path (recordPath().string() + suffix);
        fs::remove_all (entry, ignored);
        ASSERT_TRUE (fs::create_directory (entry));
        std::ofstream (entry / "kept.txt") << "someone's file";

        LinkClient vocal (LinkRole::vocal);
        EXPECT_FALSE (vocal.start());
        EXPECT_FALSE (vocal.isOpen());
        vocal.stampHeartbeat();
        vocal.stop();

        const auto activity = vocal.getFileActivity();
        EXPECT_EQ (activity.recordWrites, 0);
        EXPECT_EQ (activity.pollRounds, 0);
        EXPECT_TRUE (fs::is_directory (entry));
        EXPECT_TRUE (fs::exists (entry / "kept.txt"));
        if (! suffix.empty())
        {
            EXPECT_FALSE (fs::exists (recordPath())) << "nothing is written while the link is shut";
        }

        // Once the folder is gone, the same client opens.
        fs::remove_all (entry);
        EXPECT_TRUE (vocal.start());
        vocal.stop();
        fs::remove (recordPath(), ignored);
    }
}

// The link folder swapped for a symbolic link to another folder while a client runs (start-up
// refuses such a folder). Nothing is ever written through the link, the last write at stop
// included: a folder moved aside keeps getting the client's writes through the descriptor it
// holds, to the end; a folder removed is not made again where a link now stands.
TEST (LinkHostileInput, AFolderSwappedForASymlinkIsNeverWrittenThrough)
{
    for (const bool movedAside : { true, false })
    {
        SCOPED_TRACE (movedAside ? "moved aside" : "removed");
        const auto scratch = test::makeScratchFolder (movedAside ? "swap-moved" : "swap-removed");
        const auto folder = scratch / "link";
        const test::ScopedEnvironmentVariable linkDir ("VELTRANE_LINK_DIR", folder.string());

        LinkClient vocal (LinkRole::vocal);
        ASSERT_TRUE (vocal.start());
        vocal.setVocalLevelDb (-20.0f);
        vocal.stampHeartbeat();
        ASSERT_TRUE (waitFor ([&] { const auto r = readRecord (folder); return r && r->vocalLevelDb == -20.0f; }, 10000));
        // The round that wrote it ends (its lock file removed) before the next one begins.
        const auto written = vocal.getFileActivity().pollRounds;
        ASSERT_TRUE (waitFor ([&] { return vocal.getFileActivity().pollRounds >= written + 2; }, 60000));

        const auto elsewhere = scratch / "elsewhere";
        ASSERT_TRUE (fs::create_directory (elsewhere));
        fs::permissions (elsewhere, fs::perms::owner_all, fs::perm_options::replace);
        const auto aside = scratch / "link.old";
        if (movedAside)
            fs::rename (folder, aside);
        else
            fs::remove_all (folder);
        fs::create_directory_symlink (elsewhere, folder);

        // A change written while the link stands there, then the last write at stop.
        vocal.setVocalLevelDb (-21.0f);
        vocal.stampHeartbeat();
        const auto marked = vocal.getFileActivity().pollRounds;
        ASSERT_TRUE (waitFor ([&] { return vocal.getFileActivity().pollRounds >= marked + 2; }, 60000));
        vocal.stop();

        EXPECT_TRUE (fs::is_empty (elsewhere));
        if (movedAside)
        {
            const auto last = readRecord (aside);
            ASSERT_TRUE (last.has_value());
            EXPECT_EQ (last->vocalLevelDb, -21.0f);
            EXPECT_FALSE (last->vocalAlive);
        }
    }
}

// Someone's folder put where the record belongs while a client runs. The write that finds it
// leaves it where it is with its contents (it used to be moved aside under a hidden temporary
// name and left there) and makes nothing beside it; once it is gone the record is written again.
TEST (LinkHostileInput, AFolderInPlaceOfTheRecordIsLeftWhereItIs)
{
    LinkClient vocal (LinkRole::vocal);
    ASSERT_TRUE (vocal.start());

    ASSERT_TRUE (fs::remove (recordPath()));
    ASSERT_TRUE (fs::create_directory (recordPath()));
    std::ofstream (recordPath() / "kept.txt") << "someone's file";

    vocal.setVocalLevelDb (-7.0f);
    vocal.stampHeartbeat();
    ASSERT_TRUE (waitFor ([&] { return vocal.getFileActivity().failedWrites > 0; }, 60000));

    EXPECT_TRUE (fs::is_directory (recordPath()));
    EXPECT_EQ (platform::readSmallFile (recordPath() / "kept.txt", 100).value_or (""), "someone's file");
    for (const auto& entry : fs::directory_iterator (platform::linkFolder()))
        EXPECT_NE (entry.path().extension(), ".tmp") << entry.path();

    fs::remove_all (recordPath());
    EXPECT_TRUE (waitFor ([] { const auto r = readRecord (platform::linkFolder()); return r && r->vocalLevelDb == -7.0f; }, 10000));
    vocal.stop();
}
