// Counts heap allocations made by the current thread while a scope is watching, so tests can
// prove that audio-thread code allocates nothing.
#pragma once

#include <cstddef>

namespace dynamicstest
{
    class AllocationCounter
    {
    public:
        AllocationCounter();
        ~AllocationCounter();

        std::size_t count() const;

    private:
        std::size_t startCount;
    };
}
