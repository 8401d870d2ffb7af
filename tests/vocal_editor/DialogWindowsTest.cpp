// The editor's own windows on the X display: the preset windows take the keyboard in their name
// field (typing replaces the name, Return saves), the Save Preset window draws its icon clear of
// the title; the drop zone's "Select Audio File" window is a decorated dialog of the editor's
// top-level window, also when the editor sits inside a host's window, and never opens twice.
#include "tests/support/GuiTestSupport.h"
#include "tests/vocal_editor/EditorTestHelpers.h"
#include "tests/vocal_recording/ProcessorTestSupport.h"

#include "vocal/editor/AudioFileWindow.h"
#include "vocal/editor/ControlPanelComponent.h"
#include "vocal/editor/DropZoneComponent.h"
#include "vocal/panels/BeatGatePresets.h"
#include "vocal/panels/GrossBeatPanelComponent.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef KeyPress // Xlib's event type, not JUCE's class

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace gui = veltrane::test::gui;
using melisorn::test::LoggedProcessor;
using veltrane::test::OpenEditor;

namespace
{
/** Our own connection to the display, to read what the window manager would read. */
class XReader
{
public:
    /** Defines the atoms a window manager defines, before the test opens any window: JUCE uses
        them only where they exist (a bare virtual display has none, and setting a property with
        a missing atom is an X error), and sets the title-bar hints only then. */
    XReader() : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;
        for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
                            "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                            "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_TOOLTIP",
                            "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_DIALOG", "_MOTIF_WM_HINTS" })
            XInternAtom (display, name, False);
        XSync (display, False);
    }
    ~XReader()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    std::vector<unsigned long> property (unsigned long window, const char* name) const
    {
        std::vector<unsigned long> values;
        const auto atom = XInternAtom (display, name, True);
        if (atom == None)
            return values;
        XSync (display, False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty (display, (Window) window, atom, 0, 64, False, AnyPropertyType, &type, &format, &count, &remaining, &data)
                == Success
            && data != nullptr && format == 32)
        {
            const auto* longs = reinterpret_cast<const unsigned long*> (data);
            values.assign (longs, longs + count);
        }
        if (data != nullptr)
            XFree (data);
        return values;
    }

    unsigned long atom (const char* name) const { return XInternAtom (display, name, False); }

    /** The root's children from bottom to top. */
    std::vector<unsigned long> stacking() const
    {
        XSync (display, False);
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        std::vector<unsigned long> order;
        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0 && children != nullptr)
        {
            order.assign (children, children + count);
            XFree (children);
        }
        return order;
    }

    unsigned long topOf (unsigned long window) const
    {
        auto w = (Window) window;
        for (;;)
        {
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (XQueryTree (display, w, &root, &parent, &children, &count) == 0)
                return 0;
            if (children != nullptr)
                XFree (children);
            if (parent == root)
                return w;
            w = parent;
        }
    }

    /** A plain window standing for a host's main window, mapped at the given place. */
    unsigned long createHostWindow (int x, int y)
    {
        const auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), x, y, 1400, 900, 0, 0, 0x202020);
        XMapWindow (display, window);
        XSync (display, False);
        return window;
    }

    void raise (unsigned long window)
    {
        XRaiseWindow (display, (Window) window);
        XSync (display, False);
    }

    void destroy (unsigned long window)
    {
        XDestroyWindow (display, (Window) window);
        XSync (display, False);
    }

    Display* const display;
};

unsigned long windowOf (const juce::Component& c)
{
    auto* peer = c.getPeer();
    return peer != nullptr ? (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
}

juce::MouseEvent releaseIn (juce::Component& c)
{
    const auto p = c.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, juce::MouseInputSource::defaultPressure,
                             0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, 1, false);
}

int fileWindowsOnDesktop()
{
    int count = 0;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (dynamic_cast<AudioFileWindow*> (juce::Desktop::getInstance().getComponent (i)) != nullptr)
            ++count;
    return count;
}

void typeText (juce::Component& window, const juce::String& text)
{
    for (auto c : text)
        window.getPeer()->handleKeyPress (juce::KeyPress ((int) c, {}, c));
}
} // namespace

