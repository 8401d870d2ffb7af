// A test program whose one test never ends, on two threads: what the watchdog must report.
#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

extern "C" __attribute__ ((noinline, visibility ("default"))) void hang_subject_waits_for_good()
{
    for (;;)
        ::pause(); // a signal handler may run; the wait goes on
}

TEST (HangSubject, BlocksForGood)
{
    std::thread second ([] { hang_subject_waits_for_good(); });
    hang_subject_waits_for_good();
    second.join();
}
