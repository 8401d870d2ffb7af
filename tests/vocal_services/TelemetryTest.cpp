// Telemetry: what a report holds, when nothing is sent, how it travels, and how long the last one
// may hold up its owner.
#include "ServiceTestSupport.h"
#include "vocal/processor/VocalParameterIds.h"
#include "vocal/services/TelemetryManager.h"
#include "vocal/services/TelemetrySettings.h"
#include "vocal/processor/language/LanguageSettings.h"

#include <gtest/gtest.h>

using namespace melisorn;
using melisorn::test::answer;
using melisorn::test::LocalService;
using melisorn::test::pumpUntil;

namespace
{
// The loopback route that submitTelemetry posts reports to.
const std::string endpointPath = "/license/api/telemetry.php";

// Returns property names in their stored order; a var that is not an object gives an empty list.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* dynamic = object.getDynamicObject())
        for (auto& property : dynamic->getProperties())
            keys.add (property.name.toString());
    return keys;
}

/** The report's count table as "name=count" texts, in the order sent. */
juce::StringArray countsOf (const juce::var& table)
{
    juce::StringArray entries;
    // A table that is not an array gives no entries. Each entry must hold exactly name then count,
    // with an integer count, so a count sent as a double or a string fails.
    if (auto* array = table.getArray())
        for (auto& entry : *array)
        {
            EXPECT_EQ (keysOf (entry).joinIntoString (","), "name,count");
            EXPECT_TRUE (entry["count"].isInt() || entry["count"].isInt64());
            entries.add (entry["name"].toString() + "=" + entry["count"].toString());
        }
    return entries;
}

// Finds a parameter's position in VocalParameterIds::all, the index countKnob takes. An unknown id
// fails the test and returns -1.
int knobIndex (const char* parameterId)
{
    for (int index = 0; index < VocalParameterIds::count; ++index)
        if (juce::String (VocalParameterIds::all[(size_t) index]) == parameterId)
            return index;
    ADD_FAILURE() << parameterId;
    return -1;
}
}

TEST (Telemetry, AReportCarriesTheAgreedKeysAndNoTypedPresetNames)
{
    UsageCounters counters;
    // The second argument is consent, as the cases in the next test show.
    TelemetryManager telemetry (counters, true);
    telemetry.setIdentity ("anonymous_0123", "0123");
    telemetry.dawName = "Test Host";

    counters.addProcessingSeconds (2.5);
    // Names with a category prefix are counted under their own name. "My vocal for Anna" and "Demo
    // take" have none, so they are counted together as user=2.
    for (auto name : { "reverb:Hall", "binary:Giong Nam", "reverb:Hall", "My vocal for Anna", "reverb:Hall", "Demo take" })
        counters.trackPresetUsage (name);
    counters.countKnob (knobIndex ("gateThreshold"));
    counters.countKnob (knobIndex ("gateThreshold"));
    counters.countKnob (knobIndex ("compRatio"));

    // Through the JSON text, as the service reads it.
    const auto text = TelemetryManager::toJson (telemetry.takeReport (true));
    const auto report = juce::JSON::parse (text);
    ASSERT_TRUE (report.isObject()) << text;

    EXPECT_EQ (keysOf (report).joinIntoString (","),
               "action,email,machineId,sessionId,pluginVersion,pluginName,dawName,osVersion,"
               "audioProcessingTime,sessionDuration,presetUsage,knobInteractions,otherPlugins");
    EXPECT_EQ (report["action"].toString(), "submitTelemetry");
    EXPECT_EQ (report["email"].toString(), "anonymous_0123");
    EXPECT_EQ (report["machineId"].toString(), "0123");
    // The session id is 32 lowercase hexadecimal characters.
    EXPECT_EQ (report["sessionId"].toString().length(), 32);
    EXPECT_TRUE (report["sessionId"].toString().containsOnly ("0123456789abcdef"));
    EXPECT_EQ (report["pluginVersion"].toString(), "3.1.6");
    EXPECT_EQ (report["pluginName"].toString(), "melisorn");
    EXPECT_EQ (report["dawName"].toString(), "Test Host");
    EXPECT_EQ (report["osVersion"].toString(), juce::SystemStats::getOperatingSystemName());
    EXPECT_DOUBLE_EQ ((double) report["audioProcessingTime"], 2.5);
    EXPECT_TRUE (report["sessionDuration"].isInt() || report["sessionDuration"].isInt64());
    // The test finishes well within a second, so the session duration is 0, and it must be an
    // integer.
    EXPECT_EQ ((int) report["sessionDuration"], 0);
    // Tables are ordered by name, not by first use. binary:Giong Nam comes before reverb:Hall even
    // though reverb:Hall was tracked first.
    EXPECT_EQ (countsOf (report["presetUsage"]).joinIntoString (";"), "binary:Giong Nam=1;reverb:Hall=3;user=2");
    EXPECT_EQ (countsOf (report["knobInteractions"]).joinIntoString (";"), "compRatio=1;gateThreshold=2");
    ASSERT_TRUE (report["otherPlugins"].isArray());
    EXPECT_EQ (report["otherPlugins"].size(), 0);
    // The raw text is searched as well, so a typed preset name appears nowhere in the report.
    EXPECT_FALSE (text.contains ("Anna"));

    // Counts are reported once; the running audio total goes on; the last report has no
    // "otherPlugins".
    const auto next = telemetry.takeReport (false);
    ASSERT_TRUE (next.isObject());
    EXPECT_EQ (next["presetUsage"].size(), 0);
    EXPECT_EQ (next["knobInteractions"].size(), 0);
    EXPECT_DOUBLE_EQ ((double) next["audioProcessingTime"], 2.5);
    EXPECT_FALSE (keysOf (next).contains ("otherPlugins"));
}

