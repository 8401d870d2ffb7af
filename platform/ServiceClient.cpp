/*
 * Builds the service's addresses, decides which URLs may be fetched, and performs requests with
 * redirects followed by hand. send() checks every hop with isAllowedServiceUrl, registers its
 * stream in the CancellationSource's shared state so that cancel() from any thread can stop it,
 * and reads the body up to the request's cap. ServiceTasks runs tasks on threads it owns, each
 * handed a copy of one CancellationSource; shutdown() marks it stopped, cancels that source and
 * joins the threads it holds.
 */
#include "ServiceClient.h"

#include "PlatformFolders.h"

namespace veltrane::platform
{
juce::String serviceBaseUrl()
{
    // An unset variable or one that trims to empty text falls back to the built-in address.
    auto configured = juce::String (environmentValue ("VELTRANE_SERVICE_URL")).trim();
    if (configured.isEmpty())
        configured = "https://service.veltrane.com";

    while (configured.endsWithChar ('/'))
        configured = configured.dropLastCharacters (1);

    return configured;
}

juce::URL serviceUrl (const juce::String& path)
{
    return juce::URL (serviceBaseUrl() + (path.startsWithChar ('/') ? path : "/" + path));
}

namespace
{
    // The host part of a URL's authority, e.g. "127.0.0.1", "[::1]", "example.com"; empty when
    // the authority carries credentials, which the suite never sends.
    juce::String hostOf (const juce::String& url)
    {
        auto authority = url.fromFirstOccurrenceOf ("://", false, false);
        for (auto stop : { '/', '?', '#' })
            authority = authority.upToFirstOccurrenceOf (juce::String::charToString ((juce::juce_wchar) stop), false, false);

        if (authority.containsChar ('@'))
            return {};

        // A bracketed IPv6 host keeps its brackets and drops any port: "[::1]:8080" gives "[::1]",
        // not lower-cased.
        if (authority.startsWithChar ('['))
            return authority.upToFirstOccurrenceOf ("]", true, false);

        return authority.upToFirstOccurrenceOf (":", false, false).toLowerCase();
    }

