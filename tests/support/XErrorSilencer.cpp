// JUCE installs its X error handlers only in stand-alone applications; in a test process (as in
// a host) an X error, such as a missing window-manager atom on a bare virtual display, would end
// the process through libX11's default handler. GUI tests ignore them, as JUCE does in its apps.
#include <X11/Xlib.h>

namespace veltrane::test::gui
{
namespace
{
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void ignoreXErrors()
{
    XSetErrorHandler (ignoreXError);
}
} // namespace veltrane::test::gui
