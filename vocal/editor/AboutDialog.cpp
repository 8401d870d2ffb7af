/*
 * Shows the logo, taken from the embedded "logo_png" resource, above a version line and a close
 * hint on an opaque panel. A language listener registered in the constructor repaints the texts in
 * the new language and is removed in the destructor. Any mouse release is passed on through
 * onClose.
 */
#include "vocal/editor/AboutDialog.h"

#include "MelisornLook.h"
#include "vocal/processor/language/EmbeddedResources.h"
#include "vocal/processor/language/LanguageListeners.h"
#include "vocal/processor/language/LanguageTable.h"

namespace
{
constexpr int versionMessage = 163, closeHintMessage = 177;
constexpr const char* releaseNumber = "3.1.6";

// Gives an empty Image when the resource is missing, so paint skips the logo and hasLogo reports
// false.
juce::Image loadLogo()
{
    int size = 0;
    const char* bytes = getNamedResource ("logo_png", size);
    if (bytes == nullptr || size <= 0)
        return {};

    return juce::ImageCache::getFromMemory (bytes, size);
}
} // namespace

AboutDialog::AboutDialog()
    : logo (loadLogo())
{
    // Opaque: the knobs and texts of the editor must not show through it, in any host.
    setOpaque (true);
    setSize (420, 420);
    // The SafePointer makes a listener call that arrives after the dialog has gone do nothing.
    juce::Component::SafePointer<AboutDialog> safeThis (this);
    languageListenerId = addLanguageListener ([safeThis]
    {
        if (safeThis != nullptr)
            safeThis->repaint();
    });
}

AboutDialog::~AboutDialog()
{
    removeLanguageListener (languageListenerId);
}

juce::String AboutDialog::versionLine()
{
    return "VST Plugin " + getLanguageText (versionMessage) + " " + releaseNumber;
}

juce::Rectangle<int> AboutDialog::logoBounds (int width)
{
    // Centred horizontally: a 420-wide dialog puts the logo at x 45.
    return { (width - 330) / 2, 15, 330, 35 };
}

void AboutDialog::mouseUp (const juce::MouseEvent&)
{
    if (onClose)
        onClose();
}

void AboutDialog::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();

    g.fillAll (juce::Colour (backgroundColour));
    g.setColour (juce::Colour (0xff2a4a5a));
    g.drawRect (getLocalBounds(), 2);

    // c is the text width inside 15 px margins, and left the height still free, so no rectangle
    // runs past the panel when it is small.
    const int c = juce::jmax (W - 30, 0);
    int y = 15;
    int left = juce::jmax (H - 30, 0);

    if (logo.isValid())
    {
        g.drawImage (logo, logoBounds (W).toFloat(), juce::RectanglePlacement::stretchToFit);
        // The logo row takes 41 px (35 for the logo plus a gap), or whatever height is left if
        // less.
        const int step = juce::jmin (41, left);
        y += step;
        left -= step;
    }

    const int versionHeight = juce::jmin (18, left);
    g.setColour (juce::Colour (0xffffcc00));
    MelisornLook::drawText (g, versionLine(), juce::Rectangle<int> (15, y, c, versionHeight).toFloat(), 13.0f, true);

    // The hint fills a strip of 25 px at the bottom, or the whole height in a shorter dialog.
    const int f = juce::jmin (H, 25);
    g.setColour (juce::Colour (0xff555555));
    MelisornLook::drawText (g, getLanguageText (closeHintMessage), juce::Rectangle<int> (0, H - f, W, f).toFloat(), 9.0f, false);
}
