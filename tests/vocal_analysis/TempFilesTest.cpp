// Analysis-profile bytes and the temporary-file manager: names, collisions, owners, ages.
#include "AnalysisTestHelpers.h"
#include "platform/PlatformFiles.h"
#include "vocal/analysis/TempFileManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

using namespace melisorn;
using namespace melisorn::test;

namespace
{
// Copies the bytes instead of casting a pointer, because profile fields sit at unaligned offsets
// such as 15, where reading through a cast pointer would be a misaligned access.
template <typename T>
T readAt (const juce::MemoryBlock& bytes, size_t offset)
{
    T value;
    std::memcpy (&value, static_cast<const char*> (bytes.getData()) + offset, sizeof (T));
    return value;
}
}

TEST (AnalysisProfile, BytesFollowTheFileLayout)
{
    AnalysisProfile profile;
    profile.name = juce::String::fromUTF8 ("Gi\xe1\xbb\x8dng"); // 5 letters, 7 UTF-8 bytes
    profile.createdMs = 1'700'000'000'123;
    profile.sampleRate = 48000.0;
    profile.sampleCount = 960000;
    profile.valid = true;
    profile.overallLevel = -18.5f;
    for (int i = 0; i < numGraphicBands; ++i)
        profile.levels[(size_t) i] = -30.0f - (float) i;
    profile.statsValid = true;
    profile.p10 = -29.0f; profile.p90 = -21.0f; profile.mean = -25.5f; profile.range = 8.0f; profile.lowCutHz = 70.0f;

    // The fixed part is 181 bytes plus the name's UTF-8 length. It is made up of 4 magic, 4
    // version, a zero byte after the name, 8+8+4 for time, rate and count, 1+4 for validity and
    // level, 29*4 for band levels, 1+16+4 for the statistics, then 1+1+4+4 for fields left at
    // their defaults.
    const auto bytes = profile.toBytes();
    const size_t nameBytes = 7;
    ASSERT_EQ (bytes.getSize(), 181 + nameBytes);
    EXPECT_EQ (std::memcmp (bytes.getData(), "ZELQ", 4), 0);
    EXPECT_EQ (readAt<int32_t> (bytes, 4), 100);
    EXPECT_EQ (std::memcmp (static_cast<const char*> (bytes.getData()) + 8, profile.name.toRawUTF8(), nameBytes), 0);
    size_t p = 8 + nameBytes;
    // The byte after the name's bytes is zero, and the name starts right after the version. The
    // name therefore ends with a terminator and has no length prefix.
    EXPECT_EQ (readAt<uint8_t> (bytes, p), 0);            p += 1;
    EXPECT_EQ (readAt<int64_t> (bytes, p), 1'700'000'000'123); p += 8;
    EXPECT_EQ (readAt<double> (bytes, p), 48000.0);        p += 8;
    EXPECT_EQ (readAt<int32_t> (bytes, p), 960000);        p += 4;
    EXPECT_EQ (readAt<uint8_t> (bytes, p), 1);             p += 1;
    EXPECT_EQ (readAt<float> (bytes, p), -18.5f);          p += 4;
    EXPECT_EQ (readAt<float> (bytes, p), -30.0f);
    // Band i holds -30 - i, so band 28, the last of 29, reads -58 at 28 * 4 bytes past the first
    // band.
    EXPECT_EQ (readAt<float> (bytes, p + 28 * 4), -58.0f); p += 29 * 4;
    EXPECT_EQ (readAt<uint8_t> (bytes, p), 1);             p += 1;
    EXPECT_EQ (readAt<float> (bytes, p), -29.0f);
    // The four statistics floats follow in a row; the fourth, 12 bytes in, is range.
    EXPECT_EQ (readAt<float> (bytes, p + 12), 8.0f);       p += 16;
    EXPECT_EQ (readAt<float> (bytes, p), 70.0f);           p += 4;
    EXPECT_EQ (readAt<uint8_t> (bytes, p), 0);             p += 1;
    EXPECT_EQ (readAt<uint8_t> (bytes, p), 0);             p += 1;
    // The test never sets these fields, so their values pin the profile's defaults.
    EXPECT_EQ (readAt<float> (bytes, p), 6500.0f);         p += 4;
    EXPECT_EQ (readAt<float> (bytes, p), -20.0f);          p += 4;
    EXPECT_EQ (p, bytes.getSize());

    // A default profile has an empty name and so only the 181 fixed bytes.
    AnalysisProfile unnamed;
    EXPECT_EQ (unnamed.toBytes().getSize(), 181u);
}

