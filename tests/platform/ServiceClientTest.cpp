// The shared HTTP client against a real server on 127.0.0.1.
#include "platform/ServiceClient.h"
#include "tests/support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

using namespace veltrane::platform;
using veltrane::test::LoopbackHttpServer;
using veltrane::test::ScriptedResponse;
using Outcome = HttpResponse::Outcome;

namespace
{
// Builds a GET with the given redirect limit and body cap (default 1 << 20, 1 MiB) and a 2 s
// connect timeout, then sends it with a fresh CancellationSource that nothing cancels, so each
// call ends only by finishing or failing.
HttpResponse get (const juce::String& url, int maxRedirects = 3, size_t cap = 1 << 20)
{
    HttpRequest request;
    request.url = juce::URL (url);
    request.maxRedirects = maxRedirects;
    request.maxBodyBytes = cap;
    request.connectTimeoutMs = 2000;
    return ServiceClient::send (request, CancellationSource());
}
}

TEST (ServiceClient, OnlyHttpsOrLoopbackHttpIsAllowed)
{
    struct Case { const char* url; bool allowed; };
    // The table pins the rule: https is allowed to any host, but plain http only when the host
    // itself is loopback (any 127.x.y.z, localhost or [::1]). Look-alike hosts such as
    // 127.0.0.1.evil.com, user info before or around the host, other schemes and an https address
    // with no host are all refused.
    const Case cases[] = {
        { "https://service.example.com/a", true },   { "http://service.example.com/a", false },
        { "http://127.0.0.1:8080/a", true },         { "http://127.1.2.3/a", true },
        { "http://localhost:99/a", true },           { "http://[::1]:99/a", true },
        { "http://127.0.0.1.evil.com/a", false },    { "http://10.0.0.1/a", false },
        { "ftp://127.0.0.1/a", false },              { "file:///etc/passwd", false },
        { "https://", false },                       { "javascript:alert(1)", false },
        { "http://127.0.0.1@evil.com/a", false },    { "http://user:pw@127.0.0.1/a", false },
    };
    for (auto& c : cases)
        EXPECT_EQ (isAllowedServiceUrl (juce::URL (c.url)), c.allowed) << c.url;
}

TEST (ServiceClient, BaseAddressComesFromTheSetting)
{
    // The last argument 1 replaces any value already set. The expected string shows the base's
    // trailing slash and the path's leading slash joined into one.
    setenv ("VELTRANE_SERVICE_URL", "http://127.0.0.1:1234/", 1);
    EXPECT_EQ (serviceUrl ("/dadazivo/x.ini").toString (false), "http://127.0.0.1:1234/dadazivo/x.ini");
    // Without the setting, the base falls back to a default that is checked here only by its https
    // scheme.
    unsetenv ("VELTRANE_SERVICE_URL");
    EXPECT_TRUE (serviceBaseUrl().startsWith ("https://"));
}

TEST (ServiceClient, ABaseAddressThatIsNoUrlSwitchesTheServiceOff)
{
    // How the README has users switch the service off: whatever address is made from the base
    // (by path or by joining text) is refused before any connection.
    setenv ("VELTRANE_SERVICE_URL", "off", 1);
    // Both ways of building an address from the base are covered: a path through serviceUrl and
    // plain text joined onto serviceBaseUrl. Each must fail the check and make send report
    // refusedUrl.
    for (const auto& url : { serviceUrl ("/dadazivo/plugin_preset/PellarinVocal/preset.ini"),
                             juce::URL (serviceBaseUrl() + "/license/api/telemetry.php") })
    {
        EXPECT_FALSE (isAllowedServiceUrl (url)) << url.toString (false);
        EXPECT_EQ (get (url.toString (false)).outcome, Outcome::refusedUrl) << url.toString (false);
    }
    // Unset again so the tests after this one see the default base and not "off".
    unsetenv ("VELTRANE_SERVICE_URL");
}

TEST (ServiceClient, GetsBodyAndStatus)
{
    // Each route maps a path to a scripted answer; a path with no route is answered with 404, as
    // the second request below expects.
    LoopbackHttpServer server;
    server.route ("/ok", { 200, "hello world" });

    auto ok = get (server.baseUrl() + "/ok");
    EXPECT_TRUE (ok.succeeded());
    EXPECT_EQ (ok.statusCode, 200);
    EXPECT_EQ (ok.bodyAsText(), "hello world");

    auto missing = get (server.baseUrl() + "/missing");
    // A 404 is a finished transfer, so statusCode is still filled in, but it does not count as
    // success.
    EXPECT_FALSE (missing.succeeded());
    EXPECT_EQ (missing.statusCode, 404);
}

