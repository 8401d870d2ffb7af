// The one HTTP client of the suite. Every online feature (profiles, presets, updates, news,
// telemetry) goes through it so that the same rules hold everywhere: https only (plain http only
// to this machine's loopback, for tests), a redirect limit with each hop checked, a connection
// time-out, a cap on the body size, and cancellation when the owner shuts down.
#pragma once

#include "platform/Utf8Text.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace veltrane::platform
{
/** The vendor's service base address: VELTRANE_SERVICE_URL, else the built-in https address. */
juce::String serviceBaseUrl();

/** The base address joined with a path such as "/dadazivo/plugin_preset/preset.ini". */
juce::URL serviceUrl (const juce::String& path);

/** True for https URLs, and for http URLs whose host is a loopback address. */
bool isAllowedServiceUrl (const juce::URL& url);

/** Lets an owner stop every transfer it started, from any thread. Copies share one state. */
class CancellationSource
{
public:
    CancellationSource();

    void cancel() const;
    bool isCancelled() const;

private:
    friend class ServiceClient;
    struct State
    {
        std::mutex lock;
        bool cancelled = false;
        std::set<juce::WebInputStream*> active;
    };
    std::shared_ptr<State> state;
};

struct HttpRequest
{
    juce::URL url;
    juce::String method { "GET" };     // "GET" or "POST"
    juce::MemoryBlock postBody;
    juce::String contentType { "application/x-www-form-urlencoded" };
    juce::String extraHeaders;
    int connectTimeoutMs = 10000;
    int maxRedirects = 3;
    size_t maxBodyBytes = 4 * 1024 * 1024;

    /** When set, the body of the final answer is handed over here chunk by chunk instead of being
        kept in the response (for large downloads), with the answer's status and its announced
        length (-1 when the server sent none). Returning false stops the transfer as cancelled. */
    std::function<bool (const char* data, size_t size, int statusCode, juce::int64 announcedLength)> bodySink;
};

struct HttpResponse
{
    enum class Outcome { ok, refusedUrl, connectionFailed, tooManyRedirects, bodyTooLarge, cancelled };

    Outcome outcome = Outcome::connectionFailed;
    int statusCode = 0;
    juce::MemoryBlock body;
    juce::URL finalUrl;

    /** A complete answer with a 2xx status. */
    bool succeeded() const noexcept { return outcome == Outcome::ok && statusCode >= 200 && statusCode < 300; }

    /** The body as text with every ill-formed UTF-8 sequence replaced: for texts that are only shown. */
    juce::String bodyAsText() const { return textWithInvalidUtf8Replaced (body.getData(), body.getSize()); }

    /** The body as text, or nothing when it is not valid UTF-8: for answers whose content is used
        (presets, catalogues), which are then refused like an unreadable answer. */
    std::optional<juce::String> bodyAsValidText() const { return textFromUtf8 (body.getData(), body.getSize()); }
};

class ServiceClient
{
public:
    /** Performs one request on the calling thread (never the message or audio thread). */
    static HttpResponse send (const HttpRequest& request, const CancellationSource& cancellation);
};

/** Runs background transfers on threads it owns. Its destructor cancels them and waits, so no
    thread outlives the object that started it. */
class ServiceTasks
{
public:
    ServiceTasks() = default;
    ~ServiceTasks();

    void run (std::function<void (const CancellationSource&)> task);

    /** Cancels running transfers and joins every thread. */
    void shutdown();

    const CancellationSource& cancellation() const noexcept { return source; }

private:
    struct Task
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    CancellationSource source;
    std::mutex lock;
    std::vector<Task> tasks;
    bool stopped = false;

    JUCE_DECLARE_NON_COPYABLE (ServiceTasks)
};

} // namespace veltrane::platform
