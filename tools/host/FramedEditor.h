// A bundle's editor view shown the way a non-JUCE host shows it: the plug-in's classes are made
// straight from the bundle's factory, its view is attached to a socket window inside a window of
// ours (HostSocket: keys the view does not use come back to it, as a GTK host's socket sends them),
// and our host frame (the view's IPlugFrame, with the Linux run loop on the message thread)
// answers the view's resize requests as the caller chooses: at once, not at all, part way, later,
// or as a GTK socket does (Ardour's plug-in window). Tests use it to see how an editor copes with
// each kind of host. Message thread only.
#pragma once

#include "HostSocket.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace veltrane::host
{
class FramedEditor
{
public:
    /** How the host frame answers IPlugFrame::resizeView. */
    enum class Answer
    {
        accept,   // resizes the window at once and calls the view's onSize with the size asked for
        refuse,   // answers kResultFalse; the window keeps its size
        later,    // answers kResultTrue, but resizes only when answerLater() is called
        partWay,  // resizes at once, never below a minimum size (a window that holds a toolbar),
                  // and calls onSize with the size it gave
        gtkSocket // as Ardour 7's plug-in window: the window's smallest size is the view's size
                  // when it was attached, lowered (on the next turn of the loop, as GTK's resize
                  // runs later) only to the size of a resizeView made while the view says it cannot
                  // be resized, and never below a toolbar's width. While the view can be resized
                  // a request resizes the window within those limits; onSize comes at once with the
                  // size asked for and, on the next turn, with the window's size when that differs.
                  // A view that cannot be resized when it is attached gets a window of exactly the
                  // size it requests (GTK's fixed-size window), growing and shrinking with it.
                  // The window is realised with the toolbar alone (the socket 1 pixel high) and
                  // takes its size once the window manager answers, after the view's first request
                  // since it was attached (at most 2 s); the socket resizes the view's window to
                  // its own size whenever that changes and once when the view's window appears.
    };

    /** The host as the plug-in meets it: its name and how it answers from the first view on. */
    struct Host
    {
        juce::String name { "veltrane framed host" };
        Answer answer = Answer::accept;
        juce::Point<int> minimumSize;   // as for setAnswer
    };

    /** What the host does while open() sets the editor up, with the editor being opened (set
        the layout, say): once its instance is made and before its view is, and once the view is
        made and before it is attached. */
    struct OpeningSteps
    {
        std::function<void (FramedEditor&)> beforeView, beforeAttaching;
    };

    /** Opens the bundle's editor in a window at `topLeft`, at the size the view asks for.
        Nothing, with `error` set, when that fails. A `stateBeforeAttaching` that is not empty is
        set into the instance after its view is made and before the view is attached, as a host
        that makes the view with the instance and loads a project's state later does. */
    static std::unique_ptr<FramedEditor> open (const juce::File& bundle, juce::Point<int> topLeft, juce::String& error,
                                               const Host& host, const juce::MemoryBlock& stateBeforeAttaching = {},
                                               const OpeningSteps& steps = {});
    static std::unique_ptr<FramedEditor> open (const juce::File& bundle, juce::Point<int> topLeft, juce::String& error);
    ~FramedEditor();

    /** The instance's state (the component's), as a host saves it into a project. */
    juce::MemoryBlock getState() const;

    /** Sets the main input and output to mono (1) or stereo (2) as a host does: the instance
        deactivated, the arrangement proposed, and with `activate` set up for processing (48 kHz,
        512 samples) and activated again. False when the plug-in refuses a step. */
    bool setLayout (int numChannels, bool activate);

    /** How requests are answered from now on. A gtkSocket host answers so from the next view
        attached (see reopenView) with this toolbar width; the other answers take `minimumSize`
        for partWay. */
    void setAnswer (Answer answer, juce::Point<int> minimumSize = {});

    /** Closes the view and attaches a new one from the same controller in a new window of the
        view's size: what a host does coming back from its own generic controls. */
    bool reopenView (juce::String& error);

    /** The user drags the window's corner to `size` (the window keeps its smallest size). */
    void dragWindowTo (juce::Point<int> size);

    /** The smallest size the window takes (a gtkSocket host's; zero for the others). */
    juce::Point<int> getWindowMinimum() const;

    /** A click of the left button at `point` of the view, as the display server delivers it. */
    void click (juce::Point<int> point);

    /** The size of the host's window, as the frame has set it. */
    juce::Point<int> getWindowSize() const;
    /** The size the view reports (IPlugView::getSize). */
    juce::Point<int> getViewSize() const;
    /** The size of the view's own X window, as the display server has it. */
    juce::Point<int> getViewWindowSize() const;
    /** Every resizeView the view has made, in order. */
    const std::vector<juce::Point<int>>& getRequests() const noexcept;

    /** The host's late answer: resizes the window and calls the view's onSize with `size`. */
    void answerLater (juce::Point<int> size);

    /** Hides (unmaps) or shows the host's window while the view stays attached: what a host that
        only hides a closed plug-in window does. The display server has done it when this returns. */
    void setWindowShown (bool shown);

    /** Drops files at a point of the editor as a file manager does (through the display server);
        false with `error` set when the editor did not take them. */
    bool dropFiles (const juce::StringArray& files, juce::Point<int> pointInEditor, juce::String& error);

    /** The window's pixels once its paint has settled; invalid with `error` set on failure. */
    juce::Image capture (juce::String& error);

    /** The host's socket (an X window id), which holds the view's window. */
    unsigned long getWindowHandle() const;
    /** The key presses the view passed to the host's window, in order. */
    const std::vector<HostKey>& getKeysReceived() const noexcept;
    /** Every key event (presses and releases) the view passed to the host's window. */
    int getKeyEventsReceived() const noexcept;
    /** Every key event the host's socket passed to the view: those the host did not use and its
        own (passKeyToView); at most HostSocket::maxKeyEventsPassedToView. */
    int getKeyEventsPassedToView() const noexcept;
    /** A key the host's own window got (press and release), passed to the view as a socket with
        the keyboard focus passes the keys its window does not use. */
    void passKeyToView (unsigned long keySym, juce::ModifierKeys modifiers = {});

    /** Runs the message loop (where the plug-in's events arrive through our run loop). */
    static void runLoop (int milliseconds);
    /** Runs the message loop until `condition` holds (true) or `seconds` have passed (false). */
    static bool runLoopUntil (const std::function<bool()>& condition, double seconds);

private:
    FramedEditor();
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (FramedEditor)
};

} // namespace veltrane::host