TEST (ServiceClient, PostsItsBody)
{
    LoopbackHttpServer server;
    server.route ("/t", { 200, "thanks" });

    HttpRequest request;
    request.url = juce::URL (server.baseUrl() + "/t");
    request.method = "POST";
    // The explicit length 7 copies exactly the seven bytes of the form text, with no terminator.
    request.postBody.append ("a=1&b=2", 7);
    const auto response = ServiceClient::send (request, CancellationSource());

    ASSERT_TRUE (response.succeeded());
    // Exactly one recorded request shows that send made a single attempt.
    const auto seen = server.requests();
    ASSERT_EQ (seen.size(), 1u);
    EXPECT_EQ (seen[0].method, "POST");
    EXPECT_EQ (seen[0].body, "a=1&b=2");
}

TEST (ServiceClient, FollowsRedirectsWithinTheLimitAndChecksEveryHop)
{
    LoopbackHttpServer server;
    server.route ("/final", { 200, "arrived" });
    // The fifth field is the Location target: /rel sends a relative one, /abs an absolute one on
    // the same server.
    server.route ("/rel", { 302, "", "text/plain", 0, "/final" });
    server.route ("/abs", { 301, "", "text/plain", 0, server.baseUrl() + "/rel" });
    server.route ("/loop", { 302, "", "text/plain", 0, "/loop" });
    server.route ("/outside", { 302, "", "text/plain", 0, "http://example.com/final" });

    // /abs leads to /rel and then to /final, which is two redirects and within the default limit
    // of 3.
    auto twoHops = get (server.baseUrl() + "/abs");
    EXPECT_TRUE (twoHops.succeeded());
    EXPECT_EQ (twoHops.bodyAsText(), "arrived");

    // With a limit of 1 the second hop is over the limit. /loop redirects to itself until the
    // default 3 run out. /outside names plain http on a non-loopback host, which the check on that
    // hop refuses.
    EXPECT_EQ (get (server.baseUrl() + "/abs", 1).outcome, Outcome::tooManyRedirects);
    EXPECT_EQ (get (server.baseUrl() + "/loop").outcome, Outcome::tooManyRedirects);
    EXPECT_EQ (get (server.baseUrl() + "/outside").outcome, Outcome::refusedUrl);
    // /final is fetched only once over all the calls, by the two-hop request, so a request stopped
    // by the limit never asks for the next address.
    EXPECT_EQ (server.requestCount ("/final"), 1);
}

TEST (ServiceClient, OversizedAndCutOffBodiesFail)
{
    LoopbackHttpServer server;
    server.route ("/big", { 200, std::string (5000, 'x') });
    ScriptedResponse cut { 200, std::string (5000, 'y') };
    // The server stops after 100 of the 5000 announced bytes; the client must treat the short body
    // as a failure and discard the 100 bytes it did get.
    cut.cutOffAfterBytes = 100;
    server.route ("/cut", cut);

    // A 5000-byte body against a cap of 4096 fails and keeps no partial body. A cap of exactly
    // 5000 succeeds, so a body as long as the cap is allowed.
    auto big = get (server.baseUrl() + "/big", 3, 4096);
    EXPECT_EQ (big.outcome, Outcome::bodyTooLarge);
    EXPECT_EQ (big.body.getSize(), 0u);
    EXPECT_TRUE (get (server.baseUrl() + "/big", 3, 5000).succeeded());

    auto truncated = get (server.baseUrl() + "/cut");
    EXPECT_FALSE (truncated.succeeded());
    EXPECT_EQ (truncated.body.getSize(), 0u);
}

