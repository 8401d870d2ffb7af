// Kept apart: X11's macros clash with the names of the host's other files.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "HostDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace veltrane::host
{
void syncHostDisplay()
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    juce::X11Symbols::getInstance()->xSync (display, False);
}
} // namespace veltrane::host
