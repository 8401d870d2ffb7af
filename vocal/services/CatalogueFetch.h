// Loads the reference-profile catalogue once per host process. The first processor to start its
// services claims the fetch; the claim holds until the fetch has completed (downloaded, or failed
// and replaced by the built-in profiles). A fetch that is abandoned (its processor went first, or
// its task never ran) releases the claim so a later processor fetches again, and leaves the
// built-in profiles in place rather than an empty catalogue.
#pragma once

#include "platform/ServiceClient.h"
#include "vocal/analysis/ReferencePresetManager.h"

#include <memory>

namespace melisorn
{
class CatalogueClaim
{
public:
    /** The claim when the catalogue is neither loaded nor being fetched; else nothing. */
    static std::unique_ptr<CatalogueClaim> tryClaim (ReferencePresetManager& library);

    /** Releases an unfinished claim (the built-in profiles stay when nothing better is there). */
    ~CatalogueClaim();

    /** Fetches "preset.ini" on the calling thread. Offline or with no entries: the built-in
        profiles. Cancelled: nothing is marked, the claim is released when this object goes. */
    void fetch (const veltrane::platform::CancellationSource& cancellation);

    bool hasCompleted() const noexcept { return completed; }

    /** True while some processor of this process holds the claim (for tests). */
    static bool isClaimed() noexcept;

    /** Tests: releases the claim and empties the process-wide library, as in a new process, so
        that each test of a binary fetches afresh. Only while no fetch runs. */
    static void resetForTests();

private:
    explicit CatalogueClaim (ReferencePresetManager& library) : library (library) {}

    ReferencePresetManager& library;
    bool completed = false;

    JUCE_DECLARE_NON_COPYABLE (CatalogueClaim)
};

} // namespace melisorn