TEST (Telemetry, NothingIsSentWithoutConsentIdentityOrUse)
{
    // A report needs consent and an identity, and then either a second of processed audio or a
    // preset load. Half a second alone sends nothing; half a second plus one preset does.
    struct Case { const char* what; bool consent; bool identity; double seconds; int presetLoads; bool reported; };
    const Case cases[] = {
        { "no consent", false, true, 60.0, 3, false },
        { "no identity", true, false, 60.0, 3, false },
        { "half a second, nothing loaded", true, true, 0.5, 0, false },
        { "half a second and a preset", true, true, 0.5, 1, true },
        { "one second", true, true, 1.0, 0, true },
    };
    for (const auto& c : cases)
    {
        UsageCounters counters;
        TelemetryManager telemetry (counters, c.consent);
        if (c.identity)
            telemetry.setIdentity ("anonymous_ab", "ab");
        counters.addProcessingSeconds (c.seconds);
        for (int i = 0; i < c.presetLoads; ++i)
            counters.trackPresetUsage ("binary:Giong Nu");

        EXPECT_EQ (telemetry.takeReport (true).isObject(), c.reported) << c.what;
        if (! c.consent)
        {
            // Without consent even the counters stay at zero, not only the report.
            EXPECT_EQ (counters.getProcessingSeconds(), 0.0) << "nothing is even counted: " << c.what;
        }
    }

    // Counts gathered before the identity arrives are sent once it is there.
    UsageCounters counters;
    TelemetryManager telemetry (counters, true);
    counters.trackPresetUsage ("binary:Giong Nu");
    // With no identity takeReport returns a void var but keeps the counts, which then appear in
    // the first report after setIdentity.
    EXPECT_TRUE (telemetry.takeReport (true).isVoid());
    telemetry.setIdentity ("anonymous_ab", "ab");
    const auto report = telemetry.takeReport (true);
    EXPECT_EQ (countsOf (report["presetUsage"]).joinIntoString (";"), "binary:Giong Nu=1");
}

