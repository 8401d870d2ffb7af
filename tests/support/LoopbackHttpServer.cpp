#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace veltrane::test
{
LoopbackHttpServer::LoopbackHttpServer()
{
    // SOCK_CLOEXEC keeps the socket from passing into programs this process executes.
    listener = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        throw std::runtime_error ("socket failed");

    int yes = 1;
    setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname then reads which one it chose.
    address.sin_port = 0;
    if (bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 || listen (listener, 16) != 0)
        throw std::runtime_error ("bind/listen failed");

    socklen_t length = sizeof (address);
    getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length);
    listeningPort = ntohs (address.sin_port);

    acceptor = std::thread ([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    stop();
}

void LoopbackHttpServer::stop()
{
    // exchange makes stop idempotent: a second call, such as the destructor after an explicit
    // stop, returns at once.
    if (! running.exchange (false))
        return;

    // The acceptor sees running cleared within one 50 ms poll. The listener is closed only after
    // the join, so the acceptor never uses a closed descriptor.
    shutdown (listener, SHUT_RDWR);
    if (acceptor.joinable())
        acceptor.join();
    close (listener);

    std::vector<std::thread> toJoin;
    {
        std::lock_guard<std::mutex> guard (lock);
        // Workers are swapped out under the lock but joined outside it, because they lock it to
        // record requests. The acceptor is already joined, so no new workers appear.
        toJoin.swap (workers);
    }
    for (auto& worker : toJoin)
        worker.join();
}

void LoopbackHttpServer::route (const std::string& path, ScriptedResponse response)
{
    std::lock_guard<std::mutex> guard (lock);
    // Replaces any earlier response for the path; requests already past their lookup keep the old
    // one.
    routes[path] = std::move (response);
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const
{
    std::lock_guard<std::mutex> guard (lock);
    return recorded;
}

int LoopbackHttpServer::requestCount (const std::string& path) const
{
    std::lock_guard<std::mutex> guard (lock);
    int count = 0;
    for (auto& request : recorded)
        if (request.path.substr (0, request.path.find ('?')) == path)
            ++count;
    return count;
}

void LoopbackHttpServer::serve()
{
    while (running)
    {
        pollfd descriptor { listener, POLLIN, 0 };
        if (poll (&descriptor, 1, 50) <= 0)
            continue;

        const int connection = accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;

        std::lock_guard<std::mutex> guard (lock);
        // One thread per connection, kept until stop joins them all.
        workers.emplace_back ([this, connection] { handle (connection); });
    }
}

namespace
{
    bool sendAll (int connection, const std::string& data)
    {
        size_t sent = 0;
        while (sent < data.size())
        {
            // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
            const auto n = send (connection, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += (size_t) n;
        }
        return true;
    }

    const char* reasonFor (int status)
    {
        switch (status)
        {
            case 200: return "OK";
            case 301: return "Moved Permanently";
            case 302: return "Found";
            case 303: return "See Other";
            case 307: return "Temporary Redirect";
            case 308: return "Permanent Redirect";
            case 404: return "Not Found";
            case 500: return "Internal Server Error";
            default:  return "Status";
        }
    }
}

void LoopbackHttpServer::handle (int connection)
{
    std::string received;
    char buffer[4096];
    size_t headerEnd = std::string::npos;
    // One 10 s deadline covers reading both the headers and the body.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

    while (running && headerEnd == std::string::npos && std::chrono::steady_clock::now() < deadline)
    {
        pollfd descriptor { connection, POLLIN, 0 };
        if (poll (&descriptor, 1, 50) <= 0)
            continue;
        const auto n = recv (connection, buffer, sizeof (buffer), 0);
        if (n <= 0)
            break;
        received.append (buffer, (size_t) n);
        headerEnd = received.find ("\r\n\r\n");
    }

    // A connection that never sends a full header block is closed without being recorded or
    // answered.
    if (headerEnd == std::string::npos)
    {
        close (connection);
        return;
    }

    RecordedRequest request;
    {
        // "GET /a?x=1 HTTP/1.1" gives method "GET" and path "/a?x=1".
        const auto firstLineEnd = received.find ("\r\n");
        const auto line = received.substr (0, firstLineEnd);
        const auto space1 = line.find (' ');
        const auto space2 = line.find (' ', space1 + 1);
        request.method = line.substr (0, space1);
        request.path = line.substr (space1 + 1, space2 - space1 - 1);

        size_t pos = firstLineEnd + 2;
        while (pos < headerEnd)
        {
            const auto end = received.find ("\r\n", pos);
            const auto header = received.substr (pos, end - pos);
            const auto colon = header.find (':');
            if (colon != std::string::npos)
            {
                // Header names are lowercased and values lose leading spaces; a repeated header
                // keeps its last value.
                auto name = header.substr (0, colon);
                for (auto& ch : name)
                    ch = (char) std::tolower ((unsigned char) ch);
                auto value = header.substr (colon + 1);
                value.erase (0, value.find_first_not_of (' '));
                request.headers[name] = value;
            }
            pos = end + 2;
        }
    }

    size_t contentLength = 0;
    if (auto it = request.headers.find ("content-length"); it != request.headers.end())
        contentLength = (size_t) std::stoul (it->second);

    // The body starts with whatever was read past the blank line along with the headers.
    request.body = received.substr (headerEnd + 4);
    while (running && request.body.size() < contentLength && std::chrono::steady_clock::now() < deadline)
    {
        pollfd descriptor { connection, POLLIN, 0 };
        if (poll (&descriptor, 1, 50) <= 0)
            continue;
        const auto n = recv (connection, buffer, sizeof (buffer), 0);
        if (n <= 0)
            break;
        request.body.append (buffer, (size_t) n);
    }

    ScriptedResponse response { 404, "not found" };
    {
        std::lock_guard<std::mutex> guard (lock);
        // Recorded before any delay or hold, so a test can see the request while its response is
        // still waiting.
        recorded.push_back (request);
        const auto path = request.path.substr (0, request.path.find ('?'));
        if (auto it = routes.find (path); it != routes.end())
            response = it->second;
    }

    // The delay runs in 10 ms steps and ends early if the server stops, as does the hold below.
    for (int waited = 0; waited < response.delayMs && running; waited += 10)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    while (response.heldUntil != nullptr && ! response.heldUntil->load() && running)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    std::string head = "HTTP/1.1 " + std::to_string (response.status) + " " + reasonFor (response.status) + "\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    head += "Content-Length: " + std::to_string (response.body.size()) + "\r\n";
    if (! response.location.empty())
        head += "Location: " + response.location + "\r\n";
    for (auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";

    std::string body = response.body;
    // Content-Length still states the full body. A 100-byte body cut off after 40 bytes announces
    // 100 but sends 40.
    if (response.cutOffAfterBytes >= 0 && (size_t) response.cutOffAfterBytes < body.size())
        body.resize ((size_t) response.cutOffAfterBytes);

    // A HEAD request gets only the head, with the Content-Length of the full body.
    if (sendAll (connection, head) && request.method != "HEAD")
        sendAll (connection, body);

    shutdown (connection, SHUT_RDWR);
    close (connection);
}

} // namespace veltrane::test
