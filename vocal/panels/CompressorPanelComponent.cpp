// Compressor panel.
#include "vocal/panels/CompressorPanelComponent.h"

#include "vocal/editor/MelisornLook.h"

#include "vocal/panels/PanelParameters.h"
#include "vocal/processor/OrbelinProcessor.h"
#include "vocal/processor/language/LanguageTable.h"

#include <algorithm>

namespace
{
// One knob's setup: the member it configures, as a pointer to member so that a single table drives
// setup, sync and layout; its range and default; the decimals shown; the parameter it writes; and
// the fallback passed to plainValue when reading that parameter back.
struct KnobRow
{
    CompressorKnob CompressorPanelComponent::* knob;
    float min, max, defaultValue;
    int decimals;
    const char* parameterId;
    float shownWhenNotFinite;
};

// The table order is the knobs' left-to-right order in resized().
const KnobRow knobRow[] = {
    { &CompressorPanelComponent::thresholdKnob, -60.0f, 0.0f, -20.0f, 1, "compThreshold", -20.0f },
    { &CompressorPanelComponent::ratioKnob, 1.0f, 20.0f, 3.5f, 1, "compRatio", 3.0f },
    { &CompressorPanelComponent::attackKnob, 0.1f, 200.0f, 39.0f, 0, "compAttack", 79.0f },
    { &CompressorPanelComponent::releaseKnob, 10.0f, 1000.0f, 179.0f, 0, "compRelease", 139.0f },
    { &CompressorPanelComponent::inputKnob, -12.0f, 12.0f, 0.0f, 1, "compInputGain", 0.0f },
    { &CompressorPanelComponent::makeupKnob, -12.0f, 12.0f, 0.0f, 1, "compMakeupGain", 0.0f },
};
} // namespace

CompressorPanelComponent::CompressorPanelComponent (OrbelinProcessor& p)
    : processor (p), grMeter (p.compressor)
{
    grMeter.watchBlocks (processor.blockActivity);

    auto& tree = processor.parameters;
    // Shows on until the first syncFromProcessor reads the parameter.
    enableToggle.setState (true);
    enableToggle.onToggle = [&tree] (bool on) { PanelParameters::setSwitch (tree, "compEnabled", on); };
    addAndMakeVisible (enableToggle);

    buildKnobRow();
    for (const auto& row : knobRow)
        addAndMakeVisible (this->*row.knob);
    addAndMakeVisible (grMeter);
}

CompressorPanelComponent::~CompressorPanelComponent() = default;

void CompressorPanelComponent::buildKnobRow()
{
    auto& tree = processor.parameters;
    for (const auto& row : knobRow)
    {
        auto& knob = this->*row.knob;
        knob.setRange (row.min, row.max, row.defaultValue);
        knob.decimals = row.decimals;
        const juce::String id (row.parameterId);
        // The id is copied into each callback as a juce::String, so every knob writes its own
        // parameter.
        knob.onValueChange = [&tree, id] (float v) { PanelParameters::setPlain (tree, id, v); };
    }
}

void CompressorPanelComponent::syncFromProcessor()
{
    const auto& tree = processor.parameters;
    enableToggle.setState (PanelParameters::isOn (tree, "compEnabled"));

    for (const auto& row : knobRow)
        (this->*row.knob).setValue (PanelParameters::plainValue (tree, row.parameterId, row.shownWhenNotFinite));
}

void CompressorPanelComponent::resized()
{
    // Four-pixel margin on each side; the max keeps sizes at zero in a panel smaller than 8
    // pixels.
    const auto innerW = std::max (getWidth() - 8, 0);
    const auto innerH = std::max (getHeight() - 8, 0);

    // Space is taken in turn: the switch column up to 100, a gap up to 2, the meter up to 16 on
    // the right edge, 4 pixels before the meter, and the rest for the knobs. Each min keeps
    // remaining from going negative.
    const auto colW = std::min (100, innerW);
    enableToggle.setBounds (8, (innerH - 42) / 2 - 4, std::max (colW - 8, 0), 42);
    auto remaining = innerW - colW;
    const auto gap = std::min (2, remaining);
    remaining -= gap;

    const auto meterW = std::min (16, remaining);
    grMeter.setBounds (4 + innerW - meterW, 4, meterW, innerH);
    remaining -= meterW;
    remaining -= std::min (4, remaining);

    auto x = 4 + colW + gap;
    // Each knob gets a sixth and the last knob whatever is left: with 304 left, five knobs get 50
    // and the last gets 54.
    const auto kw = remaining / 6;
    for (size_t i = 0; i < std::size (knobRow); ++i)
    {
        const auto slice = i + 1 < std::size (knobRow) ? std::min (kw, remaining) : remaining;
        (this->*knobRow[i].knob).setBounds (x + 10, 4, std::max (slice - 20, 0), innerH);
        x += slice;
        remaining -= slice;
    }
}

void CompressorPanelComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (juce::Colour (0xff1a1a1e));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 8.0f);
    g.setColour (juce::Colour (0xff252529));
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 8.0f, 1.0f);

    g.setColour (juce::Colours::white);
    // Under the switch, on two lines where a translation needs them.
    MelisornLook::drawTextLines (g, getLanguageText (109),
                                 juce::Rectangle<int> (4, getHeight() - 39, std::max (std::min (getWidth(), 100) - 8, 0), 33).toFloat(),
                                 11.0f, true, juce::Justification::centredTop, 2);
}
