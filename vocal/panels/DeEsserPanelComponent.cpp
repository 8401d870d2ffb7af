// De-esser panel.
#include "vocal/panels/DeEsserPanelComponent.h"

#include "vocal/panels/PanelParameters.h"
#include "vocal/processor/OrbelinProcessor.h"

#include <algorithm>

DeEsserPanelComponent::DeEsserPanelComponent (OrbelinProcessor& p)
    : processor (p), grMeter (p.deEsser)
{
    grMeter.watchBlocks (processor.blockActivity);

    auto& tree = processor.parameters;

    // Shows on until the first syncFromProcessor reads the parameter.
    enableToggle.setState (true);
    enableToggle.onToggle = [&tree] (bool on) { PanelParameters::setSwitch (tree, "deEsserEnabled", on); };
    addAndMakeVisible (enableToggle);

    thresholdKnob.setRange (-60.0f, -10.0f, -35.0f);
    // A parameter: written on each change and read back on every sync.
    thresholdKnob.onValueChange = [&tree] (float v) { PanelParameters::setPlain (tree, "deEsserThreshold", v); };
    addAndMakeVisible (thresholdKnob);

    crossoverKnob.setRange (200.0f, 15000.0f, 5500.0f);
    crossoverKnob.decimals = 0;
    // The knob opens on the frequency the de-esser uses, not on the bottom of its range.
    crossoverKnob.setValue (processor.deEsser.getParameters().frequencyHz);
    // Captures this rather than the tree, because the crossover is set on the de-esser block
    // itself; with no parameter, host automation never moves it.
    crossoverKnob.onValueChange = [this] (float hz) { processor.deEsser.setCrossoverFrequency (hz); };
    addAndMakeVisible (crossoverKnob);

    wideToggle.setState (false);
    wideToggle.onToggle = [&tree] (bool on) { PanelParameters::setSwitch (tree, "deEsserWideband", on); };
    addAndMakeVisible (wideToggle);

    listenToggle.setState (false);
    listenToggle.onToggle = [&tree] (bool on) { PanelParameters::setSwitch (tree, "deEsserListen", on); };
    addAndMakeVisible (listenToggle);

    // The stereo link is left as its parameter has it: opening the editor must not change the sound.
    addAndMakeVisible (grMeter);
}

DeEsserPanelComponent::~DeEsserPanelComponent() = default;

void DeEsserPanelComponent::syncFromProcessor()
{
    const auto& tree = processor.parameters;
    enableToggle.setState (PanelParameters::isOn (tree, "deEsserEnabled"));
    // The knob's own value is the fallback, so a parameter that cannot be read leaves the knob
    // where it is.
    thresholdKnob.setValue (PanelParameters::plainValue (tree, "deEsserThreshold", thresholdKnob.getValue()));

    const auto deEsser = processor.deEsser.getParameters();
    // Until the block reports a frequency to show, the knob keeps the value set in the
    // constructor.
    if (deEsser.frequencyShown)
        crossoverKnob.setValue (deEsser.frequencyHz);

    wideToggle.setState (PanelParameters::isOn (tree, "deEsserWideband"));
    listenToggle.setState (PanelParameters::isOn (tree, "deEsserListen"));
}

void DeEsserPanelComponent::resized()
{
    const auto innerW = std::max (getWidth() - 8, 0);
    const auto innerH = std::max (getHeight() - 8, 0);

    // Meter on the left, up to 16 wide, then a gap up to 6 and a switch column up to 120.
    const auto meterW = std::min (16, innerW);
    grMeter.setBounds (4, 4, meterW, innerH);
    auto remaining = innerW - meterW;
    const auto gap = std::min (6, remaining);
    remaining -= gap;
    const auto x0 = 4 + meterW + gap;
    const auto colW = std::min (120, remaining);

    // Enable at the top and listen at the bottom, each up to 28 high; wide is centred between
    // them. With innerH 100, wide sits at 4 + 28 + 8 = 40.
    const auto topH = std::min (28, innerH);
    enableToggle.setBounds (x0, 4, colW, topH);
    const auto bottomH = std::min (28, innerH - topH);
    listenToggle.setBounds (x0, 4 + innerH - bottomH, colW, bottomH);
    wideToggle.setBounds (x0, 4 + topH + (innerH - topH - bottomH - 28) / 2, colW, 28);

    // Both knobs are anchored to the right edge at 86 wide, with the crossover rightmost; unlike
    // the left side, they do not shrink with the panel.
    thresholdKnob.setBounds (4 + innerW - 180, 4, 86, innerH);
    crossoverKnob.setBounds (4 + innerW - 87, 4, 86, innerH);
}

void DeEsserPanelComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (juce::Colour (0xff1a1a1e));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 8.0f);
    g.setColour (juce::Colour (0xff252529));
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 8.0f, 1.0f);
}
