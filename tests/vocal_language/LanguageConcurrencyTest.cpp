// The table under concurrent use: a first initialisation from several threads, and readers on
// other threads while the language changes.
#include "tests/vocal_language/LanguageTestTexts.h"
#include "vocal/processor/language/LanguageTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace
{
// The table starts uninitialised before each test, so eight threads racing on their first lookup
// test one-time initialisation. Every thread must see the same message 1 and the registry must
// still hold exactly 24 languages.
TEST (LanguageConcurrency, FirstUseFromManyThreadsInitialisesOnce)
{
    std::atomic<bool> go { false };
    std::vector<juce::String> seen (8);
    std::vector<std::thread> threads;

    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back ([&, i]
        {
            // Each thread spins until go is set, so all eight make their first call at nearly the
            // same moment.
            while (! go.load())
                std::this_thread::yield();
            seen[i] = getLanguageText (1);
        });

    go = true;

    for (auto& t : threads)
        t.join();

    for (auto& text : seen)
        EXPECT_EQ (text, juce::String::fromUTF8 ("Chọn hoặc kéo thả file giọng hát yêu thích của bạn để bắt đầu"));

    EXPECT_EQ (getLanguageEntries().size(), 24u);
}

// The first loop collects message 16 in every language. While one thread switches languages,
// readers on other threads must only ever see one of those whole texts.
TEST (LanguageConcurrency, ReadersAlwaysSeeAWholeMessageOfSomeLanguageWhileItChanges)
{
    std::set<juce::String> recordingTexts;

    for (auto& language : languagetest::languageNames())
    {
        ASSERT_TRUE (setLanguage (language));
        recordingTexts.insert (getLanguageText (16));
    }

    std::atomic<bool> stop { false };
    std::atomic<int> bad { 0 };
    std::atomic<long> reads { 0 };
    std::vector<std::thread> readers;

    for (int r = 0; r < 3; ++r)
        readers.emplace_back ([&]
        {
            while (! stop.load())
            {
                const auto text = getLanguageText (16);
                // The smallest language file holds 242 messages. A count below that, or a text
                // outside the known set, means a reader saw a half-built table.
                if (recordingTexts.count (text) == 0 || getLanguageMessageCount() < 242)
                    ++bad;
                ++reads;
            }
        });

    // Twenty rounds through all 24 languages while the three readers run.
    for (int round = 0; round < 20; ++round)
        for (auto& language : languagetest::languageNames())
            ASSERT_TRUE (setLanguage (language));

    stop = true;

    for (auto& t : readers)
        t.join();

    EXPECT_EQ (bad.load(), 0);
    // This confirms the readers actually ran during the switching, so the zero count of bad reads
    // means something.
    EXPECT_GT (reads.load(), 0);
}
} // namespace
