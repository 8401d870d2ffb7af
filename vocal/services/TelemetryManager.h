// Reports how one vocal processor is used (audio time processed, preset loads, knob moves) to the
// vendor's service as JSON, every five minutes while there is something to report and once when
// the processor goes. Only with the user's consent, under an anonymous install id; preset names
// that the user typed are reported as "user", never verbatim.
#pragma once

#include "platform/ServiceClient.h"
#include "vocal/processor/UsageCounters.h"

#include <juce_events/juce_events.h>

#include <map>
#include <mutex>

namespace melisorn
{
class TelemetryManager : private juce::Timer
{
public:
    static constexpr const char* endpointPath = "/license/api/telemetry.php";
    static constexpr int reportIntervalMs = 300000;
    static constexpr int finalReportTimeoutMs = 1000;

    /** Counts go to and come from `counters`, which must outlive this object. Starts the report
        timer; counting follows `consentGiven`. */
    TelemetryManager (UsageCounters& counters, bool consentGiven);

    /** Stops the timer, sends the last report (bounded by finalReportTimeoutMs, then cancelled),
        and cancels and joins any report still travelling. */
    ~TelemetryManager() override;

    /** The user's choice; without it nothing is counted or sent. */
    void setEnabled (bool consentGiven);
    bool isEnabled() const noexcept { return counters.isEnabled(); }

    /** Identity texts; each is replaced whole (any thread). */
    void setIdentity (const juce::String& email, const juce::String& machineId);

    juce::String pluginVersion { "3.1.6" };
    juce::String pluginName { "melisorn" };
    juce::String dawName;

    /** The JSON report, or an empty var when there is nothing to send (no consent, no identity,
        or less than 1 s of audio and no counts). Takes the counts it reports. `periodic` adds
        "otherPlugins". */
    juce::var takeReport (bool periodic);

    /** Message thread (timer): builds a report and sends it on its own thread. */
    void submitTelemetry();

    /** The name under which a preset load is reported: built-in names ("binary:…", "reverb:…")
        as they are, anything a user typed as "user". */
    static juce::String reportedPresetName (const juce::String& name);

    static juce::String toJson (const juce::var& report);

private:
    void timerCallback() override { submitTelemetry(); }
    veltrane::platform::HttpRequest makeRequest (const juce::String& body, int timeoutMs) const;

    UsageCounters& counters;
    const juce::String endpointUrl;
    const juce::String sessionId;
    const juce::int64 sessionStartMs;

    std::mutex identityLock;
    juce::String email, machineId;

    juce::StringArray otherPlugins;
    veltrane::platform::ServiceTasks uploads;

    JUCE_DECLARE_NON_COPYABLE (TelemetryManager)
};

} // namespace melisorn
