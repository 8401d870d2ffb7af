// Download jobs for reverb presets and the message-thread step that applies them.
#include "ReverbPresetDownloader.h"

#include "QuillmarReverbAudioProcessor.h"
#include "ReverbPresets.h"

#include <juce_events/juce_events.h>

// Each job runs one request. It keeps a raw pointer to its downloader and a shared_ptr to the
// downloader's Shared state, so the alive flag and the cancellation stay readable after the
// downloader is gone.
class ReverbPresetDownloader::DownloadJob : public juce::ThreadPoolJob
{
public:
    DownloadJob (ReverbPresetDownloader& ownerIn, juce::String nameIn)
        : juce::ThreadPoolJob ("reverbPresetDownloadJob"),
          owner (&ownerIn),
          shared (ownerIn.shared),
          name (std::move (nameIn))
    {
    }

    // A job belongs to a downloader when it points to the same Shared object, not to one with
    // equal contents; the destructor's selector relies on this.
    bool belongsTo (const std::shared_ptr<Shared>& state) const noexcept { return shared == state; }

    JobStatus runJob() override
    {
        // The downloader may already be shutting down when the pool starts this job, and in that
        // case nothing is sent.
        if (! shared->alive.load())
            return jobHasFinished;

        veltrane::platform::HttpRequest request;
        request.url = presetUrl (name);
        request.connectTimeoutMs = connectTimeoutMs;
        request.maxRedirects = maxRedirects;
        request.maxBodyBytes = maxPresetBytes;

        // The request uses the shared cancellation source, which the destructor cancels to end
        // transfers in flight.
        const auto response = veltrane::platform::ServiceClient::send (request, shared->cancellation);
        // A preset that is not valid UTF-8 is refused like a failed download (the embedded one is used).
        const auto body = response.succeeded() ? response.bodyAsValidText().value_or (juce::String()) : juce::String();

        // Checked again after the transfer, because the downloader can be destroyed while send is
        // still waiting.
        if (! shared->alive.load())
            return jobHasFinished;

        // The owner pointer is only followed on the message thread while the flag still reads true.
        juce::MessageManager::callAsync ([state = shared, target = owner, presetName = name, body]
                                         {
                                             // This check, applyResult and the destructor that
                                             // clears the flag all run on the message thread, so a
                                             // true flag here means the downloader still exists.
                                             if (state->alive.load())
                                                 target->applyResult (presetName, body);
                                         });
        return jobHasFinished;
    }

private:
    ReverbPresetDownloader* owner;
    std::shared_ptr<Shared> shared;
    juce::String name;
};

//==============================================================================
ReverbPresetDownloader::ReverbPresetDownloader (QuillmarReverbAudioProcessor& reverbIn, juce::ThreadPool& poolIn)
    : reverb (reverbIn), pool (poolIn)
{
}

ReverbPresetDownloader::~ReverbPresetDownloader()
{
    // The order matters. The flag is cleared first so that no finishing job posts a result, then
    // the cancellation ends transfers in flight so the wait below stays short.
    shared->alive.store (false);
    shared->cancellation.cancel();

    struct OwnJobs : juce::ThreadPool::JobSelector
    {
        explicit OwnJobs (const std::shared_ptr<Shared>& s) : state (s) {}
        bool isJobSuitable (juce::ThreadPoolJob* job) override
        {
            auto* download = dynamic_cast<DownloadJob*> (job);
            return download != nullptr && download->belongsTo (state);
        }
        std::shared_ptr<Shared> state;
    } ownJobs { shared };

    // Only this downloader's jobs are removed, because the pool can hold other jobs. Running jobs
    // are interrupted and waited for up to 10000 ms.
    pool.removeAllJobs (true, 10000, &ownJobs);
}

void ReverbPresetDownloader::loadPreset (const juce::String& presetName)
{
    if (! shared->alive.load())
        return;

    // The second argument hands ownership to the pool, which deletes the job when it ends.
    pool.addJob (new DownloadJob (*this, presetName), true);
}

juce::URL ReverbPresetDownloader::presetUrl (const juce::String& presetName)
{
    // The third argument of addEscapeChars escapes round brackets as well.
    return veltrane::platform::serviceUrl (juce::String (presetFolderPath)
                                           + juce::URL::addEscapeChars (presetName, true, false) + ".xml");
}

// A downloaded body wins if it applies. An empty or rejected body falls back to the embedded copy
// under the same name, and the outcome reports which one applied, or notApplied if neither did.
void ReverbPresetDownloader::applyResult (const juce::String& presetName, const juce::String& body)
{
    auto outcome = Outcome::notApplied;

    if (body.isNotEmpty() && applyReverbPreset (reverb, body))
    {
        outcome = Outcome::appliedFromService;
    }
    else
    {
        const auto embedded = embeddedReverbPresetText (presetName);
        if (embedded.isNotEmpty() && applyReverbPreset (reverb, embedded))
            outcome = Outcome::appliedEmbedded;
    }

    // With no callback set, the outcome is dropped.
    if (onFinished)
        onFinished (presetName, outcome);
}
