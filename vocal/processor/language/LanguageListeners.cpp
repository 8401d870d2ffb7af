// Listener ids, the callbacks behind them and the notification of a language change.
#include "vocal/processor/language/LanguageListeners.h"

#include <map>
#include <mutex>
#include <vector>

namespace
{
// Keyed by id in a std::map, so iteration runs in ascending id order. The function-local static is
// built on first use.
struct ListenerRegistry
{
    std::mutex lock;
    std::map<int, std::function<void()>> callbacks;
    int nextId = 0;

    static ListenerRegistry& instance()
    {
        static ListenerRegistry registry;
        return registry;
    }
};
} // namespace

int addLanguageListener (std::function<void()> callback)
{
    auto& registry = ListenerRegistry::instance();
    const std::lock_guard<std::mutex> guard (registry.lock);
    // Post-increment, so the first id is 0. Only resetLanguageListenersForTests() starts the count
    // again.
    const auto id = registry.nextId++;
    registry.callbacks[id] = std::move (callback);
    return id;
}

void resetLanguageListenersForTests()
{
    auto& registry = ListenerRegistry::instance();
    const std::lock_guard<std::mutex> guard (registry.lock);
    registry.callbacks.clear();
    registry.nextId = 0;
}

void removeLanguageListener (int id)
{
    auto& registry = ListenerRegistry::instance();
    const std::lock_guard<std::mutex> guard (registry.lock);
    registry.callbacks.erase (id);
}

void notifyLanguageListeners()
{
    // Callbacks are copied under the lock and called after it is released. The mutex is not
    // recursive, so a callback that adds or removes a listener would otherwise deadlock.
    std::vector<std::function<void()>> toCall;

    {
        auto& registry = ListenerRegistry::instance();
        const std::lock_guard<std::mutex> guard (registry.lock);

        for (auto& [id, callback] : registry.callbacks)
            if (callback)
                toCall.push_back (callback);
    }

    for (auto& callback : toCall)
        callback();
}
