// Every test of the link gets a link folder of its own, so that a test binary also passes when it
// runs whole: no record, lock or VELTRANE_LINK_DIR left by an earlier test reaches the next one.
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
class FreshLinkFolderPerTest : public ::testing::EmptyTestEventListener
{
    void OnTestStart (const ::testing::TestInfo& info) override
    {
        const auto folder = veltrane::test::makeScratchFolder (std::string ("link-") + info.name()) / "link";
        setenv ("VELTRANE_LINK_DIR", folder.c_str(), 1);
    }
};

[[maybe_unused]] const bool registered = []
{
    ::testing::UnitTest::GetInstance()->listeners().Append (new FreshLinkFolderPerTest);
    return true;
}();
} // namespace