TEST (AnalysisProfile, WritingTwiceKeepsTheSecondRecord)
{
    const auto file = juce::File (veltrane::test::makeScratchFolder ("zelq").string()).getChildFile ("p.pellarinvocal");
    AnalysisProfile first;
    first.name = "first";
    AnalysisProfile second;
    second.name = "2";
    ASSERT_TRUE (first.writeToFile (file));
    // The second record is shorter ("2" against "first"). Comparing the whole file therefore shows
    // it was replaced, not overwritten in place with the old tail left behind.
    ASSERT_TRUE (second.writeToFile (file));
    juce::MemoryBlock content;
    file.loadFileAsData (content);
    EXPECT_EQ (content, second.toBytes());
    // A missing parent folder makes the write fail rather than create the folder.
    EXPECT_FALSE (first.writeToFile (juce::File ("/nonexistent-folder/x.pellarinvocal")));
}

TEST (TempFileManager, NamesCarryTheStampAndASafeName)
{
    TempFileManager manager;
    // The file name is "ORP_", a date_time_milliseconds stamp and the given name. It sits in an
    // "audio" folder under "OrbelinPro".
    const auto wav = manager.makeWavPath ("rec");
    EXPECT_TRUE (wav.getFileName().matchesWildcard ("ORP_????????_??????_???_rec.wav", false)) << wav.getFileName();
    EXPECT_EQ (wav.getParentDirectory().getFileName(), "audio");
    EXPECT_EQ (wav.getParentDirectory().getParentDirectory().getFileName(), "OrbelinPro");

    // An empty name becomes "analysis". Each space, "/", "\" and ":" becomes "_" one for one, so
    // three spaces give three underscores.
    EXPECT_EQ (TempFileManager::fileNameFor (""), "analysis");
    EXPECT_EQ (TempFileManager::fileNameFor ("   "), "___");
    EXPECT_EQ (TempFileManager::fileNameFor ("a/b\\c:d e"), "a_b_c_d_e");
    // juce::Time months count from 0, so month 2 is March and the stamp reads 20250303.
    // Milliseconds are padded to three digits.
    EXPECT_EQ (TempFileManager::timeStamp (juce::Time (2025, 2, 3, 14, 5, 9, 42, false)), "20250303_140509_042");

    // a hostile extension or name cannot leave the folder
    const auto odd = manager.makeWavPath ("../../x", "./../../evil");
    // Both the name and the extension are cleaned, so the path stays in the same audio folder.
    EXPECT_EQ (odd.getParentDirectory(), wav.getParentDirectory());

    // the folders are private to the user
    struct stat info {};
    ASSERT_EQ (stat (wav.getParentDirectory().getFullPathName().toRawUTF8(), &info), 0);
    // Only the owner may read, write or enter the folder.
    EXPECT_EQ (info.st_mode & 0777, 0700u);
}

TEST (TempFileManager, RequestsInTheSameMillisecondNeverCollide)
{
    TempFileManager manager;
    std::set<juce::String> paths;
    // Two requests per round in a tight loop are likely to share a millisecond stamp. Even so, all
    // 100 paths must differ, across the wav and profile kinds too.
    for (int i = 0; i < 50; ++i)
    {
        paths.insert (manager.makeWavPath ("rec").getFullPathName());
        paths.insert (manager.makeProfilePath ("Live Recording").getFullPathName());
    }
    EXPECT_EQ (paths.size(), 100u);

    AnalysisProfile a, b;
    a.name = b.name = "Live Recording";
    juce::File pathA, pathB;
    // Two profiles with the same name, saved back to back, get distinct files, and both files stay
    // on disk.
    ASSERT_TRUE (manager.saveProfile (a, pathA));
    ASSERT_TRUE (manager.saveProfile (b, pathB));
    EXPECT_NE (pathA, pathB);
    EXPECT_TRUE (pathA.existsAsFile() && pathB.existsAsFile());
}

TEST (TempFileManager, OwnersDeleteOnlyTheirOwnAudioFiles)
{
    TempFileManager manager;
    // Only the addresses of these two ints are passed, as owner tokens.
    int ownerA = 0, ownerB = 0;
    const auto a = manager.makeWavPath ("src", ".mp3", &ownerA);
    const auto b = manager.makeWavPath ("rec", ".wav", &ownerB);
    ASSERT_TRUE (a.replaceWithText ("a"));
    ASSERT_TRUE (TempFileManager::writeWav (b, toBuffer (veltrane::test::makeSine (1, 1000, 44100.0, 440.0, 0.5f)), 44100.0));

    AnalysisProfile profile;
    juce::File profilePath;
    ASSERT_TRUE (manager.saveProfile (profile, profilePath));

    // Deleting by owner removes only files registered with that token.
    manager.deleteRememberedFiles (&ownerA);
    EXPECT_FALSE (a.exists());
    EXPECT_TRUE (b.exists());

    // Deleting all remembered files removes the remaining audio take, while the saved profile
    // survives.
    manager.deleteAllRememberedFiles();
    EXPECT_FALSE (b.exists());
    EXPECT_TRUE (profilePath.existsAsFile()); // profiles are left to the age clean-up
}

