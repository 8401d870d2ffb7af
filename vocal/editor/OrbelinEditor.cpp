#include "OrbelinEditor.h"

#include "SharedImages.h"
#include "platform/PlatformFolders.h"
#include "platform/ShownInWindow.h"
#include "vocal/analysis/RecordStateFile.h"
#include "vocal/processor/OrbelinProcessor.h"
#include "vocal/processor/language/EmbeddedResources.h"

#include <cmath>

namespace
{
struct LayoutLimits
{
    int designHeight;
    int minWidth, maxWidth, minHeight, maxHeight;
};

// Heights run from 0.85 to 1.5 times the design height, truncated (830 x 0.85 gives 705).
LayoutLimits wideLimits (int designHeight)
{
    return { designHeight, 935, 1650, (int) (designHeight * 0.85), (int) (designHeight * 1.5) };
}

constexpr LayoutLimits miniLimits { ScalableContent::miniHeight, 188, 333, 286, 505 };

// Groups in the order the editor fills them; they are released in their own order below.
constexpr SharedImages::Group imageGroupsInFillOrder[] = {
    SharedImages::Group::knobA, SharedImages::Group::knobB, SharedImages::Group::reverbKnob,
    SharedImages::Group::delayKnob, SharedImages::Group::eqFader, SharedImages::Group::switches,
    SharedImages::Group::djFxButtons, SharedImages::Group::actionButtons
};

constexpr SharedImages::Group imageGroupsInReleaseOrder[] = {
    SharedImages::Group::switches, SharedImages::Group::eqFader, SharedImages::Group::knobA,
    SharedImages::Group::reverbKnob, SharedImages::Group::knobB, SharedImages::Group::delayKnob,
    SharedImages::Group::actionButtons, SharedImages::Group::djFxButtons
};
} // namespace

//==============================================================================
// The processor's editor factory lives here, with the editor it builds.
juce::AudioProcessorEditor* OrbelinProcessor::createEditor()
{
    startServices();
    return new OrbelinEditor (*this);
}

//==============================================================================
OrbelinEditor::OrbelinEditor (OrbelinProcessor& owner)
    : AudioProcessorEditor (owner),
      processor (owner),
      content (owner)
{
    // Read before anything sizes the window: every resize stores the new size in the processor.
    const auto rememberedWidth = processor.savedEditorWidth.load();
    const auto rememberedHeight = processor.savedEditorHeight.load();
    const auto rememberedMini = processor.savedMiniMode.load() == 1;
    stateLoadsSeen = processor.stateLoads.load();

    loadEditorImages();

    addAndMakeVisible (content);
    setWantsKeyboardFocus (true);

    content.onExpandedChanged = [this] (bool expanded) { applyLayoutSizing (expanded); };
    content.onLogoClicked = [this] { openAboutDialog(); };
    content.onMiniChanged = [this] (bool mini)
    {
        applyMiniSizing (mini);
        processor.savedMiniMode.store (mini ? 1 : 0);
    };

    wireCallbacks();

    // The remote command file of the outside controller (read every third tick).

    connectUpdater();

    startTimer (frameIntervalMs);
    // The outside controller is obeyed while the window is hidden too, at the hidden check's pace.
    hiddenPause.whileHidden = [this] { pollCommandFile(); };

    setResizable (true, true);
    const auto normal = wideLimits (ScalableContent::normalHeight);
    setLayoutLimits ((double) ScalableContent::designWidth / ScalableContent::normalHeight,
                     normal.minWidth, normal.minHeight, normal.maxWidth, normal.maxHeight);
    requestWindowSize (ScalableContent::designWidth, ScalableContent::normalHeight);

    restoreRememberedSize (rememberedWidth, rememberedHeight, rememberedMini);
    processor.stateLoadedCallback = [this] { followStateLoadedBeforeOpening(); };
}

OrbelinEditor::~OrbelinEditor()
{
    stopTimer();

    processor.statusCallback = nullptr;
    processor.takeReportedCallback = nullptr;
    processor.stateLoadedCallback = nullptr;

    if (auto updater = processor.getAutoUpdater())
        updater->clearCallbacks();

    if (updateDialog != nullptr)
    {
        updateDialog->setVisible (false);
        updateDialog.reset();
    }

    releaseEditorImages();

    if (aboutDialog != nullptr)
        removeChildComponent (aboutDialog.get());
}

