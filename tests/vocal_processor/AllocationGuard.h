// Counts heap allocations made by the current thread while a guard is alive, so a test can prove
// that audio-thread code allocates nothing:
//
//     veltrane::test::AllocationGuard guard;
//     processor.processBlock (buffer, midi);
//     EXPECT_EQ (guard.allocations(), 0);
//
// It replaces malloc, calloc, realloc and aligned allocation for the test executable (operator
// new goes through malloc). Only the guarded thread is counted, so other threads of the process
// (timers, link polling) do not disturb the check. The definitions are weak, so any number of
// test files may include this header.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <mm_malloc.h>

extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
}

namespace veltrane::test
{
struct AllocationCounter
{
    int depth = 0;
    long count = 0;
};

inline AllocationCounter& allocationCounter() noexcept
{
    static thread_local AllocationCounter counter;
    return counter;
}

inline void noteAllocation() noexcept
{
    auto& counter = allocationCounter();
    if (counter.depth > 0)
        ++counter.count;
}

/** Counts this thread's allocations from construction until destruction. Nestable. */
class AllocationGuard
{
public:
    AllocationGuard() noexcept : start (allocationCounter().count) { ++allocationCounter().depth; }
    ~AllocationGuard() { --allocationCounter().depth; }

    long allocations() const noexcept { return allocationCounter().count - start; }

    AllocationGuard (const AllocationGuard&) = delete;
    AllocationGuard& operator= (const AllocationGuard&) = delete;

private:
    long start = 0;
};
} // namespace veltrane::test

extern "C"
{
__attribute__ ((weak)) void* malloc (std::size_t size) noexcept
{
    veltrane::test::noteAllocation();
    return __libc_malloc (size);
}

__attribute__ ((weak)) void* calloc (std::size_t count, std::size_t size) noexcept
{
    veltrane::test::noteAllocation();
    return __libc_calloc (count, size);
}

__attribute__ ((weak)) void* realloc (void* pointer, std::size_t size) noexcept
{
    veltrane::test::noteAllocation();
    return __libc_realloc (pointer, size);
}

__attribute__ ((weak)) int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
{
    veltrane::test::noteAllocation();
    *result = __libc_memalign (alignment, size);
    return *result != nullptr ? 0 : 12; // ENOMEM
}

__attribute__ ((weak)) void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    veltrane::test::noteAllocation();
    return __libc_memalign (alignment, size);
}
}
