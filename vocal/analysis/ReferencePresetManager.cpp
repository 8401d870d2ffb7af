/*
 * Keeps one list of catalogue entries and a cache of parsed records, both guarded by one mutex,
 * while network transfers run outside the lock. A catalogue comes either from the service, which
 * sets isOnline, or from the embedded rows, which clear it. loadPreset returns a cached record, or
 * else downloads it when online, falls back to the embedded bytes, parses them and caches the
 * result. The destructor cancels the shared cancellation source so that a transfer still running
 * can stop.
 */
#include "ReferencePresetManager.h"

#include "platform/PlatformFiles.h"

namespace melisorn
{
namespace
{
    struct BuiltInRow { const char* resource; const char* displayName; const char* file; };
    // Each resource name equals resourceNameFor of its file: "Giong Nam.vstpreset" becomes
    // "Giong_Nam_vstpreset".
    const BuiltInRow builtInRows[] = {
        { "Giong_Nam_vstpreset", "Giong Nam", "Giong Nam.vstpreset" },
        { "Giong_Nu_vstpreset", "Giong Nu", "Giong Nu.vstpreset" },
    };
}

ReferencePresetManager::ReferencePresetManager (EmbeddedLookup embeddedLookup) : embedded (std::move (embeddedLookup)) {}

ReferencePresetManager::~ReferencePresetManager()
{
    cancellation.cancel();
}

void ReferencePresetManager::resetForTests()
{
    const std::lock_guard<std::mutex> guard (lock);
    entries.clear();
    cache.clear();
    lastError = {};
    lastCatalogueFetchMs = 0;
    catalogueReady = false;
    isOnline = false;
}

juce::String ReferencePresetManager::resourceNameFor (const juce::String& file)
{
    return file.replaceCharacter (' ', '_').replaceCharacter ('.', '_');
}

juce::String ReferencePresetManager::escapeForUrl (const juce::String& file)
{
    juce::String result;
    const char* utf8 = file.toRawUTF8();
    for (size_t i = 0; utf8[i] != 0; ++i)
    {
        const auto byte = (unsigned char) utf8[i];
        // Works on UTF-8 bytes, and the < 0x80 test keeps only ASCII letters and digits. "Giong
        // Nam.vstpreset" becomes "Giong%20Nam.vstpreset", and each byte of a non-ASCII letter
        // becomes its own %XX.
        if (juce::CharacterFunctions::isLetterOrDigit ((char) byte) && byte < 0x80)
            result << (char) byte;
        else if (byte == '_' || byte == '-' || byte == '.' || byte == '~' || byte == '(' || byte == ')')
            result << (char) byte;
        else
            result << "%" << juce::String::toHexString ((int) byte).paddedLeft ('0', 2).toUpperCase();
    }
    return result;
}

veltrane::platform::HttpResponse ReferencePresetManager::fetch (const juce::String& path, size_t maxBytes,
                                                                const veltrane::platform::CancellationSource& transferCancellation)
{
    veltrane::platform::HttpRequest request;
    // The connection times out after 10 s, at most 3 redirects are followed, and the body is
    // bounded by maxBytes.
    request.url = veltrane::platform::serviceUrl (juce::String (servicePath) + path);
    request.connectTimeoutMs = 10000;
    request.maxRedirects = 3;
    request.maxBodyBytes = maxBytes;
    return veltrane::platform::ServiceClient::send (request, transferCancellation);
}

bool ReferencePresetManager::downloadCatalogue()
{
    return downloadCatalogue (cancellation);
}

bool ReferencePresetManager::downloadCatalogue (const veltrane::platform::CancellationSource& transferCancellation)
{
    const auto response = fetch ("preset.ini", maxCatalogueBytes, transferCancellation);
    // A cancelled fetch returns before isOnline is touched, so cancelling leaves the online state
    // as it was.
    if (response.outcome == veltrane::platform::HttpResponse::Outcome::cancelled)
        return false;

    // Its lines are file names on the service: a catalogue that is not valid UTF-8 counts as no answer.
    const auto text = response.succeeded() ? response.bodyAsValidText().value_or (juce::String()) : juce::String();
    // Any other failure, an invalid body or an empty one marks the library offline, so loadPreset
    // stops trying the network.
    if (text.isEmpty())
    {
        isOnline = false;
        return false;
    }

    parseCatalogue (text);
    // A parsed catalogue counts as online even when it lists nothing; the return value reports
    // whether any entry was found.
    isOnline = true;
    lastCatalogueFetchMs = veltrane::platform::wallClockMs();

    std::lock_guard<std::mutex> guard (lock);
    return ! entries.empty();
}

void ReferencePresetManager::parseCatalogue (const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (text);

    std::vector<ReferencePresetEntry> parsed;
    bool inPresets = false;
    // Only lines inside a section headed exactly "[Presets]" (case-sensitive) count, and any other
    // header ends that section. Comment lines start with ';' or '#'.
    for (auto line : lines)
    {
        line = line.trim();
        if (line.isEmpty() || line.startsWithChar (';') || line.startsWithChar ('#'))
            continue;

        if (line.startsWithChar ('[') && line.endsWithChar (']'))
        {
            inPresets = line == "[Presets]";
            continue;
        }

        if (inPresets && line.endsWithIgnoreCase (".vstpreset"))
        {
            ReferencePresetEntry entry;
            // The extension match ignores case, so "Alto.VSTPRESET" gives the name "Alto", while
            // file keeps the line as written.
            entry.name = line.substring (0, line.toLowerCase().lastIndexOf (".vstpreset"));
            entry.file = line;
            entry.remote = true;
            parsed.push_back (entry);
        }
    }

    // The list is built unlocked and swapped in whole, so readers see either the old list or the
    // new one, never a partial one. Every loaded flag starts false again.
    std::lock_guard<std::mutex> guard (lock);
    entries = std::move (parsed);
}

void ReferencePresetManager::useBuiltInCatalogue()
{
    std::vector<ReferencePresetEntry> builtIn;
    // Only rows whose embedded bytes exist are listed. Clearing isOnline below sends loadPreset
    // straight to the embedded data.
    for (auto& row : builtInRows)
        if (embedded && embedded (row.resource).getSize() > 0)
            builtIn.push_back ({ row.displayName, row.file, false, false });

    {
        std::lock_guard<std::mutex> guard (lock);
        entries = std::move (builtIn);
    }
    isOnline = false;
}

std::vector<ReferencePresetEntry> ReferencePresetManager::copyPresetList() const
{
    std::lock_guard<std::mutex> guard (lock);
    return entries;
}

bool ReferencePresetManager::downloadPreset (const juce::String& file, juce::MemoryBlock& block)
{
    // The name is only ever escaped into the address, never used as a path of ours.
    const auto response = fetch (escapeForUrl (file), maxProfileBytes, cancellation);
    // block is emptied first, so on failure the caller never sees stale bytes.
    block.reset();
    if (! response.succeeded())
        return false;
    block = response.body;
    return block.getSize() > 0;
}

bool ReferencePresetManager::readEmbeddedPreset (const juce::String& file, ReferencePreset& preset) const
{
    const auto bytes = embedded ? embedded (resourceNameFor (file)) : juce::MemoryBlock();
    return bytes.getSize() > 0 && readPresetBinary (bytes, preset);
}

bool ReferencePresetManager::loadPreset (const juce::String& file)
{
    {
        std::lock_guard<std::mutex> guard (lock);
        // A cache hit returns without touching the network. The lock is then released so that a
        // slow download does not block other callers.
        if (cache.count (file) > 0)
            return true;
    }

    juce::MemoryBlock bytes;
    const bool downloaded = isOnline && downloadPreset (file, bytes);
    // When offline or when the download fails, the embedded copy is tried. Bytes that were
    // downloaded are parsed as they are, without that fallback.
    if (! downloaded)
    {
        bytes = embedded ? embedded (resourceNameFor (file)) : juce::MemoryBlock();
        if (bytes.getSize() == 0)
        {
            std::lock_guard<std::mutex> guard (lock);
            lastError = "Cannot load preset from any source";
            return false;
        }
    }

    ReferencePreset preset;
    if (! readPresetBinary (bytes, preset))
    {
        std::lock_guard<std::mutex> guard (lock);
        lastError = "Invalid preset format";
        return false;
    }

    std::lock_guard<std::mutex> guard (lock);
    // A later load of the same file replaces the cached record. Only the first entry with that
    // file is marked loaded.
    cache[file] = preset;
    for (auto& entry : entries)
        if (entry.file == file)
        {
            entry.loaded = true;
            break;
        }
    return true;
}

bool ReferencePresetManager::getCachedPreset (const juce::String& file, ReferencePreset& preset) const
{
    std::lock_guard<std::mutex> guard (lock);
    const auto it = cache.find (file);
    if (it == cache.end())
        return false;
    preset = it->second;
    return true;
}

juce::String ReferencePresetManager::getLastError() const
{
    std::lock_guard<std::mutex> guard (lock);
    return lastError;
}

} // namespace melisorn
