// The process-wide library of reference profiles: the catalogue (downloaded "preset.ini" or the
// two built-in rows), and a cache of loaded records (downloaded or embedded).
#pragma once

#include "ReferencePreset.h"
#include "platform/ServiceClient.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace melisorn
{
struct ReferencePresetEntry
{
    juce::String name;
    juce::String file;
    bool loaded = false;
    bool remote = false;
};

class ReferencePresetManager
{
public:
    /** Bytes of an embedded file by resource name; empty when there is none. */
    using EmbeddedLookup = std::function<juce::MemoryBlock (const juce::String& resourceName)>;

    static constexpr const char* servicePath = "/dadazivo/plugin_preset/PellarinVocal/";
    static constexpr size_t maxCatalogueBytes = 256 * 1024;
    static constexpr size_t maxProfileBytes = 64 * 1024;

    explicit ReferencePresetManager (EmbeddedLookup embeddedLookup);
    ~ReferencePresetManager();

    /** The process-wide library, reading the plug-in's embedded profiles. */
    static ReferencePresetManager& getInstance();

    bool downloadCatalogue();
    /** The same, stopped early when `cancellation` is cancelled (then false, nothing changed). */
    bool downloadCatalogue (const veltrane::platform::CancellationSource& cancellation);
    void useBuiltInCatalogue();
    void parseCatalogue (const juce::String& text);
    std::vector<ReferencePresetEntry> copyPresetList() const;

    bool loadPreset (const juce::String& file);
    bool getCachedPreset (const juce::String& file, ReferencePreset& preset) const;
    bool downloadPreset (const juce::String& file, juce::MemoryBlock& block);

    /** Loads a built-in record straight from the embedded data (no network, no cache). */
    bool readEmbeddedPreset (const juce::String& file, ReferencePreset& preset) const;

    /** The resource name of a catalogue file: blanks and dots become underscores. */
    static juce::String resourceNameFor (const juce::String& file);

    /** Escapes a file name for a URL path: letters, digits and "_-.~()" stay, the rest is %XX. */
    static juce::String escapeForUrl (const juce::String& file);

    /** Tests: forgets the catalogue, the loaded records and the last error, as in a new process.
        Only while nothing fetches. */
    void resetForTests();

    std::atomic<bool> catalogueReady { false };
    std::atomic<bool> isOnline { false };
    juce::String getLastError() const;
    juce::int64 getLastCatalogueFetchMs() const noexcept { return lastCatalogueFetchMs.load(); }

private:
    veltrane::platform::HttpResponse fetch (const juce::String& path, size_t maxBytes,
                                            const veltrane::platform::CancellationSource& cancellation);

    EmbeddedLookup embedded;
    mutable std::mutex lock;
    std::vector<ReferencePresetEntry> entries;
    std::map<juce::String, ReferencePreset> cache;
    juce::String lastError;
    std::atomic<juce::int64> lastCatalogueFetchMs { 0 };
    veltrane::platform::CancellationSource cancellation;

    JUCE_DECLARE_NON_COPYABLE (ReferencePresetManager)
};

} // namespace melisorn
