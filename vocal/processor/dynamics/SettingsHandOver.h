// Hands a settings record from any writer thread to the audio thread whole: writers change the
// latest copy under a spin lock held only for the change, the audio thread adopts that copy at the
// start of a block when it changed and the lock is free (otherwise it keeps the previous copy).
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

template <typename Settings>
class SettingsHandOver
{
public:
    SettingsHandOver() = default;
    explicit SettingsHandOver (const Settings& initial) : latest (initial) {}

    // Runs change (Settings&) under the lock and marks the record as changed.
    template <typename Change>
    void modify (Change&& change)
    {
        const juce::SpinLock::ScopedLockType lock (spinLock);
        change (latest);
        version.fetch_add (1, std::memory_order_release);
    }

    // Marks the record as changed without changing it, so the audio thread re-derives its state.
    void touch()
    {
        const juce::SpinLock::ScopedLockType lock (spinLock);
        version.fetch_add (1, std::memory_order_release);
    }

    Settings read() const
    {
        const juce::SpinLock::ScopedLockType lock (spinLock);
        return latest;
    }

    // Audio thread: copies the latest record into target when it changed since seenVersion.
    // Never waits; returns true when target was replaced.
    bool adoptInto (Settings& target, std::uint32_t& seenVersion) noexcept
    {
        // Unchanged (or being changed right now, which the lock would refuse too): no lock taken.
        if (version.load (std::memory_order_acquire) == seenVersion)
            return false;

        const juce::SpinLock::ScopedTryLockType lock (spinLock);

        if (! lock.isLocked())
            return false;

        const auto current = version.load (std::memory_order_acquire);

        if (current == seenVersion)
            return false;

        target = latest;
        seenVersion = current;
        return true;
    }

    // Blocking adoption for prepare (the audio thread is not running then).
    void adoptNow (Settings& target, std::uint32_t& seenVersion)
    {
        const juce::SpinLock::ScopedLockType lock (spinLock);
        target = latest;
        seenVersion = version.load (std::memory_order_acquire);
    }

    // Audio thread: runs access (Settings& latest) when the lock is free, without marking a change.
    template <typename Access>
    bool tryAccess (Access&& access) noexcept
    {
        const juce::SpinLock::ScopedTryLockType lock (spinLock);

        if (! lock.isLocked())
            return false;

        access (latest);
        return true;
    }

    // Writers that must do more than one step together hold this lock around them.
    juce::SpinLock& getLock() noexcept { return spinLock; }

private:
    mutable juce::SpinLock spinLock;
    Settings latest {};
    std::atomic<std::uint32_t> version { 1 };
};
