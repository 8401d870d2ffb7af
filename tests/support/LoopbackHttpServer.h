// A small HTTP/1.1 server on 127.0.0.1 for tests of online features. Each path answers with a
// scripted response (status, body, delay, redirect, cut-off); requests are recorded. The server
// stops, and its thread ends, when the object is destroyed.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace veltrane::test
{
struct ScriptedResponse
{
    int status = 200;
    std::string body;
    std::string contentType = "text/plain";
    int delayMs = 0;                 // wait before answering
    std::string location;            // sent as Location header (for 3xx)
    long cutOffAfterBytes = -1;      // close the connection after this many body bytes (>= 0)
    std::vector<std::pair<std::string, std::string>> headers;
    std::shared_ptr<std::atomic<bool>> heldUntil;  // when set: answers only once it is true
};

struct RecordedRequest
{
    std::string method;
    std::string path;                // with query string
    std::string body;
    std::map<std::string, std::string> headers; // lower-case names
};

class LoopbackHttpServer
{
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();

    /** Answers requests for `path` (without query string) with `response`. */
    void route (const std::string& path, ScriptedResponse response);

    /** Everything unrouted gets 404 with body "not found". */
    int port() const noexcept { return listeningPort; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string (listeningPort); }

    std::vector<RecordedRequest> requests() const;
    int requestCount (const std::string& path) const;

    void stop();

private:
    void serve();
    void handle (int connection);

    int listener = -1;
    int listeningPort = 0;
    std::atomic<bool> running { true };
    mutable std::mutex lock;
    std::map<std::string, ScriptedResponse> routes;
    std::vector<RecordedRequest> recorded;
    std::vector<std::thread> workers;
    std::thread acceptor;
};

} // namespace veltrane::test
