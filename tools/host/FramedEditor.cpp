#include "FramedEditor.h"

#include "FileDrop.h"
#include "HostDisplay.h"
#include "HostSocket.h"
#include "StrictXHandlers.h"
#include "ViewInput.h"
#include "WindowPixels.h"

#include <juce_events/juce_events.h>

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <optional>

namespace veltrane::host
{
using namespace Steinberg;

namespace
{
bool sameIid (const TUID a, const TUID b)
{
    return std::memcmp (a, b, sizeof (TUID)) == 0;
}

/** Reference counting for objects this host owns itself: the plug-in may hold them for a while,
    but they live as long as the FramedEditor does. */
#define VELTRANE_HOST_OWNED_REFCOUNT                                   \
    uint32 PLUGIN_API addRef() override  { return (uint32) ++refs; }   \
    uint32 PLUGIN_API release() override { return (uint32) --refs; }   \
    std::atomic<int> refs { 1 };

/** queryInterface of an object of ours that offers one interface besides FUnknown. */
template <typename Interface>
tresult offerInterface (Interface* self, const TUID ownIid, const TUID askedIid, void** obj)
{
    if (sameIid (askedIid, ownIid) || sameIid (askedIid, FUnknown_iid))
    {
        self->addRef();
        *obj = self;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

template <typename Interface>
bool queryFrom (FUnknown* object, const TUID iid, Interface*& result)
{
    result = nullptr;
    void* found = nullptr;
    if (object == nullptr || object->queryInterface (iid, &found) != kResultOk || found == nullptr)
        return false;
    result = static_cast<Interface*> (found);
    return true;
}

class HostApplication final : public Vst::IHostApplication
{
public:
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const auto text = hostName.toUTF16();
        const auto length = juce::jmin ((int) (juce::CharPointer_UTF16 (text).sizeInBytes() / sizeof (Vst::TChar)), 128);
        std::memcpy (name, text.getAddress(), (size_t) length * sizeof (Vst::TChar));
        name[127] = 0;
        return kResultOk;
    }

    juce::String hostName = "veltrane framed host";

    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kNotImplemented;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        return offerInterface<Vst::IHostApplication> (this, Vst::IHostApplication_iid, iid, obj);
    }

    VELTRANE_HOST_OWNED_REFCOUNT
};

/** The host's run loop on Linux: the plug-in's file descriptors and timers are served on this
    process's message thread, so the plug-in's editor runs there too, as in a real host. */
class RunLoop final : public Linux::IRunLoop
{
public:
    ~RunLoop()
    {
        for (auto& entry : handlers)
            juce::LinuxEventLoop::unregisterFdCallback (entry.first);
        handlers.clear();
        timers.clear();
    }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        if (handler == nullptr)
            return kInvalidArgument;
        auto& list = handlers[fd];
        if (list.empty())
            juce::LinuxEventLoop::registerFdCallback (fd, [this] (int descriptor)
            {
                const auto found = handlers.find (descriptor);
                if (found == handlers.end())
                    return;
                for (auto* h : std::vector<Linux::IEventHandler*> (found->second))
                    h->onFDIsSet (descriptor);
            });
        list.push_back (handler);
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        for (auto entry = handlers.begin(); entry != handlers.end();)
        {
            auto& list = entry->second;
            list.erase (std::remove (list.begin(), list.end(), handler), list.end());
            if (list.empty())
            {
                juce::LinuxEventLoop::unregisterFdCallback (entry->first);
                entry = handlers.erase (entry);
            }
            else
            {
                ++entry;
            }
        }
        return kResultTrue;
    }

    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        if (handler == nullptr || milliseconds <= 0)
            return kInvalidArgument;
        auto timer = std::make_unique<Timer> (handler);
        timer->startTimer ((int) milliseconds);
        timers.push_back (std::move (timer));
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (const auto& t) { return t->handler == handler; }),
                      timers.end());
        return kResultTrue;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        return offerInterface<Linux::IRunLoop> (this, Linux::IRunLoop_iid, iid, obj);
    }

    VELTRANE_HOST_OWNED_REFCOUNT

