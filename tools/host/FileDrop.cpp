/*
 * Acts as the source side of an XDND drag on a display connection of its own. It finds the deepest
 * drop-aware window under the point and makes a hidden 1x1 window own XdndSelection. It then sends
 * Enter and Position, and waits for XdndStatus while serving the receiver's selection requests
 * with a text/uri-list. Only if the drop is accepted does it send Drop and wait for XdndFinished;
 * otherwise it sends Leave. The caller's `pump` must run the receiver's event loop between these
 * steps, since the receiver answers only from there.
 */
#include "FileDrop.h"

#include "StrictXHandlers.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>

namespace veltrane::host
{
namespace
{
// A deleter, so that every return path closes the connection.
struct DisplayCloser
{
    void operator() (Display* display) const { XCloseDisplay (display); }
};

// Reads the first item of XdndAware. It gives 0 when the window lacks the property or it has the
// wrong type or size. Xlib hands 32-bit items back as longs, hence the unsigned long read.
unsigned long xdndVersionOf (Display* display, Window window, Atom xdndAware)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    unsigned long version = 0;
    if (XGetWindowProperty (display, window, xdndAware, 0, 1, False, XA_ATOM, &type, &format, &count, &left, &data) == Success
        && type == XA_ATOM && format == 32 && count == 1)
        version = *reinterpret_cast<unsigned long*> (data);
    if (data != nullptr)
        XFree (data);
    return version;
}

/** The deepest mapped window at `rootPoint` below `top` (or `top`) that takes drops. */
Window dropTargetAt (Display* display, Window top, juce::Point<int> rootPoint, Atom xdndAware)
{
    // `top` is a target only if it is itself drop-aware.
    Window target = xdndVersionOf (display, top, xdndAware) != 0 ? top : None;
    for (Window current = top;;)
    {
        Window root = None, parent = None, child = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, current, &root, &parent, &children, &count) == 0)
            return target;

        Window next = None;
        for (unsigned int i = count; i-- > 0 && next == None;) // topmost first
        {
            XWindowAttributes attributes {};
            int x = 0, y = 0;
            // Child positions are translated to root coordinates so that they compare with
            // `rootPoint`. Unmapped children are skipped.
            if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
                && XTranslateCoordinates (display, children[i], root, 0, 0, &x, &y, &child) != 0
                && juce::Rectangle<int> (x, y, attributes.width, attributes.height).contains (rootPoint))
                next = children[i];
        }
        if (children != nullptr)
            XFree (children);

        if (next == None)
            return target;
        // The descent goes on through windows that are not drop-aware, so the deepest aware window
        // on the path stays the target.
        if (xdndVersionOf (display, next, xdndAware) != 0)
            target = next;
        current = next;
    }
}

juce::String uriListOf (const juce::StringArray& files)
{
    juce::String list;
    for (const auto& file : files)
        list << "file://" << juce::URL::addEscapeChars (file, false) << "\r\n";
    return list;
}
} // namespace

