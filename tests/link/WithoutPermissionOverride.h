// Makes permissions hold for this thread even when the tests run as root, as CI runs them.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace veltrane::test
{
// Root passes every permission check, so a read-only folder would not stop its writes. Taking the
// power to override permissions out of this thread's effective set (threads it starts inherit
// it) makes the folder read-only for the client as for any user; the power comes back at the end.
class WithoutPermissionOverride
{
public:
    WithoutPermissionOverride()
    {
        if (syscall (SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = { saved[0], saved[1] };
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        dropped = syscall (SYS_capset, &header, reduced) == 0;
    }

    ~WithoutPermissionOverride()
    {
        if (dropped)
            syscall (SYS_capset, &header, saved);
    }

    WithoutPermissionOverride (const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator= (const WithoutPermissionOverride&) = delete;

private:
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct saved[2] {};
    bool dropped = false;
};
} // namespace veltrane::test
