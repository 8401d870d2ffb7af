// The companions' shared content behaviour (see CompanionContent.h).
#include "beat/widgets/CompanionContent.h"

#include "beat/widgets/CompanionText.h"
#include "beat/widgets/CompanionEditorFrame.h"

CompanionContent::CompanionContent (CompanionAboutDialog::Texts texts, juce::Colour wordColour,
                                    const CompanionPictureSource* pictures)
    : aboutTexts (std::move (texts)), productWordColour (wordColour), lookAndFeel (pictures)
{
    // The destructor detaches the look-and-feel member before it is destroyed.
    setLookAndFeel (&lookAndFeel);
}

CompanionContent::~CompanionContent()
{
    // The timer is stopped first so that no tick can reach refresh() while the object is being
    // torn down.
    stopTimer();
    setLookAndFeel (nullptr);
}

void CompanionContent::timerCallback()
{
    if (onRefreshTick)
        onRefreshTick (getTimerInterval());

    // Each tick in which refresh() reports no change adds one. After framesBeforeResting quiet
    // ticks the timer slows to the resting interval, and any change returns it to the refresh
    // interval. startTimer is called only when the interval changes, because it restarts the
    // countdown.
    framesWithoutMovement = refresh() ? 0 : framesWithoutMovement + 1;
    const auto interval = framesWithoutMovement >= framesBeforeResting ? restingIntervalMs : refreshIntervalMs;
    if (getTimerInterval() != interval)
        startTimer (interval);
}

void CompanionContent::paintHeader (juce::Graphics& g)
{
    if (logo.isValid())
    {
        // The logo is scaled to 40 px height, and jmax keeps a zero-height image from dividing by
        // zero.
        const auto lw = (float) logo.getWidth() / (float) juce::jmax (1, logo.getHeight()) * 40.0f;
        // The logo is centred on the design width, not the current width. Its bounds double as the
        // area that opens the box.
        logoBounds = { ((float) CompanionEditorFrame::designWidth - lw) * 0.5f, 5.0f, lw, 40.0f };
        g.drawImage (logo, logoBounds, juce::RectanglePlacement::centred);
        return;
    }
    logoBounds = { 10.0f, 10.0f, juce::jmax ((float) getWidth() - 20.0f, 0.0f),
                   juce::jmax (juce::jmin ((float) getHeight(), 50.0f) - 20.0f, 0.0f) };
    CompanionText::draw (g, aboutTexts.product, logoBounds, CompanionText::bold (24.0f), productWordColour);
}

void CompanionContent::paintAboutLayer (juce::Graphics& g)
{
    if (aboutOpen)
        g.fillAll (juce::Colour (0xb2000000));
}

void CompanionContent::mouseUp (const juce::MouseEvent& e)
{
    // While the box is open, a click on the content outside it only closes it.
    if (aboutOpen)
    {
        closeAboutDialog();
        return;
    }
    const auto p = e.getPosition().toFloat();
    // The hit test is half-open, so the right and bottom edges do not count.
    if (p.x >= logoBounds.getX() && p.y >= logoBounds.getY() && p.x < logoBounds.getRight() && p.y < logoBounds.getBottom())
        openAboutDialog();
}

void CompanionContent::openAboutDialog()
{
    if (aboutOpen)
        return;
    aboutDialog = std::make_unique<CompanionAboutDialog> (aboutTexts);
    aboutDialog->logo = logo;
    aboutDialog->banner = banner;
    // The box is owned by this component, so the captured pointer does not outlive it.
    aboutDialog->onClose = [this] { closeAboutDialog(); };
    aboutDialog->setBounds (125, 10, 300, 340);
    addAndMakeVisible (*aboutDialog);
    aboutDialog->toFront (false);
    aboutOpen = true;
    repaint();
}

void CompanionContent::closeAboutDialog()
{
    if (! aboutOpen)
        return;
    if (aboutDialog != nullptr)
    {
        removeChildComponent (aboutDialog.get());
        aboutDialog.reset();
    }
    aboutOpen = false;
    repaint();
}