TEST (ServiceClient, ABodySinkReceivesTheBodyInChunksWithStatusAndLength)
{
    LoopbackHttpServer server;
    // Byte i is i * 7 cut to a char, so the body holds every byte value including zero; a copy
    // that stopped at a NUL or went through text would not compare equal.
    std::string large (100000, '\0');
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = (char) (i * 7);
    ScriptedResponse missing;
    missing.status = 404;
    missing.body = "gone";
    server.route ("/large", { 200, large });
    server.route ("/missing", missing);

    // A stopAfter of 0 never stops. A stopAfter of 1 makes the sink return false on its first
    // call, before it appends anything, so nothing is received and send reports cancelled while
    // keeping status 200.
    struct Case { const char* path; size_t stopAfter; Outcome outcome; int status; std::string received; };
    const Case cases[] = {
        { "/large", 0, Outcome::ok, 200, large },
        { "/missing", 0, Outcome::ok, 404, "gone" },
        { "/large", 1, Outcome::cancelled, 200, {} },   // the sink may stop the transfer
    };
    for (const auto& c : cases)
    {
        std::string received;
        size_t chunks = 0;
        HttpRequest request;
        request.url = juce::URL (server.baseUrl() + c.path);
        // Every chunk arrives with the status and the announced length: 100000 for /large, and 4
        // for the "gone" body of the 404. With a sink, the 404 case still ends with outcome ok, so
        // judging the status is left to the sink.
        request.bodySink = [&] (const char* data, size_t size, int status, juce::int64 announced)
        {
            EXPECT_EQ (status, c.status);
            EXPECT_EQ (announced, c.status == 200 ? (juce::int64) large.size() : 4);
            if (c.stopAfter > 0 && ++chunks >= c.stopAfter)
                return false;
            received.append (data, size);
            return true;
        };
        const auto response = ServiceClient::send (request, CancellationSource());
        EXPECT_EQ (response.outcome, c.outcome) << c.path;
        EXPECT_EQ (response.statusCode, c.status) << c.path;
        // Whenever a sink is set, the response's own body stays empty.
        EXPECT_EQ (response.body.getSize(), 0u) << "the body went to the sink: " << c.path;
        EXPECT_TRUE (received == c.received) << c.path;
    }
}

TEST (ServiceClient, RefusedAndUnreachableAddresses)
{
    // http to a host that is not loopback is refused before any connection. Port 9 on loopback is
    // expected to be closed, so the outcome is connectionFailed rather than a timeout.
    EXPECT_EQ (get ("http://example.com/x").outcome, Outcome::refusedUrl);
    // a closed loopback port fails fast
    EXPECT_EQ (get ("http://127.0.0.1:9/x").outcome, Outcome::connectionFailed);
}

TEST (ServiceClient, CancellationStopsASlowTransfer)
{
    LoopbackHttpServer server;
    ScriptedResponse slow { 200, "late" };
    // The 8 s delay and the 20 s connect timeout mean nothing but the cancel after 300 ms can end
    // the request; the 4000 ms bound shows a transfer already waiting gets interrupted.
    slow.delayMs = 8000;
    server.route ("/slow", slow);

    CancellationSource cancellation;
    HttpRequest request;
    request.url = juce::URL (server.baseUrl() + "/slow");
    request.connectTimeoutMs = 20000;

    const auto started = juce::Time::getMillisecondCounter();
    // The thread is joined before the checks, so the lambda's reference to cancellation never
    // outlives the local it points to.
    std::thread canceller ([&] { juce::Thread::sleep (300); cancellation.cancel(); });
    const auto response = ServiceClient::send (request, cancellation);
    canceller.join();

    EXPECT_EQ (response.outcome, Outcome::cancelled);
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 4000u);

    // once cancelled, nothing new starts
    EXPECT_EQ (ServiceClient::send (request, cancellation).outcome, Outcome::cancelled);
}

TEST (ServiceClient, TasksAreCancelledAndJoinedByTheirOwner)
{
    LoopbackHttpServer server;
    ScriptedResponse slow { 200, "late" };
    slow.delayMs = 8000;
    server.route ("/slow", slow);

    // The counter is atomic because the three task threads increment it.
    std::atomic<int> finished { 0 };
    const auto started = juce::Time::getMillisecondCounter();
    {
        // Leaving this block destroys tasks, which must cancel each running task and join it. That
        // is why finished reads 3 right after the block, and why the time stays far below the 8 s
        // delay.
        ServiceTasks tasks;
        for (int i = 0; i < 3; ++i)
            tasks.run ([&] (const CancellationSource& c)
            {
                HttpRequest request;
                request.url = juce::URL (server.baseUrl() + "/slow");
                request.connectTimeoutMs = 20000;
                if (ServiceClient::send (request, c).outcome == Outcome::cancelled)
                    ++finished;
            });
        juce::Thread::sleep (300);
    }
    EXPECT_EQ (finished.load(), 3);
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u);
}
