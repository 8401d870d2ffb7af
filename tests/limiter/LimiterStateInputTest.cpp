// Quorvane's saved state from outside: hostile XML is refused whole (the host's stack never sees
// it), random damage never crashes, and what is read stays finite. Also run under ASan/UBSan.
#include "limiter/PellarinLimiterProcessor.h"
#include "tests/support/StateInputChecks.h"

#include <gtest/gtest.h>

using namespace veltrane::test;

TEST (QuorvaneStateInput, HostileXmlIsRefusedWhole)
{
    PellarinLimiterProcessor processor;
    expectHostileXmlRefusedWhole (processor, PellarinLimiterProcessor::stateType);
}

TEST (QuorvaneStateInput, DamagedStatesNeverCrashAndStayFinite)
{
    PellarinLimiterProcessor processor;
    expectDamagedStatesStayFinite (processor, 3000, 36);
}

TEST (QuorvaneStateInput, ValuesThatAreNoNumbersOrOutOfRangeAreRefusedOneByOne)
{
    PellarinLimiterProcessor processor;
    expectStoredValuesRefusedOneByOne (processor, processor.getParameters(), "ceiling");
}
