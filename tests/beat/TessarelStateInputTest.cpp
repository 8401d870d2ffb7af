// Tessarel's saved state from outside: hostile XML is refused whole (the host's stack never sees
// it), random damage never crashes, and what is read stays finite. Also run under ASan/UBSan.
#include "beat/TessarelProcessor.h"
#include "tests/support/StateInputChecks.h"

#include <gtest/gtest.h>

using namespace veltrane::test;

TEST (TessarelStateInput, HostileXmlIsRefusedWhole)
{
    TessarelProcessor processor;
    expectHostileXmlRefusedWhole (processor, processor.parameters.state.getType().toString().toStdString());
}

TEST (TessarelStateInput, DamagedStatesNeverCrashAndStayFinite)
{
    TessarelProcessor processor;
    expectDamagedStatesStayFinite (processor, 3000, 36);
}

TEST (TessarelStateInput, ValuesThatAreNoNumbersOrOutOfRangeAreRefusedOneByOne)
{
    TessarelProcessor processor;
    expectStoredValuesRefusedOneByOne (processor, processor.parameters, "duckAmount");
}
