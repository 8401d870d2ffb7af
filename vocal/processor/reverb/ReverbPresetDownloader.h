// Fetches reverb presets by name from the vendor's service on a thread pool and applies them on
// the message thread. When the service cannot supply a preset that is embedded, the embedded
// copy is applied instead; anything else leaves the reverb as it is. Never blocks the caller.
#pragma once

#include "platform/ServiceClient.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

class QuillmarReverbAudioProcessor;

class ReverbPresetDownloader
{
public:
    enum class Outcome
    {
        appliedFromService,
        appliedEmbedded,
        notApplied
    };

    /** Called on the message thread when a request has ended. */
    using FinishedCallback = std::function<void (const juce::String& presetName, Outcome)>;

    static constexpr const char* presetFolderPath = "/dadazivo/plugin_preset/KelvaroQuillmarReverb/";
    static constexpr int connectTimeoutMs = 5000;
    static constexpr int maxRedirects = 3;
    static constexpr size_t maxPresetBytes = 64 * 1024;

    /** Both must outlive this object; destroy it before either. */
    ReverbPresetDownloader (QuillmarReverbAudioProcessor& reverb, juce::ThreadPool& pool);

    /** Message thread. Cancels transfers in flight, drops results not yet applied and removes this
        object's jobs from the pool, waiting for running ones to end. */
    ~ReverbPresetDownloader();

    /** Message thread. Queues one download and returns at once; requests are independent and each
        is applied when it arrives. */
    void loadPreset (const juce::String& presetName);

    /** Message thread. */
    void setFinishedCallback (FinishedCallback callback) { onFinished = std::move (callback); }

    /** The service address of a preset: the folder above, the name URL-escaped (so a blank or a
        slash stays inside the folder) and ".xml". */
    static juce::URL presetUrl (const juce::String& presetName);

private:
    class DownloadJob;

    struct Shared
    {
        std::atomic<bool> alive { true };
        veltrane::platform::CancellationSource cancellation;
    };

    void applyResult (const juce::String& presetName, const juce::String& body);

    QuillmarReverbAudioProcessor& reverb;
    juce::ThreadPool& pool;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    FinishedCallback onFinished;

    JUCE_DECLARE_NON_COPYABLE (ReverbPresetDownloader)
};
