// Counts heap allocations made by the current thread while a scope is open, so tests can prove
// that audio-thread code allocates nothing.
#pragma once

#include <cstddef>

namespace veltrane::test
{
    class AllocationScope
    {
    public:
        AllocationScope() noexcept;
        ~AllocationScope();

        // Allocations made on this thread since the scope opened.
        std::size_t count() const noexcept;

    private:
        std::size_t startCount;
    };
}