bool dropFilesOnWindow (unsigned long window, juce::Point<int> pointInWindow, const juce::StringArray& files,
                        const std::function<void (int)>& pump, juce::String& error)
{
    std::unique_ptr<Display, DisplayCloser> connection (openOwnDisplay());
    auto* display = connection.get();
    if (display == nullptr)
    {
        error = "no X display";
        return false;
    }

    const auto atom = [display] (const char* name) { return XInternAtom (display, name, False); };
    const Atom xdndAware = atom ("XdndAware"), xdndEnter = atom ("XdndEnter"), xdndPosition = atom ("XdndPosition"),
               xdndStatus = atom ("XdndStatus"), xdndDrop = atom ("XdndDrop"), xdndFinished = atom ("XdndFinished"),
               xdndLeave = atom ("XdndLeave"), xdndSelection = atom ("XdndSelection"), copyAction = atom ("XdndActionCopy"),
               uriList = atom ("text/uri-list");

    const auto root = DefaultRootWindow (display);
    int rootX = 0, rootY = 0;
    Window child = None;
    // Gives 0 when the window is not on the same screen as the root.
    if (XTranslateCoordinates (display, (Window) window, root, pointInWindow.x, pointInWindow.y, &rootX, &rootY, &child) == 0)
    {
        error = "the window is not on the display";
        return false;
    }
    const auto target = dropTargetAt (display, (Window) window, { rootX, rootY }, xdndAware);
    if (target == None)
    {
        error = "no window there takes drops";
        return false;
    }
    // The Enter message never announces a version above 5.
    const auto version = juce::jmin (5ul, xdndVersionOf (display, target, xdndAware));

    // The source window owns the selection, so the receiver's conversion requests arrive on this
    // connection and are answered by serve().
    const auto source = XCreateSimpleWindow (display, root, -10, -10, 1, 1, 0, 0, 0);
    XSelectInput (display, source, PropertyChangeMask);
    XSetSelectionOwner (display, xdndSelection, source, CurrentTime);

    // Every XDND message carries the source window in l[0]. It is flushed at once because the
    // receiver reads from another connection.
    const auto send = [&] (Atom type, long l1, long l2, long l3, long l4)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        event.xclient.window = target;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) source;
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent (display, target, False, NoEventMask, &event);
        XFlush (display);
    };

    const auto list = uriListOf (files);
    bool accepted = false, finished = false;
    const auto serve = [&]
    {
        while (XPending (display) > 0)
        {
            XEvent event {};
            XNextEvent (display, &event);
            if (event.type == SelectionRequest)
            {
                const auto& request = event.xselectionrequest;
                XEvent reply {};
                reply.xselection.type = SelectionNotify;
                reply.xselection.display = display;
                reply.xselection.requestor = request.requestor;
                reply.xselection.selection = request.selection;
                reply.xselection.target = request.target;
                reply.xselection.time = request.time;
                reply.xselection.property = None;
                // A request for another selection, or one with no property, is answered with
                // property None, which refuses it.
                if (request.selection == xdndSelection && request.property != None)
                {
                    XChangeProperty (display, request.requestor, request.property, request.target, 8, PropModeReplace,
                                     reinterpret_cast<const unsigned char*> (list.toRawUTF8()), (int) list.getNumBytesAsUTF8());
                    reply.xselection.property = request.property;
                }
                XSendEvent (display, request.requestor, False, NoEventMask, &reply);
                XFlush (display);
            }
            else if (event.type == ClientMessage && event.xclient.message_type == xdndStatus)
            {
                // Bit 0 of l[1] says the target accepts the drop. A later status overrides an
                // earlier one.
                accepted = (event.xclient.data.l[1] & 1) != 0;
            }
            else if (event.type == ClientMessage && event.xclient.message_type == xdndFinished)
            {
                finished = true;
            }
        }
    };

    // The flag is taken by reference so the loop sees what serve() sets. The wait lasts up to 20
    // s, alternating serve() with 5 ms of pump. A last serve() catches an answer that arrived
    // during the final pump.
    const auto waitFor = [&] (const bool& condition)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 20000.0;
        while (! condition && juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            serve();
            pump (5);
        }
        serve();
        return condition;
    };

    // The version goes in the top byte of l[1]: version 5 gives 0x05000000. The first offered type
    // goes in l[2].
    send (xdndEnter, (long) (version << 24), (long) uriList, None, None);
    // x goes in the high 16 bits and y in the low 16: root (300, 200) packs to 19,661,000.
    send (xdndPosition, 0, (rootX << 16) | (rootY & 0xffff), CurrentTime, (long) copyAction);
    if (! waitFor (accepted))
    {
        // Leave tells the receiver to drop its drag state after it did not accept.
        send (xdndLeave, 0, 0, 0, 0);
        error = "the window did not take the drop";
    }
    else
    {
        send (xdndDrop, 0, CurrentTime, 0, 0);
        if (! waitFor (finished))
            error = "the window did not finish the drop";
    }

    // Destroying the window also gives up the selection. XSync makes sure this reaches the server
    // before the connection closes.
    XDestroyWindow (display, source);
    XSync (display, False);
    return accepted && finished;
}

} // namespace veltrane::host