// A copy shared by the processor and the jobs reading it goes with its last holder; deleting one
// file by name touches only files the manager handed out.
TEST (TempFileManager, ASharedCopyGoesWithItsLastHolderAndOnlyOwnFilesGo)
{
    auto& manager = TempFileManager::getInstance();
    const auto path = manager.makeWavPath ("src", ".wav", nullptr);
    ASSERT_TRUE (path.replaceWithText ("copy"));

    // The file is deleted when the last shared holder is released, not the first.
    auto holder = std::make_shared<const SharedTempFile> (path);
    auto reader = holder;
    holder.reset();
    EXPECT_TRUE (path.existsAsFile()) << "still read";
    reader.reset();
    EXPECT_FALSE (path.exists());
    // Once its holder has deleted it, the path is no longer remembered, so a delete by name
    // reports false.
    EXPECT_FALSE (manager.deleteRememberedFile (path)) << "forgotten with it";

    const auto usersFile = juce::File ((veltrane::test::makeScratchFolder ("users") / "vocal.wav").string());
    ASSERT_TRUE (usersFile.replaceWithText ("the user's own"));
    // A file the manager never handed out is deleted neither by name nor by a SharedTempFile going
    // out of scope.
    EXPECT_FALSE (manager.deleteRememberedFile (usersFile));
    { SharedTempFile notOurs (usersFile); }
    EXPECT_TRUE (usersFile.existsAsFile());
}

TEST (TempFileManager, TakesAreWrittenAs24BitWav)
{
    TempFileManager manager;
    const auto path = manager.makeWavPath ("rec");
    // Writes 4410 samples of one channel at 44100 Hz. The header must then say 24 bits, mono,
    // 44100 Hz and 4410 frames.
    ASSERT_TRUE (TempFileManager::writeWav (path, toBuffer (veltrane::test::makeSine (1, 4410, 44100.0, 440.0, 0.5f)), 44100.0));
    const auto info = veltrane::test::readWavInfo (path.getFullPathName().toStdString());
    ASSERT_TRUE (info.has_value());
    EXPECT_EQ (info->bitsPerSample, 24);
    EXPECT_EQ (info->channels, 1);
    EXPECT_EQ (info->sampleRate, 44100);
    EXPECT_EQ (info->numFrames, 4410);
}

TEST (TempFileManager, AgeCleanUpLimits)
{
    TempFileManager manager;
    const auto audio = manager.getAudioFolder();
    const auto analysis = manager.getAnalysisFolder();
    const auto now = veltrane::platform::wallClockMs();

    struct Case { juce::File file; juce::int64 ageSeconds; bool kept; };
    // Profiles in the analysis folder are kept up to 604800 s old and WAV takes in the audio
    // folder up to 86400 s. A file exactly at its limit is kept and one 2 s past it is removed,
    // while other extensions survive any age.
    std::vector<Case> cases = {
        { analysis.getChildFile ("exact.pellarinvocal"), 604800, true },
        { analysis.getChildFile ("older.pellarinvocal"), 604802, false },
        { audio.getChildFile ("day.wav"), 86400, true },
        { audio.getChildFile ("old.wav"), 86402, false },
        { audio.getChildFile ("old.mp3"), 10 * 86400, true },   // only WAV takes are swept
        { analysis.getChildFile ("old.txt"), 10 * 604800, true },
    };
    for (auto& c : cases)
    {
        ASSERT_TRUE (c.file.replaceWithText ("x"));
        // a little margin so the test is not at the mercy of the second boundary
        const auto margin = c.kept ? 500 : 0;
        ASSERT_TRUE (veltrane::platform::setLastWriteTimeMs (c.file.getFullPathName().toStdString(), now - c.ageSeconds * 1000 + margin));
    }

    // A name that is not UTF-8 is never turned into text: such a file is left alone.
    const auto stray = audio.getFullPathName().toStdString() + "/old\x80.wav";
    if (auto* f = std::fopen (stray.c_str(), "w"))
        std::fclose (f);
    // Back-dated 10 days, so only its name, not its age, can keep it.
    ASSERT_TRUE (veltrane::platform::setLastWriteTimeMs (stray, now - 10 * 86400 * 1000LL));

    manager.cleanUpOldFiles();
    for (auto& c : cases)
        EXPECT_EQ (c.file.exists(), c.kept) << c.file.getFileName();
    // remove returns 0 only if the file was still there, which shows the clean-up skipped it.
    EXPECT_EQ (std::remove (stray.c_str()), 0) << "still there";
}
