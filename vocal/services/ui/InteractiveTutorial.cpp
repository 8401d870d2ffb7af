/*
 * Runs a step-by-step tour over the editor from a fixed list of steps, each naming the components
 * to highlight by id, a popup side and a page file per language. start puts every step in
 * visibleSteps and shows the first, and next and back move currentIndex through that list.
 * showCurrentStep presents a cached page, or fetchStep shows a placeholder and downloads the page
 * on pageFetches. The download's result comes back on the message thread through deliver, guarded
 * by aliveFlag and a SafePointer. presentStep places the highlight and the popup and starts a
 * repeating timer that keeps the highlight on the targets; finish hides the tour and stores the
 * completion mark.
 */
#include "InteractiveTutorial.h"

#include "vocal/processor/language/LanguageSettings.h"
#include "vocal/processor/language/LanguageTable.h"

namespace melisorn
{
//==============================================================================
void parseTutorialStep (TutorialStep& step, const juce::String& text, int language)
{
    // Keys the page lacks leave their text empty, and a key repeated later in the page overwrites
    // the earlier value.
    juce::String title, description, action;

    for (auto line : juce::StringArray::fromLines (text))
    {
        line = line.trim();
        const auto equals = line.indexOfChar ('=');
        const auto colon = line.indexOfChar (':');
        // The earlier separator wins, and a missing one (-1) is ignored: in "title: a=b" the colon
        // at 5 beats the '=' at 8, so the value is "a=b".
        const auto separator = equals < 0 ? colon : (colon < 0 ? equals : juce::jmin (equals, colon));
        // Skips lines with no separator (-1) and lines that start with one (0), which would give
        // an empty key.
        if (separator <= 0)
            continue;

        const auto key = line.substring (0, separator).trim().toLowerCase();
        const auto value = line.substring (separator + 1).trim();
        if (key == "title")
            title = value;
        else if (key == "description")
            description = value;
        else if (key == "action")
            action = value;
    }

    // Pages write breaks as a backslash and 'n'. The form with a trailing backslash is replaced
    // first so that no stray backslash is left behind after the shorter form is replaced.
    description = description.replace ("\\n\\", "\n").replace ("\\n", "\n");

    // `language` indexes two-element arrays, so it must be 0 or 1.
    step.title[(size_t) language] = title;
    step.description[(size_t) language] = description;
    step.action[(size_t) language] = action;
}

//==============================================================================
std::vector<TutorialStep> InteractiveTutorial::buildSteps()
{
    // Builds a step with empty texts and both languages not yet loaded.
    const auto step = [] (const char* ini, juce::StringArray ids, int side)
    {
        TutorialStep s;
        s.iniName = ini;
        s.targetIds = std::move (ids);
        s.popupSide = side;
        return s;
    };

    // The tour runs in this order. Entries with no ids highlight nothing, and "reverbPanel" is the
    // target of three steps.
    return {
        step ("welcome.ini", {}, 0),
        step ("pro_step_1.ini", { "referencePanel" }, 1),
        step ("pro_step_2.ini", { "sourceDropZone", "recordPanel" }, 1),
        step ("pro_step_3.ini", { "reverbPanel" }, 2),
        step ("pro_step_4.ini", { "reverbPanel" }, 2),
        step ("pro_step_5.ini", {}, 0),
        step ("advanced_intro.ini", {}, 0),
        step ("advanced_expand.ini", { "expandButton" }, 1),
        step ("advanced_control.ini", { "controlPanel" }, 1),
        step ("advanced_noisegate.ini", { "noiseGatePanel" }, 1),
        step ("advanced_eq.ini", { "eqPanel" }, 2),
        step ("advanced_deesser.ini", { "deEsserPanel" }, 2),
        step ("advanced_compressor.ini", { "compressorPanel" }, 2),
        step ("advanced_reverb.ini", { "reverbPanel" }, 2),
        step ("advanced_complete.ini", {}, 0),
    };
}

bool InteractiveTutorial::needsExpandedLayout (const juce::String& id)
{
    // presentStep asks the editor for its expanded layout whenever a step targets one of these
    // five ids.
    return id == "controlPanel" || id == "noiseGatePanel" || id == "eqPanel" || id == "deEsserPanel" || id == "compressorPanel";
}

//==============================================================================
InteractiveTutorial::InteractiveTutorial()
    : steps (buildSteps()),
      manualBaseUrl (veltrane::platform::serviceBaseUrl() + manualPath),
      aliveFlag (std::make_shared<std::atomic<bool>> (true))
{
    // The overlay and its children take clicks wherever hitTest returns true.
    setInterceptsMouseClicks (true, true);
    addAndMakeVisible (highlight);
    addAndMakeVisible (popup);

    // The popup's buttons drive the tour; its skip button calls onClose, which ends the tour
    // through finish.
    popup.onNext = [this] { next(); };
    popup.onBack = [this] { back(); };
    popup.onClose = [this] { finish(); };
    popup.onLanguageChanged = [this] (bool vietnamese) { languageChanged (vietnamese); };

    setWantsKeyboardFocus (true);
    setVisible (false);
}

// The flag is cleared first so that a running download or a queued callback sees false and stops
// before it reaches this object. Then the timer stops, and the pending page tasks are cancelled
// and joined.
InteractiveTutorial::~InteractiveTutorial()
{
    aliveFlag->store (false);
    stopTimer();
    pageFetches.shutdown();
}

// Held as a SafePointer, so a target that is later deleted reads as null and positionStep skips
// it.
void InteractiveTutorial::registerTarget (const juce::String& id, juce::Component* component)
{
    if (component != nullptr)
        targets[id] = component;
}

//==============================================================================
void InteractiveTutorial::start()
{
    // Every step is shown, so position i maps to step i. currentIndex counts positions in
    // visibleSteps, not indexes into steps.
    visibleSteps.clear();
    for (int i = 0; i < (int) steps.size(); ++i)
        visibleSteps.push_back (i);
    currentIndex = 0;

    setVisible (true);
    toFront (true);

    // This is true only when the step list is empty; finish then still stores the completion mark.
    if (visibleSteps.empty())
        finish();
    else
        showCurrentStep();
}

void InteractiveTutorial::showCurrentStep()
{
    if (! isCurrentIndexValid())
    {
        finish();
        return;
    }

    const auto index = currentStepIndex();
    const auto language = getLanguage();
    // A loaded page, including a failed one, is shown from the cache. Otherwise fetchStep shows a
    // placeholder and downloads the page.
    if (steps[(size_t) index].loaded[(size_t) language])
        presentStep (index);
    else
        fetchStep (index, language);
}

void InteractiveTutorial::next()
{
    // Stepping past the end finishes the tour: with 15 steps, Next at position 14 makes the index
    // 15, which is invalid.
    ++currentIndex;
    if (! isCurrentIndexValid())
        finish();
    else
        showCurrentStep();
}

void InteractiveTutorial::back()
{
    // On the first position Back does nothing.
    if (currentIndex <= 0)
        return;
    --currentIndex;
    showCurrentStep();
}

void InteractiveTutorial::languageChanged (bool vietnamese)
{
    if (! isCurrentIndexValid())
        return;

    const auto index = currentStepIndex();
    // presentStep reads the language from the popup's switch through getLanguage, so this argument
    // only chooses which language's cache is checked and fetched.
    const auto language = vietnamese ? TutorialStep::vietnamese : TutorialStep::english;
    if (steps[(size_t) index].loaded[(size_t) language])
        presentStep (index);
    else
        fetchStep (index, language);
}

void InteractiveTutorial::finish()
{
    // finish runs for skip and for Next on the last step alike, so skipping also stores the
    // completion mark.
    stopTimer();
    setVisible (false);
    highlight.targetRects.clear();
    highlight.repaint();
    saveCompletion();
}

void InteractiveTutorial::saveCompletion()
{
    // If the settings cannot be opened, no mark is stored and nothing reports it.
    auto settings = LanguageSettings::open();
    if (settings == nullptr)
        return;
    settings->setValue (completionKey, true);
    settings->saveIfNeeded();
}

//==============================================================================
juce::URL InteractiveTutorial::pageUrl (int stepIndex, int language) const
{
    // For example, step 0 in English asks for the base URL followed by "en-welcome.ini".
    return juce::URL (manualBaseUrl + (language == TutorialStep::english ? "en-" : "vi-") + steps[(size_t) stepIndex].iniName);
}

void InteractiveTutorial::fetchStep (int stepIndex, int language)
{
    auto& step = steps[(size_t) stepIndex];
    // The placeholder is shown at once. `loaded` stays false, so showing this step again before
    // the answer arrives starts another fetch.
    step.title[(size_t) language] = getLanguageText (93);
    step.description[(size_t) language] = {};
    step.action[(size_t) language] = {};
    presentStep (stepIndex);

    veltrane::platform::HttpRequest request;
    request.url = pageUrl (stepIndex, language);
    request.connectTimeoutMs = pageTimeoutMs;
    request.maxRedirects = 5;
    request.maxBodyBytes = 256 * 1024;

    // The task captures copies of the request and indexes, and checks the alive flag both before
    // and after the blocking send.
    juce::Component::SafePointer<InteractiveTutorial> safeThis (this);
    pageFetches.run ([safeThis, request, stepIndex, language, alive = aliveFlag] (const veltrane::platform::CancellationSource& cancellation)
    {
        if (! alive->load())
            return;

        const auto response = veltrane::platform::ServiceClient::send (request, cancellation);
        if (! alive->load())
            return;

        // Only a complete 200 answer is a page: an error page's body is not the step's text.
        const auto text = response.outcome == veltrane::platform::HttpResponse::Outcome::ok && response.statusCode == 200
                              ? response.bodyAsText() : juce::String();
        // An empty body with status 200 also counts as a failure.
        const auto succeeded = text.isNotEmpty();

        // deliver changes steps and components, so it runs on the message thread. The alive flag
        // and the SafePointer are checked again because the tour may be destroyed while the call
        // is queued.
        juce::MessageManager::callAsync ([safeThis, alive, stepIndex, language, succeeded, text]
        {
            if (alive->load())
                if (auto* tutorial = safeThis.getComponent())
                    tutorial->deliver (stepIndex, language, succeeded, text);
        });
    });
}

void InteractiveTutorial::deliver (int stepIndex, int language, bool succeeded, const juce::String& text)
{
    auto& step = steps[(size_t) stepIndex];
    if (succeeded)
    {
        // Parsing overwrites only the texts of this language.
        parseTutorialStep (step, text, language);
    }
    else
    {
        // Failure texts are stored and the page is marked loaded, so a failed page is not fetched
        // again.
        step.title[(size_t) language] = getLanguageText (94);
        step.description[(size_t) language] = getLanguageText (95);
        step.action[(size_t) language] = {};
    }
    step.loaded[(size_t) language] = true;

    // A page for a step the user has already left is only cached, and a hidden tour is not
    // redrawn.
    if (isVisible() && currentStepIndex() == stepIndex)
        presentStep (stepIndex);
}

//==============================================================================
void InteractiveTutorial::presentStep (int stepIndex)
{
    const auto& step = steps[(size_t) stepIndex];

    for (const auto& id : step.targetIds)
    {
        // Asks for the expanded layout once per step, even when several ids need it. Nothing here
        // asks for the layout to collapse.
        if (needsExpandedLayout (id) && onRequestExpandedLayout)
        {
            onRequestExpandedLayout (true);
            break;
        }
    }

    // The target rectangles come first, because layoutCurrentStep places the popup relative to
    // them.
    positionStep (stepIndex);

    popup.side = step.popupSide;
    popup.repaint();

    const auto language = (size_t) getLanguage();
    // The last argument is true on the last position, which gives the Next button its finishing
    // label.
    popup.setContent (step.title[language], step.description[language], step.action[language], currentIndex,
                      (int) visibleSteps.size(), currentIndex == (int) visibleSteps.size() - 1);
    layoutCurrentStep();
    // The repeating timer only re-runs positionStep, so the highlight follows targets that move,
    // show or hide. The popup's place is recomputed only here and in resized.
    startTimer (trackingIntervalMs);
}

void InteractiveTutorial::positionStep (int stepIndex)
{
    std::vector<juce::Rectangle<int>> rects;
    // Ids with no registered component, with a deleted component or with a hidden one add no
    // rectangle.
    for (const auto& id : steps[(size_t) stepIndex].targetIds)
    {
        const auto found = targets.find (id);
        if (found == targets.end())
            continue;
        auto* component = found->second.getComponent();
        if (component == nullptr || ! component->isVisible())
            continue;
        // Converts the target's bounds into this overlay's coordinates.
        rects.push_back (getLocalArea (component, component->getLocalBounds()));
    }

    highlight.targetRects = std::move (rects);
    highlight.repaint();
}

void InteractiveTutorial::layoutCurrentStep()
{
    if (! isCurrentIndexValid())
        return;

    juce::Rectangle<int> area;
    bool first = true;
    // The first rectangle is always taken, even if it is empty. A later empty one is skipped, and
    // an empty running area is replaced by the next one. For example, (10,10,100,50) and
    // (200,10,50,50) give (10,10,240,50).
    for (const auto& r : highlight.targetRects)
    {
        if (first)
            area = r;
        else if (r.getWidth() > 0 && r.getHeight() > 0)
            area = area.isEmpty() ? r : area.getUnion (r);
        first = false;
    }
    const auto hasArea = area.getWidth() > 0 && area.getHeight() > 0;

    const auto W = getWidth(), H = getHeight();
    const auto x = (W - popupWidth) / 2;
    // Positions 1 to 4 get a slightly shorter popup, but only when the popup is above or below its
    // targets.
    const auto early = currentIndex >= 1 && currentIndex <= 4;
    const auto& step = steps[(size_t) currentStepIndex()];

    // Centred steps use a 340-pixel box in the middle: for H 800, y is 230.
    int height = 340, y = (H - 340) / 2;
    if (step.popupSide == TutorialPopupBox::below)
    {
        height = early ? 176 : 200;
        // The popup sits 15 px below the targets if it fits, and otherwise is pinned to the
        // bottom. With the area's bottom at 600, height 200 and H 800, 815 is more than 800, so y
        // is 600.
        y = hasArea && area.getBottom() + 15 + height <= H ? area.getBottom() + 15 : H - height;
    }
    else if (step.popupSide == TutorialPopupBox::above)
    {
        height = early ? 180 : 200;
        // The popup sits 15 px above the targets, clamped at the top edge; with no area it is
        // placed at the top.
        y = hasArea ? juce::jmax (0, area.getY() - height - 15) : 0;
    }

    // x centres the fixed 1000-pixel width, so an overlay narrower than 1000 gives a negative x.
    popup.setBounds (x, y, popupWidth, height);
}

void InteractiveTutorial::resized()
{
    // The highlight overlay always covers the whole tour component.
    highlight.setBounds (getLocalBounds());
    layoutCurrentStep();
}

bool InteractiveTutorial::hitTest (int x, int y)
{
    // Clicks within 15 px of a non-empty target return false, so they fall through to the control
    // beneath; every other click is taken by the tour.
    for (const auto& r : highlight.targetRects)
        if (r.getWidth() > 0 && r.getHeight() > 0 && r.expanded (15).contains (x, y))
            return false;
    return true;
}

void InteractiveTutorial::timerCallback()
{
    // Only the highlight is re-tracked here; the popup keeps its bounds.
    if (isCurrentIndexValid())
        positionStep (currentStepIndex());
}

} // namespace melisorn