private:
    struct Timer final : juce::Timer
    {
        explicit Timer (Linux::ITimerHandler* h) : handler (h) {}
        ~Timer() override { stopTimer(); }
        void timerCallback() override { handler->onTimer(); }
        Linux::ITimerHandler* handler;
    };

    std::map<int, std::vector<Linux::IEventHandler*>> handlers;
    std::vector<std::unique_ptr<Timer>> timers;
};

/** A state as a host keeps it in a project: the bytes the component writes, read back from the start. */
class StateStream final : public IBStream
{
public:
    StateStream() = default;
    explicit StateStream (const juce::MemoryBlock& bytes) : data (bytes) {}

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto count = (size_t) juce::jlimit<juce::int64> (0, (juce::int64) data.getSize() - position, numBytes);
        if (count > 0)
            std::memcpy (buffer, static_cast<const char*> (data.getData()) + position, count);
        position += (juce::int64) count;
        if (numBytesRead != nullptr)
            *numBytesRead = (int32) count;
        return kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return kInvalidArgument;
        if (position + numBytes > (juce::int64) data.getSize())
            data.setSize ((size_t) (position + numBytes));
        data.copyFrom (buffer, (size_t) position, (size_t) numBytes);
        position += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        const auto base = mode == kIBSeekCur ? position : mode == kIBSeekEnd ? (juce::int64) data.getSize() : 0;
        if (base + pos < 0)
            return kInvalidArgument;
        position = base + pos;
        if (result != nullptr)
            *result = position;
        return kResultOk;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos == nullptr)
            return kInvalidArgument;
        *pos = position;
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        return offerInterface<IBStream> (this, IBStream_iid, iid, obj);
    }

    VELTRANE_HOST_OWNED_REFCOUNT

    juce::MemoryBlock data;
    juce::int64 position = 0;
};

/** The host's empty window that holds the socket the plug-in's view is embedded into; a colour
    no editor draws shows where neither covers it. */
class HostWindow final : public juce::Component
{
public:
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xffff00ff)); }

    void resized() override
    {
        if (onResized != nullptr)
            onResized();
    }

    std::function<void()> onResized;
};
} // namespace

//==============================================================================
struct FramedEditor::Impl final : public IPlugFrame
{
    ~Impl()
    {
        *alive = false;
        closeView();
        socket.reset();
        if (component != nullptr && active)
            component->setActive (false);
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        for (auto* object : std::initializer_list<FUnknown*> { componentPoint, controllerPoint })
            if (object != nullptr)
                object->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
        if (factory != nullptr)
            factory->release();
        window.reset();
        runLoop.reset();
        if (module != nullptr)
        {
            // The module stays loaded: a plug-in's threads and statics may outlive its objects.
            if (auto* exit = reinterpret_cast<bool (*)()> (dlsym (module, "ModuleExit")))
                exit();
        }
    }

    bool load (const juce::File& bundle, juce::String& error)
    {
        // As strict as a GTK host: an X error of the plug-in's ends the process.
        installStrictXHandlers();
        const auto library = bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
        module = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr)
        {
            error = "cannot load " + library.getFullPathName() + ": " + juce::String (dlerror());
            return false;
        }

        if (auto* entry = reinterpret_cast<bool (*) (void*)> (dlsym (module, "ModuleEntry")))
            if (! entry (module))
            {
                error = "ModuleEntry failed";
                return false;
            }

        auto* getFactory = reinterpret_cast<IPluginFactory* (*)()> (dlsym (module, "GetPluginFactory"));
        factory = getFactory != nullptr ? getFactory() : nullptr;
        if (factory == nullptr)
        {
            error = "the bundle has no plug-in factory";
            return false;
        }

        for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
        {
            PClassInfo info {};
            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory->createInstance (info.cid, Vst::IComponent_iid, reinterpret_cast<void**> (&component));
        }
        if (component == nullptr || component->initialize (&host) != kResultOk)
        {
            error = "the plug-in's component could not be created";
            return false;
        }

