// Cost of reading a message by number, alone and while another thread switches languages.
#include "vocal/processor/language/LanguageTable.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace
{
void languageTextLookup (benchmark::State& state)
{
    // The table is set up before timing; the loop reads message 16 each time.
    initLanguageTable();

    for (auto _ : state)
    {
        auto text = getLanguageText (16);
        benchmark::DoNotOptimize (text);
    }
}
BENCHMARK (languageTextLookup);

void languageTextLookupWhileSwitching (benchmark::State& state)
{
    initLanguageTable();
    std::atomic<bool> stop { false };
    // Cycles through the five names as fast as it can until stop is set, so the lookups race with
    // the switches.
    std::thread switcher ([&stop]
    {
        const char* names[] = { "English", "Vietnamese", "Japanese", "Thai", "Arabic" };
        for (int i = 0; ! stop.load(); ++i)
            setLanguage (names[i % 5]);
    });

    for (auto _ : state)
    {
        auto text = getLanguageText (16);
        benchmark::DoNotOptimize (text);
    }

    // Stopped and joined before return, because the thread reads stop by reference.
    stop = true;
    switcher.join();
}
BENCHMARK (languageTextLookupWhileSwitching);
} // namespace
