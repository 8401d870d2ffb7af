// The online services as a host sees them through the built bundle: a vendor service that accepts
// connections and never answers holds neither the plug-in's start nor its deletion.
#include "tests/support/HostTestHelpers.h"
#include "tests/support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST (MelisornServicesHost, ASilentServiceHoldsNeitherLoadingNorDeletion)
{
    veltrane::test::LoopbackHttpServer server;
    veltrane::test::ScriptedResponse silent;
    silent.delayMs = 120000;
    const std::string cataloguePath = "/dadazivo/plugin_preset/PellarinVocal/preset.ini";
    const std::string changelogPath = "/dadazivo/plugin_download/PellarinVocal/changelog.txt";
    server.route (cataloguePath, silent);
    server.route (changelogPath, silent);
    setenv ("VELTRANE_SERVICE_URL", server.baseUrl().c_str(), 1);

    for (int round = 1; round <= 2; ++round)
    {
        auto started = juce::Time::getMillisecondCounter();
        auto plugin = veltrane::test::loadBundle ("Melisorn");   // loading prepares it
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 7000u) << round;

        // Both requests are waiting on the silent service (the second round fetches the
        // catalogue again: the first round's fetch was abandoned, not completed).
        const auto end = juce::Time::getMillisecondCounter() + 20000;
        while ((server.requestCount (cataloguePath) < round || server.requestCount (changelogPath) < round)
               && juce::Time::getMillisecondCounter() < end)
            veltrane::host::HostedPlugin::pumpMessages (5);
        ASSERT_EQ (server.requestCount (cataloguePath), round);
        ASSERT_EQ (server.requestCount (changelogPath), round);

        started = juce::Time::getMillisecondCounter();
        plugin.reset();
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 6000u) << round;
    }
    setenv ("VELTRANE_SERVICE_URL", "http://127.0.0.1:9", 1);
}