        if (! queryFrom (component, Vst::IEditController_iid, controller))
        {
            TUID controllerId {};
            if (component->getControllerClassId (controllerId) != kResultOk
                || factory->createInstance (controllerId, Vst::IEditController_iid, reinterpret_cast<void**> (&controller)) != kResultOk
                || controller == nullptr || controller->initialize (&host) != kResultOk)
            {
                error = "the plug-in's controller could not be created";
                return false;
            }
        }

        // Component and controller talk to each other directly, as hosts connect them.
        if (queryFrom (component, Vst::IConnectionPoint_iid, componentPoint) && queryFrom (controller, Vst::IConnectionPoint_iid, controllerPoint))
        {
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }

        return true;
    }

    bool setLayout (int numChannels, bool activate)
    {
        Vst::IAudioProcessor* processor = nullptr;
        if (! queryFrom (component, Vst::IAudioProcessor_iid, processor))
            return false;

        // Arrangements change only while the instance is inactive.
        component->setActive (false);
        active = false;
        Vst::SpeakerArrangement arrangement = numChannels == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo;
        auto done = processor->setBusArrangements (&arrangement, 1, &arrangement, 1) == kResultTrue;
        if (done && activate)
        {
            Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 512, 48000.0 };
            done = processor->setupProcessing (setup) == kResultOk && component->setActive (true) == kResultOk;
            active = done;
        }
        processor->release();
        return done;
    }

    bool createView (juce::String& error)
    {
        view = controller->createView (Vst::ViewType::kEditor);
        if (view == nullptr || view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue)
        {
            error = "the plug-in has no X11 editor view";
            return false;
        }
        return true;
    }

    void closeView()
    {
        if (view == nullptr)
            return;
        if (socket != nullptr)
            socket->forgetView();
        view->removed();
        view->setFrame (nullptr);
        view->release();
        view = nullptr;
    }

    // As a host loads a project: the component takes the state, then the controller is told it.
    bool setState (const juce::MemoryBlock& state, juce::String& error)
    {
        StateStream forComponent (state), forController (state);
        if (component->setState (&forComponent) != kResultOk)
        {
            error = "the component did not take the state";
            return false;
        }
        controller->setComponentState (&forController);
        return true;
    }

    bool attach (juce::Point<int> topLeft, juce::String& error)
    {
        const auto size = viewSize();
        if (size.x <= 0 || size.y <= 0)
        {
            error = "the view reports no size";
            return false;
        }

        // A GTK socket host answers as such from the first view it embeds; its window keeps
        // nothing of a view before.
        answer = nextViewAnswer;
        windowMinimum = {};
        pendingMinimum.reset();
        sizeAskedOfWindowManager.reset();

        // A GTK host realises its plug-in window before it knows the view's size: the toolbar
        // alone, the socket 1 pixel high. The window manager answers the resize to the view's
        // size late, here at worst: after the view's first request since it was attached (the
        // order that left Ardour's window with its toolbar alone); the socket is 1 pixel high
        // until then.
        const auto gtk = answer == Answer::gtkSocket;
        const auto firstSize = gtk ? juce::Point<int> (juce::jmax (1, toolbarWidth), 1) : size;
        windowManagerAnswered = ! gtk;
        viewAttached = false;
        // GTK makes the window resizable only for a view that says it can be resized then.
        fixedSizeWindow = gtk && view->canResize() != kResultTrue;

        window = std::make_unique<HostWindow>();
        window->setBounds (topLeft.x, topLeft.y, firstSize.x, firstSize.y);
        window->setOpaque (true);
        window->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window->setVisible (true);
        // At the server when this returns, as a GTK host's window is when it embeds: JUCE keeps
        // the map in its connection's buffer until something flushes it, and a window not yet
        // mapped takes no focus (keys typed at it went nowhere on a loaded machine).
        syncHostDisplay();
        runLoopFor (100);

        socket = std::make_unique<HostSocket> ((unsigned long) (juce::pointer_sized_uint) window->getWindowHandle(), firstSize, gtk);
        if (! socket->isValid())
        {
            error = "the host's socket could not be made";
            return false;
        }
        window->onResized = [this]
        {
            if (socket != nullptr)
                socket->setSize (getWindowSize());
        };

        view->setFrame (this);
        const auto attached = view->attached ((void*) (juce::pointer_sized_uint) socket->getWindow(), kPlatformTypeX11EmbedWindowID);
        if (attached != kResultOk)
        {
            error = "the view did not attach";
            return false;
        }
        viewAttached = true;

        if (gtk)
        {
            // The socket asks for the view's size once it is attached: the window's smallest size.
            windowMinimum = viewSize();
            juce::Timer::callAfterDelay (lateWindowManagerMs, [this, stillAlive = alive, attachedView = view]
            {
                if (*stillAlive && view == attachedView)
                    windowManagerAnswers();
            });
        }

        runLoopFor (200);
        return true;
    }

    /** What GTK asks the window manager for: until it has answered the first time, the window
        keeps the size it was realised with. */
    void resizeWindow (juce::Point<int> size)
    {
        if (! windowManagerAnswered)
        {
            sizeAskedOfWindowManager = size;
            return;
        }
        window->setSize (size.x, size.y);
    }

    void windowManagerAnswers()
    {
        if (windowManagerAnswered || view == nullptr)
            return;
        windowManagerAnswered = true;
        if (pendingMinimum.has_value())
        {
            windowMinimum = *pendingMinimum;
            pendingMinimum.reset();
        }
        const auto size = requestedWindowSize (sizeAskedOfWindowManager.value_or (getWindowSize()));
        sizeAskedOfWindowManager.reset();
        window->setSize (size.x, size.y);
        allocateLater();
    }

    juce::Point<int> viewSize() const
    {
        ViewRect rect;
        if (view == nullptr || view->getSize (&rect) != kResultOk)
            return {};
        return { rect.getWidth(), rect.getHeight() };
    }

    /** The window manager keeps a window at its smallest size, a toolbar's width included. */
    juce::Point<int> withinWindowLimits (juce::Point<int> size) const
    {
        return { juce::jmax (size.x, windowMinimum.x, toolbarWidth), juce::jmax (size.y, windowMinimum.y) };
    }

    /** The size GTK gives a window of `current` size after its size request changed: a window
        that cannot be resized has exactly the size it requests. */
    juce::Point<int> requestedWindowSize (juce::Point<int> current) const
    {
        return withinWindowLimits (fixedSizeWindow ? juce::Point<int>() : current);
    }

    /** GTK's resize runs on a later turn of the loop: a new smallest size takes effect, and the
        socket, allocated the window's size, tells a resizable view when that is not its size. */
    void allocateLater()
    {
        juce::MessageManager::callAsync ([this, stillAlive = alive]
        {
            if (! *stillAlive || view == nullptr)
                return;

            if (pendingMinimum.has_value())
            {
                windowMinimum = *pendingMinimum;
                pendingMinimum.reset();
                // Until the window manager answers, the window's size is the one GTK asked for.
                const auto current = sizeAskedOfWindowManager.value_or (getWindowSize());
                const auto size = requestedWindowSize (current);
                if (size != current)
                    resizeWindow (size);
            }

            if (viewSize() != getWindowSize() && view->canResize() == kResultTrue)
            {
                ViewRect rect (0, 0, getWindowSize().x, getWindowSize().y);
                view->onSize (&rect);
            }
        });
    }

    juce::Point<int> getWindowSize() const
    {
        return { window->getWidth(), window->getHeight() };
    }

    // IPlugFrame
    tresult PLUGIN_API resizeView (IPlugView* resizedView, ViewRect* newSize) override
    {
        if (resizedView != view || newSize == nullptr)
            return kInvalidArgument;

        requests.push_back ({ newSize->getWidth(), newSize->getHeight() });

        switch (answer)
        {
            case Answer::accept:
                setWindowSize (requests.back());
                return kResultTrue;

            case Answer::refuse:
                return kResultFalse;

            case Answer::later:
                return kResultTrue;

            case Answer::partWay:
                setWindowSize ({ juce::jmax (minimumSize.x, requests.back().x), juce::jmax (minimumSize.y, requests.back().y) });
                return kResultTrue;

            case Answer::gtkSocket:
            {
                const auto asked = requests.back();
                // A view that cannot be resized has its size taken as the window's smallest one
                // (the socket's size request); one that can has the window resized to its size.
                if (view->canResize() == kResultTrue)
                    resizeWindow (withinWindowLimits (asked));
                else
                    pendingMinimum = asked;

                // The host's resizeView ends with onSize at the size asked for, whatever the
                // window got; the socket's allocation follows on a later turn.
                ViewRect rect (0, 0, asked.x, asked.y);
                view->onSize (&rect);
                allocateLater();
                if (viewAttached && ! windowManagerAnswered)
                    juce::MessageManager::callAsync ([this, stillAlive = alive]
                    {
                        if (*stillAlive)
                            windowManagerAnswers();
                    });
                return kResultTrue;
            }
        }
        return kResultFalse;
    }

    void setWindowSize (juce::Point<int> size)
    {
        window->setSize (size.x, size.y);
        ViewRect rect (0, 0, size.x, size.y);
        view->onSize (&rect);
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        // The run loop is found through the frame, as the plug-in looks for it there.
        if (sameIid (iid, Linux::IRunLoop_iid))
            return runLoop->queryInterface (iid, obj);
        return offerInterface<IPlugFrame> (this, IPlugFrame_iid, iid, obj);
    }

    VELTRANE_HOST_OWNED_REFCOUNT

    static void runLoopFor (int milliseconds)
    {
        installStrictXHandlers();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    HostApplication host;
    std::unique_ptr<RunLoop> runLoop = std::make_unique<RunLoop>();
    void* module = nullptr;
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    IPlugView* view = nullptr;
    bool active = false;
    std::unique_ptr<HostWindow> window;
    std::unique_ptr<HostSocket> socket;

    Answer answer = Answer::accept, nextViewAnswer = Answer::accept;
    juce::Point<int> minimumSize;
    std::vector<juce::Point<int>> requests;

    // A gtkSocket host's window: its smallest size, one taken on the next turn, and the toolbar.
    juce::Point<int> windowMinimum;
    std::optional<juce::Point<int>> pendingMinimum;
    int toolbarWidth = 0;
    // A gtkSocket window until the window manager's first answer: the size GTK asked for meanwhile.
    bool windowManagerAnswered = true, viewAttached = false, fixedSizeWindow = false;
    std::optional<juce::Point<int>> sizeAskedOfWindowManager;
    static constexpr int lateWindowManagerMs = 2000;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

//==============================================================================
FramedEditor::FramedEditor() : impl (std::make_unique<Impl>()) {}

FramedEditor::~FramedEditor()
{
    impl.reset();
    Impl::runLoopFor (50);
}

std::unique_ptr<FramedEditor> FramedEditor::open (const juce::File& bundle, juce::Point<int> topLeft, juce::String& error)
{
    return open (bundle, topLeft, error, Host());
}

std::unique_ptr<FramedEditor> FramedEditor::open (const juce::File& bundle, juce::Point<int> topLeft, juce::String& error,
                                                  const Host& host, const juce::MemoryBlock& stateBeforeAttaching,
                                                  const OpeningSteps& steps)
{
    const char* displayName = std::getenv ("DISPLAY");
    if (displayName == nullptr || *displayName == 0)
    {
        error = "no X display (run under xvfb-run -a)";
        return nullptr;
    }

    std::unique_ptr<FramedEditor> editor (new FramedEditor());
    editor->impl->host.hostName = host.name;
    editor->setAnswer (host.answer, host.minimumSize);
    if (! editor->impl->load (bundle, error))
        return nullptr;
    if (steps.beforeView)
        steps.beforeView (*editor);
    if (! editor->impl->createView (error))
        return nullptr;
    if (! stateBeforeAttaching.isEmpty() && ! editor->impl->setState (stateBeforeAttaching, error))
        return nullptr;
    if (steps.beforeAttaching)
        steps.beforeAttaching (*editor);
    if (! editor->impl->attach (topLeft, error))
        return nullptr;
    return editor;
}

bool FramedEditor::setLayout (int numChannels, bool activate)
{
    return impl->setLayout (numChannels, activate);
}

juce::MemoryBlock FramedEditor::getState() const
{
    StateStream stream;
    if (impl->component->getState (&stream) != kResultOk)
        return {};
    return stream.data;
}

void FramedEditor::setAnswer (Answer answer, juce::Point<int> minimumSize)
{
    if (answer == Answer::gtkSocket)
    {
        impl->nextViewAnswer = answer;
        impl->toolbarWidth = minimumSize.x;
        return;
    }
    impl->answer = impl->nextViewAnswer = answer;
    impl->minimumSize = minimumSize;
}

bool FramedEditor::reopenView (juce::String& error)
{
    const auto topLeft = impl->window->getPosition();
    impl->closeView();
    impl->socket.reset();
    impl->window.reset();
    Impl::runLoopFor (50);
    return impl->createView (error) && impl->attach (topLeft, error);
}

void FramedEditor::dragWindowTo (juce::Point<int> size)
{
    const auto limited = impl->withinWindowLimits (size);
    impl->window->setSize (limited.x, limited.y);
    impl->allocateLater();
}

juce::Point<int> FramedEditor::getWindowMinimum() const
{
    const auto m = impl->withinWindowLimits ({});
    return impl->answer == Answer::gtkSocket ? m : juce::Point<int>();
}

void FramedEditor::click (juce::Point<int> point)
{
    ViewInput (getWindowHandle()).click (point);
}

juce::Point<int> FramedEditor::getWindowSize() const
{
    return impl->getWindowSize();
}

juce::Point<int> FramedEditor::getViewSize() const
{
    return impl->viewSize();
}

juce::Point<int> FramedEditor::getViewWindowSize() const
{
    return impl->socket->getViewWindowSize();
}

const std::vector<juce::Point<int>>& FramedEditor::getRequests() const noexcept
{
    return impl->requests;
}

void FramedEditor::answerLater (juce::Point<int> size)
{
    impl->setWindowSize (size);
}

void FramedEditor::setWindowShown (bool shown)
{
    impl->window->setVisible (shown);
    // Done when this returns: the plug-in asks the server, and JUCE keeps the request until
    // something else flushes its connection (on a loaded machine that took seconds).
    syncHostDisplay();
}

bool FramedEditor::dropFiles (const juce::StringArray& files, juce::Point<int> pointInEditor, juce::String& error)
{
    return dropFilesOnWindow ((unsigned long) (juce::pointer_sized_uint) impl->window->getWindowHandle(), pointInEditor, files,
                              Impl::runLoopFor, error);
}

juce::Image FramedEditor::capture (juce::String& error)
{
    const auto size = getWindowSize();
    return readSettledWindowPixels ((unsigned long) (juce::pointer_sized_uint) impl->window->getWindowHandle(),
                                    size.x, size.y, error, Impl::runLoopFor);
}

unsigned long FramedEditor::getWindowHandle() const
{
    return impl->socket->getWindow();
}

const std::vector<HostKey>& FramedEditor::getKeysReceived() const noexcept
{
    return impl->socket->getKeysReceived();
}

int FramedEditor::getKeyEventsReceived() const noexcept
{
    return impl->socket->getKeyEventsReceived();
}

int FramedEditor::getKeyEventsPassedToView() const noexcept
{
    return impl->socket->getKeyEventsPassedToView();
}

void FramedEditor::passKeyToView (unsigned long keySym, juce::ModifierKeys modifiers)
{
    impl->socket->passKeyToView (keySym, modifiers);
}

void FramedEditor::runLoop (int milliseconds)
{
    Impl::runLoopFor (milliseconds);
}

bool FramedEditor::runLoopUntil (const std::function<bool()>& condition, double seconds)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        runLoop (50);
    }
    return true;
}

} // namespace veltrane::host
