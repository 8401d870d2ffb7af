// The count of requests sent on JUCE's own connection to the X server (see EditorActivity.h).
// Kept apart: X11's macros clash with the names of the other test helpers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace veltrane::test
{
unsigned long xRequestsSent()
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return 0;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    return XNextRequest (display);
}
} // namespace veltrane::test