    bool isLoopbackHost (const juce::String& host)
    {
        // "[::1]" only matches as written, brackets included, as hostOf returns it.
        if (host == "localhost" || host == "[::1]")
            return true;

        juce::StringArray parts;
        parts.addTokens (host, ".", {});
        if (parts.size() != 4 || parts[0] != "127")
            return false;

        for (auto& part : parts)
            if (part.isEmpty() || ! part.containsOnly ("0123456789") || part.length() > 3 || part.getIntValue() > 255)
                return false;

        return true;
    }
}

bool isAllowedServiceUrl (const juce::URL& url)
{
    const auto text = url.toString (true);
    const auto scheme = text.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
    const auto host = hostOf (text);
    // An empty host (credentials in the authority, or no "://") is refused before the scheme is
    // looked at.
    if (host.isEmpty() || ! text.contains ("://"))
        return false;

    if (scheme == "https")
        return true;

    return scheme == "http" && isLoopbackHost (host);
}

//==============================================================================
CancellationSource::CancellationSource() : state (std::make_shared<State>()) {}

void CancellationSource::cancel() const
{
    // The flag is set and every registered stream cancelled under the lock that send() holds while
    // registering, so a stream is either cancelled here or sees the flag before it starts.
    std::lock_guard<std::mutex> guard (state->lock);
    state->cancelled = true;
    for (auto* stream : state->active)
        stream->cancel();
}

bool CancellationSource::isCancelled() const
{
    std::lock_guard<std::mutex> guard (state->lock);
    return state->cancelled;
}

//==============================================================================
namespace
{
    bool isRedirect (int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

    juce::URL resolveLocation (const juce::URL& from, const juce::String& location)
    {
        if (location.startsWithIgnoreCase ("http://") || location.startsWithIgnoreCase ("https://"))
            return juce::URL (location);

        const auto text = from.toString (false);
        const auto scheme = text.upToFirstOccurrenceOf ("://", true, false);
        const auto authority = text.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false);
        if (location.startsWithChar ('/'))
            return juce::URL (scheme + authority + location);

        return from.getParentURL().getChildURL (location);
    }
}

HttpResponse ServiceClient::send (const HttpRequest& request, const CancellationSource& cancellation)
{
    HttpResponse response;
    auto url = request.url;
    auto method = request.method.toUpperCase();

    // hop counts the redirects followed so far; the loop ends only through a return.
    for (int hop = 0;; ++hop)
    {
        // Set before the check so a refused hop is reported with its URL.
        response.finalUrl = url;

        if (! isAllowedServiceUrl (url))
        {
            response.outcome = HttpResponse::Outcome::refusedUrl;
            return response;
        }

        // Worked out on each hop because a 303 switches the method to GET.
        const bool isPost = method == "POST";
        auto target = isPost ? url.withPOSTData (request.postBody) : url;
        juce::WebInputStream stream (target, isPost);
        auto headers = request.extraHeaders;
        if (isPost && request.contentType.isNotEmpty())
            headers << "Content-Type: " << request.contentType << "\r\n";
        stream.withExtraHeaders (headers)
              .withConnectionTimeout (juce::jmax (1, request.connectTimeoutMs))
              .withNumRedirectsToFollow (0); // followed by hand so that every hop is checked

        {
            std::lock_guard<std::mutex> guard (cancellation.state->lock);
            if (cancellation.state->cancelled)
            {
                response.outcome = HttpResponse::Outcome::cancelled;
                return response;
            }
            cancellation.state->active.insert (&stream);
        }

        // Declared after the stream, so it is destroyed first: the pointer leaves the active set
        // on every return and at continue before the stream itself goes away.
        struct Unregister
        {
            const CancellationSource& source;
            juce::WebInputStream* stream;
            ~Unregister()
            {
                std::lock_guard<std::mutex> guard (source.state->lock);
                source.state->active.erase (stream);
            }
        } unregister { cancellation, &stream };

        const bool connected = stream.connect (nullptr);
        response.statusCode = stream.getStatusCode();

        // Checked before the connection result because a cancelled stream fails to connect; that
        // is reported as cancelled, not as a failure.
        if (cancellation.isCancelled())
        {
            response.outcome = HttpResponse::Outcome::cancelled;
            return response;
        }

        if (! connected || response.statusCode <= 0)
        {
            response.outcome = HttpResponse::Outcome::connectionFailed;
            return response;
        }

        if (isRedirect (response.statusCode))
        {
            const auto responseHeaders = stream.getResponseHeaders();
            juce::String location;
            // The header name is matched without case; only the text before the first newline of
            // its value is used.
            for (auto& key : responseHeaders.getAllKeys())
                if (key.equalsIgnoreCase ("location"))
                    location = responseHeaders[key].upToFirstOccurrenceOf ("\n", false, false).trim();

            if (location.isEmpty())
            {
                response.outcome = HttpResponse::Outcome::connectionFailed;
                return response;
            }
            // With maxRedirects 3, hops 0 to 2 may redirect; a redirect answered on hop 3 gives
            // tooManyRedirects. A redirect without a location fails first.
            if (hop >= request.maxRedirects)
            {
                response.outcome = HttpResponse::Outcome::tooManyRedirects;
                return response;
            }

            url = resolveLocation (url, location);
            // Only a 303 turns the request into a GET, which drops the POST body on the next hop;
            // 301, 302, 307 and 308 keep the method.
            if (response.statusCode == 303)
                method = "GET";
            continue;
        }

        juce::MemoryOutputStream body;
        const auto expected = stream.getTotalLength();
        size_t received = 0;
        char buffer[8192];
        for (;;)
        {
            const auto got = stream.read (buffer, (int) sizeof (buffer));
            if (got <= 0)
                break;
            // Checked before the chunk is counted or handed on, in sink mode too: over the cap
            // nothing of that chunk is kept and the response carries no body.
            if (received + (size_t) got > request.maxBodyBytes)
            {
                response.outcome = HttpResponse::Outcome::bodyTooLarge;
                return response;
            }
            received += (size_t) got;

            if (request.bodySink == nullptr)
            {
                body.write (buffer, (size_t) got);
            }
            else if (! request.bodySink (buffer, (size_t) got, response.statusCode, expected))
            {
                response.outcome = HttpResponse::Outcome::cancelled;
                return response;
            }
        }
        // A cancel during reading can end the loop like the end of the stream, so it is told apart
        // here.
        if (cancellation.isCancelled())
        {
            response.outcome = HttpResponse::Outcome::cancelled;
            return response;
        }

        // A transfer cut off before its announced length is a failure, not a short success.
        if (stream.isError() || (expected >= 0 && (juce::int64) received != expected))
        {
            response.outcome = HttpResponse::Outcome::connectionFailed;
            return response;
        }

        // Empty when a body sink took the chunks.
        response.body = body.getMemoryBlock();
        response.outcome = HttpResponse::Outcome::ok;
        return response;
    }
}

//==============================================================================
ServiceTasks::~ServiceTasks()
{
    shutdown();
}

void ServiceTasks::run (std::function<void (const CancellationSource&)> task)
{
    std::lock_guard<std::mutex> guard (lock);
    // Once stopped, a task is dropped without running.
    if (stopped)
        return;

    // reap finished threads so a long-lived owner does not collect them
    for (auto it = tasks.begin(); it != tasks.end();)
    {
        // Only threads whose task has returned are joined, so this join does not wait on a running
        // transfer.
        if (it->done->load())
        {
            it->thread.join();
            it = tasks.erase (it);
        }
        else
        {
            ++it;
        }
    }

    auto done = std::make_shared<std::atomic<bool>> (false);
    // A copy shares the state, so shutdown's cancel reaches the task.
    auto cancellationCopy = source;
    tasks.push_back ({ std::thread ([task = std::move (task), cancellationCopy, done]
                                    {
                                        task (cancellationCopy);
                                        done->store (true);
                                    }),
                       done });
}

void ServiceTasks::shutdown()
{
    std::vector<Task> toJoin;
    {
        std::lock_guard<std::mutex> guard (lock);
        stopped = true;
        // Threads are joined outside the lock: a task that calls run() while finishing then
        // returns at once, since stopped is set.
        toJoin.swap (tasks);
    }

    // Cancelled before joining so running transfers end instead of being waited out.
    source.cancel();
    for (auto& task : toJoin)
        if (task.thread.joinable())
            task.thread.join();
}

} // namespace veltrane::platform
