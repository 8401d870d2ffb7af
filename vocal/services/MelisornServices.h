// The vocal processor's online services: the reference catalogue (once per process), the update
// checker and the telemetry reporter. Started once, from prepareToPlay or createEditor, without
// blocking either; shut down by the processor so that no thread or transfer outlives it.
#pragma once

#include "AutoUpdater.h"
#include "TelemetryManager.h"
#include "platform/ServiceClient.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace melisorn
{
class MelisornServices
{
public:
    /** `counters` must outlive this object. `onReady` is called on the message thread once the
        start-up task has done its work, unless this object is shutting down by then. */
    MelisornServices (UsageCounters& counters, std::function<void()> onReady);
    ~MelisornServices();

    /** Any thread; the work is done once, later calls return at once. Claims the catalogue fetch
        when nobody in this process has loaded it yet, creates the update checker and starts the
        start-up task (telemetry identity, a check for updates when one is due). Returns at once:
        all network work runs on the service threads. */
    void start();

    /** Message thread (or the thread deleting the processor). Cancels every transfer, joins every
        thread, empties the update checker's callbacks and releases it, and sends the last
        telemetry report within its short time limit. */
    void shutdown();

    /** Message thread: the user's telemetry choice, stored at once. Agreeing hands the reporter
        its anonymous identity; withdrawing stops counting and sending. */
    void setTelemetryConsent (bool given);

    std::shared_ptr<AutoUpdater> getAutoUpdater() const;
    TelemetryManager* getTelemetry() noexcept { return telemetry.get(); }

    bool hasStarted() const noexcept { return started.load(); }
    /** True once the start-up task has handed out the identity and started a due check. */
    bool isReady() const noexcept { return ready.load(); }

private:
    void runStartupTask();
    void handOutIdentity();

    std::shared_ptr<std::atomic<bool>> aliveFlag = std::make_shared<std::atomic<bool>> (true);
    std::function<void()> onReady;
    std::atomic<bool> started { false };
    std::atomic<bool> ready { false };
    std::atomic<bool> stopped { false };

    std::unique_ptr<TelemetryManager> telemetry;

    mutable std::mutex updaterLock;
    std::shared_ptr<AutoUpdater> updater;

    // Declared last: destroyed (cancelled and joined) first.
    veltrane::platform::ServiceTasks tasks;

    JUCE_DECLARE_NON_COPYABLE (MelisornServices)
};

} // namespace melisorn
