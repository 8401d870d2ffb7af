// Helpers shared by the service tests: pumping the message loop while waiting, and pointing the
// service address at a loopback server for the life of a test.
#pragma once

#include "tests/support/LoopbackHttpServer.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <functional>

namespace melisorn::test
{
/** Runs the message loop until `done` or the time-out; returns `done()`. */
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return done();
}

inline void pumpFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** A loopback service that the suite's service address points at while the object lives. */
struct LocalService
{
    LocalService() { setenv ("VELTRANE_SERVICE_URL", server.baseUrl().c_str(), 1); }
    ~LocalService() { setenv ("VELTRANE_SERVICE_URL", "http://127.0.0.1:9", 1); }

    veltrane::test::LoopbackHttpServer server;
};

/** A response that never comes: the server accepts, reads the request and stays silent. */
inline veltrane::test::ScriptedResponse silent()
{
    veltrane::test::ScriptedResponse response;
    response.delayMs = 120000;
    return response;
}

inline veltrane::test::ScriptedResponse answer (int status, std::string body)
{
    veltrane::test::ScriptedResponse response;
    response.status = status;
    response.body = std::move (body);
    return response;
}

inline juce::uint32 elapsedSince (juce::uint32 startMs)
{
    return juce::Time::getMillisecondCounter() - startMs;
}

} // namespace melisorn::test
