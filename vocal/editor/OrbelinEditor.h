// The Melisorn editor window: a thin frame around the ScalableContent, which it scales uniformly
// to fit the window and centres in it. It asks the host for the window size of each of the three
// layouts (and once more when the host did not give it) and restores the remembered size, runs
// the editor's one timer (every 33 ms the meters and what else moves; every 66 ms the tick that
// mirrors the processor into the content; at rest only the tick), fills the shared image slots
// while it is open, binds the content's actions and the processor's callbacks, and shows the
// About box.
#pragma once

#include "CommandCosts.h"
#include "EditorKeyboardFocus.h"
#include "RemoteCommandFile.h"
#include "RemoteCommands.h"
#include "ScalableContent.h"
#include "WindowSizeRequest.h"
#include "platform/HiddenEditorPause.h"
#include "vocal/services/ui/UpdateDialogWindow.h"

#include <juce_audio_processors/juce_audio_processors.h>

class OrbelinProcessor;

class OrbelinEditor : public juce::AudioProcessorEditor,
                      public juce::Timer
{
public:
    explicit OrbelinEditor (OrbelinProcessor& processor);
    ~OrbelinEditor() override;

    /** The one timer's interval: meters and animations move on every frame. */
    static constexpr int frameIntervalMs = 33;
    /** The content mirrors the processor every tick (every second frame). */
    static constexpr int tickIntervalMs = 66;
    /** After this many frames in which nothing moved, the timer runs at the tick's pace until
        something moves again (a meter's first step then comes a frame late). */
    static constexpr int framesBeforeResting = 15;

    /** Aspect ratio, limits and height of the normal or the expanded layout. */
    void applyLayoutSizing (bool expanded);
    /** Enters or leaves the mini window geometry. */
    void applyMiniSizing (bool mini);

    void openAboutDialog();
    void closeAboutDialog();
    bool isAboutOpen() const noexcept { return aboutOpen; }
    AboutDialog* getAboutDialog() const noexcept { return aboutDialog.get(); }

    ScalableContent& getContent() noexcept { return content; }
    /** The content's scale: the largest at which the whole layout fits the window. */
    float getUiScale() const noexcept { return uiScale; }
    /** The window size asked of the host last, and whether the editor still follows it up. */
    const WindowSizeRequest& getSizeRequest() const noexcept { return sizeRequest; }
    /** The window's size lies within the current layout's limits and has its shape. */
    bool windowSuitsLayout();

    /** Number of ticks that reached the content (for the tests and tools that watch the tick). */
    int getRefreshCount() const noexcept { return refreshCount; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent& event) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void parentHierarchyChanged() override;

    /** Takes the layout and size of a state loaded since this editor was made, as long as it has
        not been on screen: a host may make the editor before it loads the state (Carla makes its
        view with the instance) and show it only later. An editor on screen keeps its layout. */
    void followStateLoadedBeforeOpening();

    /** Takes the remote command file's lines and runs them (every third showing tick, and on
        every tick while a flood of lines is waiting). */
    void pollCommandFile();
    /** Runs one line of the command file as a poll of its own. */
    void executeRemoteCommand (const juce::String& line);
    const juce::File& getCommandFile() const noexcept { return commandFile.getFile(); }
    /** Lines of the command file run so far (for the tests and tools that watch the tick). */
    int getCommandLinesRun() const noexcept { return commandLinesRun; }

    /** At most this many command lines run in one poll, one at a time while the poll has used
        less than commandPollBudgetMs (looked at after every line), and only a line expected to
        end within it (after the poll's first), so costly commands run fewer; at most
        maxCommandTakesPerPoll takes of the file. */
    static constexpr int maxCommandLinesPerPoll = 256;
    static constexpr int maxCommandTakesPerPoll = 8;
    static constexpr double commandPollBudgetMs = 10.0;
    /** While a flood lasts, the preset lists its lines change are refilled at most this often. */
    static constexpr double commandListRefreshMs = 1000.0;
    /** The clock the poll's budget is measured on, in ms (tests give their own). */
    std::function<double()> commandClock = [] { return juce::Time::getMillisecondCounterHiRes(); };

    //==============================================================================
    // The update checker's side of the editor (EditorUpdates.cpp).
    /** Opens the update window for `info`, replacing one shown earlier. */
    void showUpdateDialog (const melisorn::UpdateVersionInfo& info);
    /** Acts on the user's answer in the update window. */
    void handleUpdateChoice (melisorn::UpdateDialogWindow::Result result);
    /** The message box with the result of a download. */
    void showDownloadResult (bool success, const juce::String& message);
    melisorn::UpdateDialogWindow* getUpdateDialog() const noexcept { return updateDialog.get(); }

private:
    /** A frame: the meters and animations; on every second one the tick, which refreshes the
        content and reads the command file. Only while showing. */
    void timerCallback() override;
    void tick();

    void loadEditorImages();
    void releaseEditorImages();
    void wireCallbacks();
    void connectUpdater();
    /** Offers an update the start-up check found before any editor was open, or checks when a
        check is due. Once, when the window first opens. */
    void offerOrCheckForUpdate();
    void closeUpdateDialog();
    void restoreRememberedSize (int width, int height, bool mini);
    /** The layout's shape and limits, without squeezing the current window into them first (the
        host would then be asked for a size that belongs to no layout). */
    void setLayoutLimits (double aspectRatio, int minWidth, int minHeight, int maxWidth, int maxHeight);
    /** Asks the host for a window size and follows the request up on the tick. */
    void requestWindowSize (int width, int height);
    /** Scales the content to fit the window and centres it. */
    void layOutContent();
    void postContentRefresh();
    void onProcessorStatus();
    void autoSaveMatchedPreset();
    void syncEffectPanelsAfterMatch();
    juce::Rectangle<int> aboutDialogBounds() const;

    OrbelinProcessor& processor;
    ScalableContent content;
    std::unique_ptr<AboutDialog> aboutDialog;
    bool aboutOpen = false;
    float uiScale = 1.0f;
    int savedWidth = 0, savedHeight = 0;
    int stateLoadsSeen = 0;
    bool beenOnScreen = false;
    WindowSizeRequest sizeRequest;
    RemoteCommandFile commandFile;
    RemoteCommands remoteCommands { processor, content };
    CommandCosts commandCosts;
    /** The shortcuts' keys come to the editor wherever it was clicked; the others go to the host. */
    EditorKeyboardFocus keyboardFocus { *this };
    int commandPollCounter = 0;
    bool commandLinesWaiting = false;
    double lastCommandListRefresh = 0.0;
    int commandLinesRun = 0;
    int refreshCount = 0;
    juce::uint32 lastTickMs = 0;
    int framesWithoutMovement = 0;
    /** The update checker's window, while one is open. */
    std::unique_ptr<melisorn::UpdateDialogWindow> updateDialog;
    /** Stops the ticks while the host keeps the window hidden (checked on the frames while it is
        seen); the command file is still read. */
    veltrane::platform::HiddenEditorPause hiddenPause { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (OrbelinEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrbelinEditor)
};
