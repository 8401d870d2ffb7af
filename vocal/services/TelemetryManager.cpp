// Building, sending and timing the usage reports.
#include "TelemetryManager.h"

#include "platform/PlatformFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace melisorn
{
namespace
{
    juce::var countsAsArray (const std::map<juce::String, int>& counts)
    {
        // Each map entry becomes an object with "name" and "count". Entries come out in the map's
        // sorted key order, and the var takes ownership of each released object.
        juce::Array<juce::var> entries;
        for (auto& [name, count] : counts)
        {
            auto entry = std::make_unique<juce::DynamicObject>();
            entry->setProperty ("name", name);
            entry->setProperty ("count", count);
            entries.add (juce::var (entry.release()));
        }
        return entries;
    }
}

TelemetryManager::TelemetryManager (UsageCounters& countersIn, bool consentGiven)
    : counters (countersIn),
      endpointUrl (veltrane::platform::serviceBaseUrl() + endpointPath),
      sessionId (juce::Uuid().toString().toLowerCase()),
      sessionStartMs ((juce::int64) veltrane::platform::wallClockMs())
{
    dawName = juce::PluginHostType().getHostDescription();
    // Counting follows consent from the start, and the timer runs either way. takeReport returns
    // nothing while consent is off.
    counters.setEnabled (consentGiven);
    startTimer (reportIntervalMs);
}

TelemetryManager::~TelemetryManager()
{
    // The timer is stopped first so that no periodic report takes counts while the last one is
    // being built.
    stopTimer();

    // The last report gets a short, fixed time; a service that never answers is cut off then.
    const auto report = takeReport (false);
    if (! report.isVoid())
    {
        // The event is shared so the upload task can still signal it after this wait has timed
        // out.
        auto sent = std::make_shared<juce::WaitableEvent>();
        uploads.run ([request = makeRequest (toJson (report), finalReportTimeoutMs), sent] (const veltrane::platform::CancellationSource& cancel)
                     {
                         veltrane::platform::ServiceClient::send (request, cancel);
                         sent->signal();
                     });
        // The wait is bounded by the same limit as the request's connect timeout. uploads.shutdown
        // then deals with anything still running.
        sent->wait (finalReportTimeoutMs);
    }
    uploads.shutdown();
}

void TelemetryManager::setEnabled (bool consentGiven)
{
    counters.setEnabled (consentGiven);
}

void TelemetryManager::setIdentity (const juce::String& newEmail, const juce::String& newMachineId)
{
    // The lock lets takeReport read email and machine id as a consistent pair from another thread.
    std::lock_guard<std::mutex> guard (identityLock);
    email = newEmail;
    machineId = newMachineId;
}

juce::String TelemetryManager::reportedPresetName (const juce::String& name)
{
    // "binary:Warm" passes unchanged, while a typed name such as "My Mix" becomes "user".
    if (name.startsWith ("binary:") || name.startsWith ("reverb:"))
        return name;
    return "user";
}

juce::var TelemetryManager::takeReport (bool periodic)
{
    // Returning here takes no counts.
    if (! isEnabled())
        return {};

    juce::String reportEmail, reportMachineId;
    {
        std::lock_guard<std::mutex> guard (identityLock);
        reportEmail = email;
        reportMachineId = machineId;
    }
    // Without an identity nothing is sent and the counts keep gathering.
    if (reportEmail.isEmpty() && reportMachineId.isEmpty())
        return {};

    std::map<juce::String, int> rawPresets, presets, knobs;
    counters.takePresetCounts (rawPresets);
    counters.takeKnobCounts (knobs);
    // User preset names are merged: "A" loaded twice and "B" three times report as "user" with 5.
    for (auto& [name, count] : rawPresets)
        presets[reportedPresetName (name)] += count;

    const auto seconds = counters.getProcessingSeconds();
    // Both maps are empty when this returns, so the counts taken above lose nothing.
    if (seconds < 1.0 && presets.empty() && knobs.empty())
        return {};

    auto payload = std::make_unique<juce::DynamicObject>();
    payload->setProperty ("action", "submitTelemetry");
    payload->setProperty ("email", reportEmail);
    payload->setProperty ("machineId", reportMachineId);
    payload->setProperty ("sessionId", sessionId);
    payload->setProperty ("pluginVersion", pluginVersion);
    payload->setProperty ("pluginName", pluginName);
    payload->setProperty ("dawName", dawName);
    payload->setProperty ("osVersion", juce::SystemStats::getOperatingSystemName());
    payload->setProperty ("audioProcessingTime", seconds);
    // Whole seconds, truncated: 90,500 ms of session gives 90.
    payload->setProperty ("sessionDuration", ((juce::int64) veltrane::platform::wallClockMs() - sessionStartMs) / 1000);
    payload->setProperty ("presetUsage", countsAsArray (presets));
    payload->setProperty ("knobInteractions", countsAsArray (knobs));
    if (periodic)
    {
        juce::Array<juce::var> plugins;
        for (auto& name : otherPlugins)
            plugins.add (name);
        payload->setProperty ("otherPlugins", plugins);
    }
    return juce::var (payload.release());
}

juce::String TelemetryManager::toJson (const juce::var& report)
{
    // Written over several lines (not all on one), with up to 15 decimal places for doubles such
    // as the processing time.
    return juce::JSON::toString (report, false, 15);
}

veltrane::platform::HttpRequest TelemetryManager::makeRequest (const juce::String& body, int timeoutMs) const
{
    veltrane::platform::HttpRequest request;
    request.url = juce::URL (endpointUrl);
    request.method = "POST";
    // The UTF-8 byte count is used, not the character count, so non-ASCII text is sent whole.
    request.postBody.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
    request.contentType = "application/json";
    // Callers pass 10 s for periodic reports and finalReportTimeoutMs for the last one.
    request.connectTimeoutMs = timeoutMs;
    request.maxRedirects = 5;
    request.maxBodyBytes = 64 * 1024;
    return request;
}

void TelemetryManager::submitTelemetry()
{
    const auto report = takeReport (true);
    // With nothing to report, no upload task is started.
    if (report.isVoid())
        return;

    // Sent on its own thread; nothing of this object is touched there, and the thread is joined
    // (its transfer cancelled) when this object goes.
    uploads.run ([request = makeRequest (toJson (report), 10000)] (const veltrane::platform::CancellationSource& cancel)
                 {
                     veltrane::platform::ServiceClient::send (request, cancel);
                 });
}

} // namespace melisorn
