// The process-wide claim on the reference catalogue fetch.
#include "CatalogueFetch.h"

#include <atomic>

namespace melisorn
{
namespace
{
    std::atomic<bool> fetchClaimed { false };
}

std::unique_ptr<CatalogueClaim> CatalogueClaim::tryClaim (ReferencePresetManager& library)
{
    // The exchange tests and sets the flag in one step, so when two processors race here only one
    // of them sees false and gets the claim.
    if (library.catalogueReady.load() || fetchClaimed.exchange (true))
        return {};

    // Loaded between the test and the claim: give it back.
    if (library.catalogueReady.load())
    {
        fetchClaimed = false;
        return {};
    }
    return std::unique_ptr<CatalogueClaim> (new CatalogueClaim (library));
}

CatalogueClaim::~CatalogueClaim()
{
    // A completed claim leaves fetchClaimed set, so the flag and catalogueReady together refuse
    // every later claim in this process.
    if (completed)
        return;

    if (library.copyPresetList().empty())
        library.useBuiltInCatalogue();
    fetchClaimed = false;
}

void CatalogueClaim::fetch (const veltrane::platform::CancellationSource& cancellation)
{
    if (completed || cancellation.isCancelled())
        return;

    if (! library.downloadCatalogue (cancellation))
    {
        // A cancelled download marks nothing. The destructor then releases the claim, and puts in
        // the built-in catalogue only if the library is still empty.
        if (cancellation.isCancelled())
            return;
        library.useBuiltInCatalogue();
    }

    completed = true;
    library.catalogueReady = true;
}

bool CatalogueClaim::isClaimed() noexcept
{
    return fetchClaimed.load();
}

void CatalogueClaim::resetForTests()
{
    ReferencePresetManager::getInstance().resetForTests();
    fetchClaimed = false;
}

} // namespace melisorn