//==============================================================================
void OrbelinEditor::loadEditorImages()
{
    int size = 0;
    if (const auto* data = getNamedResource ("PellarinVocal_png", size))
        content.logoImage = juce::ImageFileFormat::loadFrom (data, (size_t) size);

    for (auto group : imageGroupsInFillOrder)
    {
        SharedImages::acquire (group);
        if (group == SharedImages::Group::eqFader)
            content.eqPanel.repaint();
    }
}

void OrbelinEditor::releaseEditorImages()
{
    for (auto group : imageGroupsInReleaseOrder)
        SharedImages::release (group);
    juce::ImageCache::releaseUnusedImages();
}

//==============================================================================
void OrbelinEditor::syncEffectPanelsAfterMatch()
{
    content.eqPanel.syncFromProcessor();
    content.deEsserPanel.syncFromProcessor();
    content.compressorPanel.syncFromProcessor();
    content.noiseGatePanel.syncFromProcessor();
}

void OrbelinEditor::wireCallbacks()
{
    content.referencePanel.uploadContent.onFileDropped = [this] (const juce::String& path) { processor.loadReferenceFile (path); };
    content.dropZone.onFileSelected = [this] (const juce::String& path) { processor.loadSourceFile (path); };

    content.controlPanel.pellarinButton.onClick = [this]
    {
        processor.computeMatch();
        syncEffectPanelsAfterMatch();
    };
    content.controlPanel.resetButton.onClick = [this]
    {
        processor.resetMatch();
        syncEffectPanelsAfterMatch();
    };

    content.controlPanel.preampButton.onToggle = [this] (bool on)
    {
        if (auto* parameter = processor.parameters.getParameter ("preCompEnabled"))
        {
            parameter->setValue (on ? 1.0f : 0.0f);
            parameter->sendValueChangedMessageToListeners (parameter->getValue());
        }
    };

    // The processor may post a copy of a callback that is delivered after this editor has gone:
    // both hold a weak reference, not the editor itself.
    juce::Component::SafePointer<OrbelinEditor> safeThis (this);
    processor.takeReportedCallback = [safeThis]
    {
        if (auto* editor = safeThis.getComponent())
            editor->onProcessorStatus();
    };
    processor.statusCallback = [safeThis]
    {
        if (auto* editor = safeThis.getComponent())
            editor->postContentRefresh();
    };
}

//==============================================================================
void OrbelinEditor::parentHierarchyChanged()
{
    // Attached to the host's window: what a state loaded before then remembers is taken first.
    followStateLoadedBeforeOpening();
    if (getPeer() == nullptr || beenOnScreen)
        return;
    beenOnScreen = true;

    // Only now, once per editor: a host may make an editor just to learn that there is one
    // (JUCE's hosts make and delete one before each opening), and it never opens.
    content.requestOnlineContent();
    offerOrCheckForUpdate();
}

void OrbelinEditor::followStateLoadedBeforeOpening()
{
    const auto loads = processor.stateLoads.load();
    if (beenOnScreen || loads == stateLoadsSeen)
        return;
    stateLoadsSeen = loads;

    // Read before the layout changes: every resize stores the new size in the processor.
    const auto width = processor.savedEditorWidth.load();
    const auto height = processor.savedEditorHeight.load();
    const auto mini = processor.savedMiniMode.load() == 1;
    if (width <= 0 || height <= 0)
        return;     // a state without an editor size: the layout the editor has stays

    if (content.isMini())
        content.setMiniMode (false);
    if (content.isExpanded())
        content.setExpandedMode (false);
    restoreRememberedSize (width, height, mini);
}