//==============================================================================
TEST (SavePresetWindows, OpenWithTheNameFocusedAndSelectedTypingReplacesItAndReturnSaves)
{
    // The user presets' window and the beat gate's: each opened the way its button opens it.
    struct Case
    {
        const char* what;
        std::function<std::unique_ptr<juce::Component> (OrbelinProcessor&)> makePanel;
        std::function<void (juce::Component&)> open;
        std::function<juce::AlertWindow* (juce::Component&)> dialogOf;
        const char* field;
        const char* proposed;
        std::function<juce::StringArray (juce::Component&)> saved;
    };
    const Case cases[] = {
        { "user preset",
          [] (OrbelinProcessor& p) { return std::make_unique<ControlPanelComponent> (p); },
          [] (juce::Component& c) { static_cast<ControlPanelComponent&> (c).showSavePresetDialog(); },
          [] (juce::Component& c) { return static_cast<ControlPanelComponent&> (c).getSaveDialog(); },
          "presetName", "My Vocal",
          [] (juce::Component& c) { return static_cast<ControlPanelComponent&> (c).presetNames; } },
        { "beat gate preset",
          [] (OrbelinProcessor& p) { return std::make_unique<GrossBeatPanelComponent> (p); },
          [] (juce::Component& c) { static_cast<GrossBeatPanelComponent&> (c).showSaveDialog(); },
          [] (juce::Component& c) { return static_cast<GrossBeatPanelComponent&> (c).getSaveDialog(); },
          "name", GrossBeatPanelComponent::proposedPresetName,
          [] (juce::Component&) { return listBeatGatePresets(); } },
    };
    XReader x;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LoggedProcessor logged;
        auto panel = c.makePanel (*logged.processor);
        panel->setSize (700, 120);
        gui::ShownWindow shown (*panel);

        c.open (*panel);
        auto* dialog = c.dialogOf (*panel);
        ASSERT_NE (dialog, nullptr);
        auto* field = dialog->getTextEditor (c.field);
        ASSERT_NE (field, nullptr);

        // Nobody clicks into the field: the window gives it the focus by itself, name selected.
        ASSERT_TRUE (gui::pumpUntil ([field] { return field->hasKeyboardFocus (false); }));
        EXPECT_EQ (field->getText(), c.proposed);
        EXPECT_EQ (field->getHighlightedRegion(), juce::Range<int> (0, juce::String (c.proposed).length()));

        // A dialog of the editor's window.
        EXPECT_EQ (x.property (windowOf (*dialog), "WM_TRANSIENT_FOR"), std::vector<unsigned long> { windowOf (*panel) });

        // Keys go where the focus is, as the window's peer delivers them to a user. The window's
        // own start-up messages (the field's text value among them) are handled long before a
        // user types.
        gui::pump (100);
        ASSERT_TRUE (gui::pumpUntil ([field] { return field->hasKeyboardFocus (false); }));
        typeText (*dialog, "Verse");
        EXPECT_EQ (field->getText(), "Verse");
        EXPECT_FALSE (c.saved (*panel).contains ("Verse"));
        dialog->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (gui::pumpUntil ([&] { return c.dialogOf (*panel) == nullptr; }));
        EXPECT_EQ (c.saved (*panel).joinIntoString ("|"), "Verse");
    }
}

// Inside a host's window an editor leaves the keyboard to the host unless something of it wants
// the keys: the preset window's name field, opened by the SAVE button, has the display's focus.
TEST (SavePresetWindows, TakeTheKeyboardFromAnEditorInsideAHost)
{
    XReader x;
    LoggedProcessor logged;
    OpenEditor editor (*logged.processor);
    const auto hostWindow = x.createHostWindow (100, 50);
    editor->addToDesktop (0, (void*) (juce::pointer_sized_uint) hostWindow);
    editor->setVisible (true);
    ASSERT_TRUE (gui::pumpUntil ([&] { return editor->isShowing(); }));
    XSetInputFocus (x.display, (Window) hostWindow, RevertToParent, CurrentTime);
    XSync (x.display, False);

    auto& panel = editor->getContent().controlPanel;
    panel.saveButton.triggerClick();
    ASSERT_TRUE (gui::pumpUntil ([&] { return panel.getSaveDialog() != nullptr; }));
    auto* dialog = panel.getSaveDialog();
    auto* field = dialog->getTextEditor ("presetName");
    ASSERT_NE (field, nullptr);

    const auto focusWindow = [&x]
    {
        Window focused = 0;
        int revert = 0;
        XGetInputFocus (x.display, &focused, &revert);
        return (unsigned long) focused;
    };
    EXPECT_TRUE (gui::pumpUntil ([&] { return field->hasKeyboardFocus (false) && focusWindow() == windowOf (*dialog); }))
        << "the display's focus is on " << focusWindow() << ", the preset window is " << windowOf (*dialog);

    dialog->exitModalState (0);
    ASSERT_TRUE (gui::pumpUntil ([&] { return panel.getSaveDialog() == nullptr; }));
    editor->removeFromDesktop();
    x.destroy (hostWindow);
}

