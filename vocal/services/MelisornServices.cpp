// Start-up and shut-down of the vocal processor's online services.
#include "MelisornServices.h"

#include "CatalogueFetch.h"
#include "TelemetrySettings.h"

namespace melisorn
{
MelisornServices::MelisornServices (UsageCounters& counters, std::function<void()> onReadyIn)
    : onReady (std::move (onReadyIn)),
      telemetry (std::make_unique<TelemetryManager> (counters, TelemetrySettings::isConsentGiven()))
{
}

MelisornServices::~MelisornServices()
{
    shutdown();
}

void MelisornServices::start()
{
    bool expected = false;
    if (stopped.load() || ! started.compare_exchange_strong (expected, true))
        return;

    // The catalogue fetch runs on a service thread: a slow or silent service holds neither the
    // host's prepareToPlay nor the editor. An abandoned fetch gives its claim back.
    if (auto claim = CatalogueClaim::tryClaim (ReferencePresetManager::getInstance()))
    {
        std::shared_ptr<CatalogueClaim> shared (std::move (claim));
        tasks.run ([shared] (const veltrane::platform::CancellationSource& cancellation)
                   {
                       shared->fetch (cancellation);
                   });
    }

    {
        std::lock_guard<std::mutex> guard (updaterLock);
        updater = std::make_shared<AutoUpdater> (UpdaterConfig::forMelisorn());
    }

    tasks.run ([this, alive = aliveFlag] (const veltrane::platform::CancellationSource&)
               {
                   if (alive->load())
                       runStartupTask();
               });
}

void MelisornServices::setTelemetryConsent (bool given)
{
    if (stopped.load())
        return;

    TelemetrySettings::setConsentGiven (given);
    telemetry->setEnabled (given);
    if (given)
        handOutIdentity();
}

void MelisornServices::handOutIdentity()
{
    // An anonymous random id of this installation, made only once the user has agreed.
    const auto id = TelemetrySettings::installId();
    if (id.isNotEmpty())
        telemetry->setIdentity ("anonymous_" + id, id);
}

void MelisornServices::runStartupTask()
{
    if (telemetry->isEnabled())
        handOutIdentity();

    // A check only: the installer is fetched when the user asks for it (Update Now).
    if (auto checker = getAutoUpdater(); checker != nullptr && aliveFlag->load()
                                         && ! checker->isRunning() && checker->shouldCheckForUpdates())
        checker->startRun (UpdateRunMode::checkOnly);

    ready = true;
    if (aliveFlag->load())
        juce::MessageManager::callAsync ([alive = aliveFlag, this]
                                         {
                                             if (alive->load() && onReady)
                                                 onReady();
                                         });
}

void MelisornServices::shutdown()
{
    if (stopped.exchange (true))
        return;

    aliveFlag->store (false);

    std::shared_ptr<AutoUpdater> released;
    {
        std::lock_guard<std::mutex> guard (updaterLock);
        released.swap (updater);
    }

    // Every transfer is told to stop before any thread is waited for, so the waits overlap.
    if (released != nullptr)
        released->stopTransfers();
    tasks.cancellation().cancel();
    tasks.shutdown();

    if (released != nullptr)
        released->clearCallbacks();
    released.reset();

    telemetry.reset();
}

std::shared_ptr<AutoUpdater> MelisornServices::getAutoUpdater() const
{
    std::lock_guard<std::mutex> guard (updaterLock);
    return updater;
}

} // namespace melisorn