void OrbelinEditor::restoreRememberedSize (int w, int h, bool mini)
{
    // The mini layout remembers the wide window it came from (see resized). A state saved while
    // mini by an earlier build holds the mini window's own size, narrower than any wide layout:
    // it says nothing about the wide window, which then opens at the normal layout's size.
    const auto wide = wideLimits (ScalableContent::normalHeight);
    if (w > 0 && h > 0 && ! (mini && w < wide.minWidth))
    {
        const auto r = (double) w / (double) h;
        const auto normalShape = (double) ScalableContent::designWidth / ScalableContent::normalHeight;
        const auto expandedShape = (double) ScalableContent::designWidth / ScalableContent::expandedHeight;
        if (std::abs (r - normalShape) > std::abs (r - expandedShape))
            content.setExpandedMode (true);

        const auto* limits = getConstrainer();
        requestWindowSize (juce::jlimit (limits->getMinimumWidth(), limits->getMaximumWidth(), w),
                           juce::jlimit (limits->getMinimumHeight(), limits->getMaximumHeight(), h));
    }

    if (mini)
        content.setMiniMode (true);
}

void OrbelinEditor::applyLayoutSizing (bool expanded)
{
    // Keep the width and the scale from before.
    const auto width = getWidth();
    const auto scale = uiScale;
    const auto limits = wideLimits (expanded ? ScalableContent::expandedHeight : ScalableContent::normalHeight);
    setLayoutLimits ((double) ScalableContent::designWidth / limits.designHeight,
                     limits.minWidth, limits.minHeight, limits.maxWidth, limits.maxHeight);
    requestWindowSize (width, (int) ((float) limits.designHeight * scale));
}

void OrbelinEditor::applyMiniSizing (bool mini)
{
    if (mini)
    {
        savedWidth = getWidth();
        savedHeight = getHeight();
        setLayoutLimits ((double) ScalableContent::miniWidth / ScalableContent::miniHeight,
                         miniLimits.minWidth, miniLimits.minHeight, miniLimits.maxWidth, miniLimits.maxHeight);
        requestWindowSize (ScalableContent::miniWidth, ScalableContent::miniHeight);
        return;
    }

    const auto limits = wideLimits (content.isExpanded() ? ScalableContent::expandedHeight : ScalableContent::normalHeight);
    setLayoutLimits ((double) ScalableContent::designWidth / limits.designHeight,
                     limits.minWidth, limits.minHeight, limits.maxWidth, limits.maxHeight);
    const auto width = juce::jlimit (limits.minWidth, limits.maxWidth, savedWidth > 0 ? savedWidth : ScalableContent::designWidth);
    const auto height = juce::jlimit (limits.minHeight, limits.maxHeight, savedHeight > 0 ? savedHeight : limits.designHeight);
    requestWindowSize (width, height);
}

void OrbelinEditor::setLayoutLimits (double aspectRatio, int minWidth, int minHeight, int maxWidth, int maxHeight)
{
    // The framework's setResizeLimits would also squeeze the current window into the new limits
    // at once: the host would see a request for a size of no layout just before the real one.
    auto* constrainer = getConstrainer();
    constrainer->setFixedAspectRatio (aspectRatio);
    constrainer->setSizeLimits (minWidth, minHeight, maxWidth, maxHeight);
}

void OrbelinEditor::requestWindowSize (int width, int height)
{
    sizeRequest.start ({ width, height });
    setSize (width, height);
    // The window may keep its size (a host that refuses, or a layout switch to the same size):
    // the content is laid out for the new layout anyway.
    layOutContent();
}

bool OrbelinEditor::windowSuitsLayout()
{
    // A pixel of rounding either way, as the framework's constrainer and the hosts round sizes.
    const auto& limits = *getConstrainer();
    const auto w = getWidth(), h = getHeight();
    if (w < limits.getMinimumWidth() - 1 || w > limits.getMaximumWidth() + 1
        || h < limits.getMinimumHeight() - 1 || h > limits.getMaximumHeight() + 1)
        return false;
    return std::abs ((double) w - (double) h * limits.getFixedAspectRatio()) <= 2.0;
}