TEST (SavePresetWindow, TheQuestionIconStaysLeftOfTheTitle)
{
    XReader x;
    LoggedProcessor logged;
    ControlPanelComponent panel (*logged.processor);
    panel.showSavePresetDialog();
    auto* dialog = panel.getSaveDialog();
    ASSERT_NE (dialog, nullptr);
    auto* look = dynamic_cast<SavePresetLook*> (&dialog->getLookAndFeel());
    ASSERT_NE (look, nullptr);

    gui::snapshot (*dialog);
    const auto window = dialog->getLocalBounds().toFloat();
    EXPECT_FALSE (look->paintedIcon.isEmpty());
    EXPECT_FALSE (look->paintedTitle.isEmpty());
    EXPECT_FALSE (look->paintedIcon.intersects (look->paintedTitle))
        << look->paintedIcon.toString() << " / " << look->paintedTitle.toString();
    EXPECT_TRUE (window.contains (look->paintedIcon));
    EXPECT_LE (look->paintedIcon.getRight(), (float) SavePresetLook::iconColumn);
    EXPECT_GE (look->paintedTitle.getX(), (float) SavePresetLook::iconColumn);
    // The buttons and the field lie below the icon.
    for (auto* child : dialog->getChildren())
    {
        if (child->isVisible() && (dynamic_cast<juce::Button*> (child) != nullptr || dynamic_cast<juce::TextEditor*> (child) != nullptr))
            EXPECT_FALSE (look->paintedIcon.intersects (child->getBounds().toFloat())) << child->getName();
    }

    dialog->exitModalState (0);
    ASSERT_TRUE (gui::pumpUntil ([&panel] { return panel.getSaveDialog() == nullptr; }));
}

//==============================================================================
TEST (AudioFileWindow, IsADecoratedDialogOfTheEditorsTopLevelWindowAlsoInsideAHost)
{
    XReader x;
    for (const bool embedded : { false, true })
    {
        SCOPED_TRACE (embedded ? "inside a host's window" : "in its own window");
        LoggedProcessor logged;
        OpenEditor editor (*logged.processor);
        auto& dropZone = editor->getContent().dropZone;

        unsigned long hostWindow = 0;
        std::unique_ptr<gui::ShownWindow> shown;
        if (embedded)
        {
            // As a VST3 host on Linux does: the editor's window lives inside the host's.
            hostWindow = x.createHostWindow (100, 50);
            editor->addToDesktop (0, (void*) (juce::pointer_sized_uint) hostWindow);
            editor->setVisible (true);
            ASSERT_TRUE (gui::pumpUntil ([&] { return editor->isShowing(); }));
        }
        else
        {
            shown = std::make_unique<gui::ShownWindow> (*editor, juce::Point<int> { 100, 50 });
        }
        const auto expectedOwner = embedded ? hostWindow : windowOf (*editor);
        ASSERT_NE (expectedOwner, 0u);
        EXPECT_EQ (x.topOf (windowOf (*editor)), expectedOwner);

        int answers = 0;
        dropZone.onFileSelected = [&answers] (const juce::String&) { ++answers; };
        dropZone.mouseUp (releaseIn (dropZone));
        auto* window = dropZone.getFileWindow();
        ASSERT_NE (window, nullptr);
        ASSERT_TRUE (gui::pumpUntil ([window] { return window->isShowing(); }));
        const auto fileWindow = windowOf (*window);
        EXPECT_EQ (window->getName(), "Select Audio File");

        EXPECT_EQ (x.property (fileWindow, "WM_TRANSIENT_FOR"), std::vector<unsigned long> { expectedOwner });
        EXPECT_EQ (x.property (fileWindow, "_NET_WM_WINDOW_TYPE"), std::vector<unsigned long> { x.atom ("_NET_WM_WINDOW_TYPE_DIALOG") });
        // Decorations: the Motif hints ask for a border and a title (the framework's own windows
        // without a title bar ask for none).
        const auto hints = x.property (fileWindow, "_MOTIF_WM_HINTS");
        ASSERT_GE (hints.size(), 3u);
        EXPECT_NE (hints[0] & 2u, 0u);              // the decorations field is set
        EXPECT_EQ (hints[2] & (2u | 8u), 2u | 8u); // border and title
        XWindowAttributes attributes {};
        XGetWindowAttributes (x.display, (Window) fileWindow, &attributes);
        EXPECT_FALSE (attributes.override_redirect); // a window the window manager manages

        window->closeButtonPressed();
        EXPECT_TRUE (gui::pumpUntil ([&] { return dropZone.getFileWindow() == nullptr && fileWindowsOnDesktop() == 0; }));
        EXPECT_EQ (answers, 0);

        if (embedded)
        {
            editor->removeFromDesktop();
            x.destroy (hostWindow);
        }
    }
}