TEST (Telemetry, ConsentIsOffUntilGivenAndTheIdIsAnonymousAndStable)
{
    EXPECT_FALSE (TelemetrySettings::isConsentGiven());
    ASSERT_TRUE (TelemetrySettings::setConsentGiven (true));
    EXPECT_TRUE (TelemetrySettings::isConsentGiven());
    ASSERT_TRUE (TelemetrySettings::setConsentGiven (false));
    EXPECT_FALSE (TelemetrySettings::isConsentGiven());

    // installId gives 32 lowercase hexadecimal characters and the same value on every call.
    const auto id = TelemetrySettings::installId();
    EXPECT_EQ (id.length(), 32);
    EXPECT_TRUE (id.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (TelemetrySettings::installId(), id);
}

TEST (Telemetry, OnlyTheExactStoredOneIsConsent)
{
    struct Case { const char* stored; bool consent; };
    // Only the exact text "1" is consent. Spaces, signs, leading zeros, decimals, trailing text,
    // words and the empty string all read as no.
    for (const auto c : { Case { "1", true }, Case { "2", false }, Case { "-1", false }, Case { " 1", false },
                          Case { "1abc", false }, Case { "1 ", false }, Case { "01", false }, Case { "1.0", false },
                          Case { "true", false }, Case { "0", false }, Case { "", false } })
    {
        {
            // The inner scope releases the settings handle after saving, before isConsentGiven
            // reads the value.
            auto settings = LanguageSettings::open();
            settings->setValue (TelemetrySettings::consentKey, c.stored);
            ASSERT_TRUE (settings->save());
        }
        EXPECT_EQ (TelemetrySettings::isConsentGiven(), c.consent) << "\"" << c.stored << "\"";
    }

    // What the plug-in itself stores for a yes reads back as one.
    ASSERT_TRUE (TelemetrySettings::setConsentGiven (true));
    EXPECT_TRUE (TelemetrySettings::isConsentGiven());
    ASSERT_TRUE (TelemetrySettings::setConsentGiven (false));
    EXPECT_FALSE (TelemetrySettings::isConsentGiven());
}

TEST (Telemetry, ReportsArePostedAsJsonToTheService)
{
    LocalService service;
    service.server.route (endpointPath, answer (200, "{\"ok\":true}"));

    // Without consent neither the periodic nor the last report goes out.
    {
        UsageCounters counters;
        TelemetryManager telemetry (counters, false);
        telemetry.setIdentity ("anonymous_cd", "cd");
        counters.addProcessingSeconds (3.0);
        telemetry.submitTelemetry();
    }
    EXPECT_EQ (service.server.requestCount (endpointPath), 0);

    {
        UsageCounters counters;
        TelemetryManager telemetry (counters, true);
        telemetry.setIdentity ("anonymous_cd", "cd");
        counters.addProcessingSeconds (3.0);
        counters.trackPresetUsage ("reverb:Plate");

        // Sending happens in the background, so the message loop is pumped until the server has
        // the first request.
        telemetry.submitTelemetry();
        ASSERT_TRUE (pumpUntil ([&] { return service.server.requestCount (endpointPath) == 1; }));
    }
    // the last report leaves with the manager
    ASSERT_EQ (service.server.requestCount (endpointPath), 2);

    const auto requests = service.server.requests();
    for (size_t i = 0; i < requests.size(); ++i)
    {
        const auto& request = requests[i];
        EXPECT_EQ (request.method, "POST");
        EXPECT_EQ (request.headers.at ("content-type"), "application/json");
        const auto body = juce::JSON::parse (juce::String::fromUTF8 (request.body.data(), (int) request.body.size()));
        EXPECT_EQ (body["action"].toString(), "submitTelemetry");
        EXPECT_EQ (body["machineId"].toString(), "cd");
        // Only the first request carries otherPlugins and the preset count; the last one follows
        // the counts being taken, so its preset table is empty.
        EXPECT_EQ (keysOf (body).contains ("otherPlugins"), i == 0);
        EXPECT_EQ (countsOf (body["presetUsage"]).joinIntoString (";"), i == 0 ? "reverb:Plate=1" : "");
    }
}

TEST (Telemetry, ASilentServiceHoldsTheLastReportOnlyBriefly)
{
    LocalService service;
    // The endpoint never answers, so the destructor's last report cannot complete.
    service.server.route (endpointPath, melisorn::test::silent());

    auto counters = std::make_unique<UsageCounters>();
    auto telemetry = std::make_unique<TelemetryManager> (*counters, true);
    telemetry->setIdentity ("anonymous_ef", "ef");
    counters->addProcessingSeconds (5.0);
    telemetry->submitTelemetry();
    // Waiting for the first request ensures the server is already holding a request when the
    // destructor runs.
    ASSERT_TRUE (pumpUntil ([&] { return service.server.requestCount (endpointPath) == 1; }));

    const auto started = juce::Time::getMillisecondCounter();
    telemetry.reset();
    // Six seconds is far below the two-minute silent delay, so the destructor must stop waiting
    // for the last report rather than wait for an answer.
    EXPECT_LT (melisorn::test::elapsedSince (started), 6000u);
}