//==============================================================================
void OrbelinEditor::layOutContent()
{
    const auto designWidth = content.isMini() ? ScalableContent::miniWidth : ScalableContent::designWidth;
    const auto designHeight = content.isMini() ? ScalableContent::miniHeight
                                               : (content.isExpanded() ? ScalableContent::expandedHeight : ScalableContent::normalHeight);
    content.setBounds (0, 0, designWidth, designHeight);

    // The whole layout is shown, as large as the window allows, whatever shape the host gave the
    // window; the bands left on two sides are the editor's own. An empty window keeps the last
    // transform (a scale of zero cannot be drawn or inverted).
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    uiScale = juce::jmin ((float) getWidth() / (float) designWidth, (float) getHeight() / (float) designHeight);
    const auto x = std::floor (((float) getWidth() - (float) designWidth * uiScale) / 2.0f);
    const auto y = std::floor (((float) getHeight() - (float) designHeight * uiScale) / 2.0f);
    content.setTransform (juce::AffineTransform::scale (uiScale).translated (x, y));
}

void OrbelinEditor::resized()
{
    layOutContent();

    // While the mini layout is on, the size to remember is the wide window's it came from: an
    // editor opened again restores the wide layout and size first and then enters the mini layout,
    // so that leaving it finds the window the user had (the mini window's own size would read as
    // a wide layout of its shape, clamped to the wide limits).
    const auto rememberWide = content.isMini() && savedWidth > 0 && savedHeight > 0;
    processor.savedEditorWidth.store (rememberWide ? savedWidth : getWidth());
    processor.savedEditorHeight.store (rememberWide ? savedHeight : getHeight());

    if (aboutDialog != nullptr && aboutOpen)
        aboutDialog->setBounds (aboutDialogBounds());
}

void OrbelinEditor::paint (juce::Graphics& g)
{
    // Only the bands beside the fitted content show the editor itself.
    g.fillAll (juce::Colours::black);
}

void OrbelinEditor::mouseUp (const juce::MouseEvent&)
{
    if (aboutOpen)
        closeAboutDialog();
}

//==============================================================================
juce::Rectangle<int> OrbelinEditor::aboutDialogBounds() const
{
    // A square of the wide layouts' design height; the mini window is narrower than that, so
    // there the square shrinks to the window instead of hanging over its edges.
    const auto wanted = (int) (uiScale * (float) ScalableContent::normalHeight);
    const auto side = juce::jmax (0, juce::jmin (wanted, getWidth(), getHeight()));
    return { (getWidth() - side) / 2, (getHeight() - side) / 2, side, side };
}

void OrbelinEditor::openAboutDialog()
{
    if (aboutOpen)
        return;

    if (aboutDialog != nullptr)
        removeChildComponent (aboutDialog.get());
    aboutDialog = std::make_unique<AboutDialog>();
    aboutDialog->onClose = [this] { closeAboutDialog(); };
    aboutDialog->setBounds (aboutDialogBounds());
    addAndMakeVisible (*aboutDialog);
    aboutDialog->toFront (false);
    aboutOpen = true;
    repaint();
}

void OrbelinEditor::closeAboutDialog()
{
    if (! aboutOpen)
        return;

    if (aboutDialog != nullptr)
    {
        removeChildComponent (aboutDialog.get());
        // The close may come from the dialog's own handler: delete it after that returns.
        juce::MessageManager::callAsync ([doomed = std::shared_ptr<AboutDialog> (aboutDialog.release())] {});
    }
    aboutOpen = false;
    repaint();
}

//==============================================================================
void OrbelinEditor::timerCallback()
{
    hiddenPause.refreshTicked (getTimerInterval());
    // A hidden or minimised host window is the pause's to find; a frame asks the X server nothing.
    if (hiddenPause.isPaused() || ! veltrane::platform::isShownInWindow (*this))
        return;

    // At rest (meters at rest, nothing animating) the frames slow to the tick's pace.
    framesWithoutMovement = content.refreshFrame() ? 0 : framesWithoutMovement + 1;
    const auto interval = framesWithoutMovement >= framesBeforeResting ? tickIntervalMs : frameIntervalMs;
    if (getTimerInterval() != interval)
        startTimer (interval);

    // By the clock rather than by counting frames: the first frame after a pause, or after a
    // message thread that was held up, refreshes at once.
    const auto now = juce::Time::getMillisecondCounter();
    if (now - lastTickMs >= (juce::uint32) (tickIntervalMs - frameIntervalMs / 2))
    {
        lastTickMs = now;
        tick();
    }
}