TEST (AudioFileWindow, ASecondClickRaisesTheOpenWindowAndAChosenFileReachesTheBox)
{
    XReader x;
    LoggedProcessor logged;
    OpenEditor editor (*logged.processor);
    gui::ShownWindow shown (*editor, { 100, 50 });
    auto& dropZone = editor->getContent().dropZone;
    juce::StringArray answers;
    dropZone.onFileSelected = [&answers] (const juce::String& path) { answers.add (path); };

    dropZone.mouseUp (releaseIn (dropZone));
    auto* window = dropZone.getFileWindow();
    ASSERT_NE (window, nullptr);
    ASSERT_TRUE (gui::pumpUntil ([window] { return window->isShowing(); }));
    const auto fileWindow = windowOf (*window);
    const auto editorWindow = windowOf (*editor);

    // The host's window comes to the front (here: the editor's own, raised by hand)...
    auto above = [&x] (unsigned long a, unsigned long b)
    {
        const auto order = x.stacking();
        const auto ia = std::find (order.begin(), order.end(), a), ib = std::find (order.begin(), order.end(), b);
        return ia != order.end() && ib != order.end() && ia > ib;
    };
    x.raise (editorWindow);
    ASSERT_TRUE (above (editorWindow, fileWindow));

    // ...and a second click brings the same window back instead of opening another.
    dropZone.mouseUp (releaseIn (dropZone));
    EXPECT_EQ (dropZone.getFileWindow(), window);
    EXPECT_EQ (fileWindowsOnDesktop(), 1);
    EXPECT_TRUE (gui::pumpUntil ([&] { return above (fileWindow, editorWindow); }));

    // Choosing a file in it hands the file to the box, once.
    const auto folder = juce::File::createTempFile ("veltrane-chooser");
    ASSERT_TRUE (folder.createDirectory());
    const auto song = folder.getChildFile ("take.wav");
    ASSERT_TRUE (song.replaceWithText ("RIFF"));
    window->getBrowser().setRoot (folder);
    window->getBrowser().setFileName ("take.wav");
    window->getOpenButton().triggerClick();
    EXPECT_TRUE (gui::pumpUntil ([&] { return answers.size() == 1 && dropZone.getFileWindow() == nullptr; }));
    EXPECT_EQ (answers.joinIntoString ("|"), song.getFullPathName());
    EXPECT_TRUE (gui::pumpUntil ([] { return fileWindowsOnDesktop() == 0; }));

    // After it closed, the next click opens a new one.
    dropZone.mouseUp (releaseIn (dropZone));
    ASSERT_NE (dropZone.getFileWindow(), nullptr);
    dropZone.getFileWindow()->getCancelButton().triggerClick();
    EXPECT_TRUE (gui::pumpUntil ([&] { return dropZone.getFileWindow() == nullptr; }));
    EXPECT_EQ (answers.size(), 1);
    folder.deleteRecursively();
}
