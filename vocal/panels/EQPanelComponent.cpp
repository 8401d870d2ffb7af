// Equaliser panel.
#include "vocal/panels/EQPanelComponent.h"

#include "vocal/panels/PanelParameters.h"
#include "vocal/processor/OrbelinProcessor.h"

#include <algorithm>

// The lambdas capture this reference to the processor's parameter tree and write into it when the
// user acts.
EQPanelComponent::EQPanelComponent (OrbelinProcessor& p)
    : processor (p)
{
    auto& tree = processor.parameters;

    // The EQUALIZER switch starts on and MOD starts off; syncFromProcessor replaces both with the
    // processor's flags.
    eqToggle.setState (true);
    eqToggle.onToggle = [&tree] (bool on) { PanelParameters::setSwitch (tree, "eqEnabled", on); };

    // A handle's gain also goes to its band's host parameter ("eqBand0" .. "eqBand5"), whose
    // listener writes the same value into the band: the handle and the automation lane agree.
    curveDisplay = std::make_unique<ParametricEQDisplay> (processor.matchEq, [&tree] (int band, float gainDb)
    {
        PanelParameters::setPlain (tree, "eqBand" + juce::String (band), gainDb);
    });
    // Any band change repaints the whole panel as well as the display.
    curveDisplay->onBandChanged = [this] (int) { repaint(); };

    modToggle.setState (false);
    modToggle.onToggle = [&tree] (bool on) { PanelParameters::setSwitch (tree, "modulatorEnabled", on); };

    addAndMakeVisible (eqToggle);
    addAndMakeVisible (*curveDisplay);
    addAndMakeVisible (modToggle);
}

EQPanelComponent::~EQPanelComponent()
{
    // Releases the curve display explicitly before the toggles and the rest of the panel are
    // destroyed.
    curveDisplay.reset();
}

void EQPanelComponent::syncFromProcessor()
{
    eqToggle.setState (processor.eqEnabled.load());
    curveDisplay->refresh();
    modToggle.setState (processor.modulatorEnabled.load());
}

void EQPanelComponent::resized()
{
    // At 400 by 200 the display is 392 by 192 at (4, 4), and MOD sits at (312, 152).
    const auto w = getWidth(), h = getHeight();
    eqToggle.setBounds (8, 8, 180, 50);
    // The display is added after the EQUALIZER switch and covers the whole panel, so both switches
    // are raised above it, without taking focus, to stay clickable.
    eqToggle.toFront (false);
    curveDisplay->setBounds (4, 4, std::max (w - 8, 0), std::max (h - 8, 0));
    modToggle.setBounds (w - 88, h - 48, 78, 38);
    modToggle.toFront (false);
}

void EQPanelComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    juce::Path face;
    face.addRoundedRectangle (0.0f, 0.0f, w, h, 8.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a3a3a), 0.0f, 0.0f, juce::Colour (0xff2a2a2a), 0.0f, h, false));
    g.fillPath (face);

    g.setColour (juce::Colour (0x801a1a1a));
    // Dark one-pixel lines on every second row lay a scan-line texture over the gradient.
    if (getWidth() > 0)
        for (int y = 0; y < getHeight(); y += 2)
            g.fillRect (0, y, getWidth(), 1);

    g.setColour (juce::Colour (0xff252529));
    // The half-pixel offset and one-pixel-smaller size keep the 1 px outline inside the bounds and
    // sharp.
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (0.0f, w - 1.0f), std::max (0.0f, h - 1.0f), 8.0f, 1.0f);
}
