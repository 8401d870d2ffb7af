// Replaces the global allocation functions of the test binary to count allocations per thread.
#include "tests/vocal_dynamics/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
    // Nesting depth of the live AllocationCounter objects on this thread. Allocations are counted
    // only while it is above zero, so counters can nest and other threads never add to the count.
    thread_local int watchDepth = 0;
    // Running per-thread total that is never reset: each counter keeps its own starting value and
    // reports the difference.
    thread_local std::size_t allocations = 0;

    void* allocate (std::size_t size)
    {
        if (watchDepth > 0)
            ++allocations;

        // A size of 0 is raised to 1 byte, because malloc(0) may return null and operator new must
        // return a usable pointer.
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }
}

void* operator new (std::size_t size)                          { return allocate (size); }
void* operator new[] (std::size_t size)                        { return allocate (size); }
// The nothrow forms share the counting path and turn bad_alloc into nullptr, as nothrow new
// requires.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
// Every replaced new gets its memory from malloc, so each delete form releases it with free.
void operator delete (void* p) noexcept                        { std::free (p); }
void operator delete[] (void* p) noexcept                      { std::free (p); }
void operator delete (void* p, std::size_t) noexcept           { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept         { std::free (p); }

namespace dynamicstest
{
    // The snapshot is taken before the depth rises, so allocations made in the constructor itself
    // never reach count().
    AllocationCounter::AllocationCounter() : startCount (allocations)  { ++watchDepth; }
    AllocationCounter::~AllocationCounter()                             { --watchDepth; }
    std::size_t AllocationCounter::count() const                        { return allocations - startCount; }
}