void OrbelinEditor::tick()
{
    if (sizeRequest.shouldAskAgain ({ getWidth(), getHeight() }, windowSuitsLayout()))
        setSize (sizeRequest.wanted().x, sizeRequest.wanted().y);

    content.refreshFromProcessor();
    ++refreshCount;

    // Every third tick, or at once while lines are waiting from a flood the last poll left.
    if (++commandPollCounter >= 3 || commandLinesWaiting)
    {
        commandPollCounter = 0;
        pollCommandFile();
    }
}

void OrbelinEditor::pollCommandFile()
{
    // One line at a time while the poll has time left, never more than maxCommandLinesPerPoll
    // lines: a flood of commands, costly ones too, must not hold the message thread. A line that
    // would end past the budget (by what its command cost lately) waits in the file for the next
    // poll; the first line of a poll always runs, so a flood of costly lines still moves. A line
    // not run yet stays in the file (a line is cleared there just before it runs).
    const auto started = commandClock();
    const auto elapsed = [this, started] { return commandClock() - started; };
    int run = 0;
    bool withinBudget = true;
    commandLinesWaiting = false;

    for (int takes = 0; takes < maxCommandTakesPerPoll && run < maxCommandLinesPerPoll && withinBudget; ++takes)
    {
        commandFile.takeLines (maxCommandLinesPerPoll - run, [&] (const juce::String& line)
        {
            const auto before = commandClock();
            const bool known = remoteCommands.execute (line);
            ++commandLinesRun;
            if (known)
                commandCosts.note (line, commandClock() - before);
            ++run;
            withinBudget = elapsed() < commandPollBudgetMs;
            return withinBudget;
        },
        [&] (const juce::String& line)
        {
            withinBudget = run == 0 || elapsed() + commandCosts.expected (line) <= commandPollBudgetMs;
            return withinBudget;
        });

        commandLinesWaiting = commandFile.hasMoreWaiting();
        if (! commandLinesWaiting)
            break;
    }

    // The lists the commands changed are shown once the flood is through, or once a second while
    // it lasts: refilling a list of thousands of presets on every tick of a flood would cost the
    // ticks what the budget saves them.
    if (! commandLinesWaiting || started - lastCommandListRefresh >= commandListRefreshMs)
    {
        remoteCommands.finishBatch();
        lastCommandListRefresh = started;
    }
}

void OrbelinEditor::executeRemoteCommand (const juce::String& line)
{
    ++commandLinesRun;
    remoteCommands.execute (line);
    remoteCommands.finishBatch();
}

bool OrbelinEditor::keyPressed (const juce::KeyPress& key)
{
    return remoteCommands.handleKey (key);
}

void OrbelinEditor::postContentRefresh()
{
    juce::Component::SafePointer<OrbelinEditor> safeThis (this);
    juce::MessageManager::callAsync ([safeThis]
    {
        if (auto* editor = safeThis.getComponent())
            editor->content.refreshFromProcessor();
    });
}

void OrbelinEditor::onProcessorStatus()
{
    if (processor.getStatusType() != 4)
    {
        melisorn::writeRecordStateFile (melisorn::RecordingState::idle);
        return;
    }

    juce::Component::SafePointer<OrbelinEditor> safeThis (this);
    juce::Timer::callAfterDelay (500, [safeThis]
    {
        if (auto* editor = safeThis.getComponent())
            editor->autoSaveMatchedPreset();
    });
}

void OrbelinEditor::autoSaveMatchedPreset()
{
    if (processor.getStatusType() == 4)
    {
        auto& controlPanel = content.controlPanel;
        const bool saved = controlPanel.saveUserPreset ("My Vocal");
        if (content.isMini())
            content.mirrorUserPresets();
        // After a failed save the file holds an older "My Vocal": loading it would throw away the
        // match just made.
        const auto index = controlPanel.presetNames.indexOf ("My Vocal");
        if (saved && index >= 0)
            controlPanel.loadUserPreset (index);
    }

    melisorn::writeRecordStateFile (melisorn::RecordingState::idle);
}
