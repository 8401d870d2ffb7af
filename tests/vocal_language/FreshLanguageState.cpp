// Every test of the language binary starts as in a new process: the table not yet initialised
// (so a test can prepare the settings file before the first use) and no listener registered.
#include "tests/support/TestEnvironment.h"
#include "vocal/processor/language/LanguageListeners.h"
#include "vocal/processor/language/LanguageTable.h"

static veltrane::test::BeforeEachTest freshLanguageState { []
{
    resetLanguageTableForTests();
    resetLanguageListenersForTests();
} };
