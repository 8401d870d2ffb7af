// Noise gate panel.
#include "vocal/panels/NoiseGatePanelNewComponent.h"

#include "vocal/panels/PanelParameters.h"
#include "vocal/processor/OrbelinProcessor.h"

#include <algorithm>

NoiseGatePanelNewComponent::NoiseGatePanelNewComponent (OrbelinProcessor& p)
    : processor (p), grMeter (p.noiseGate)
{
    // Lets the gain reduction meter know whether blocks are arriving, as the level meters do.
    grMeter.watchBlocks (processor.blockActivity);

    auto& tree = processor.parameters;

    // Starting states only: every call to syncFromProcessor overwrites them with the gate's real
    // ones.
    gateToggle.setState (true);
    // The switch writes only the host parameter; the gate follows through the parameter tree.
    gateToggle.onToggle = [&tree] (bool on) { PanelParameters::setSwitch (tree, "gateEnabled", on); };
    addAndMakeVisible (gateToggle);

    autoToggle.setState (true);
    // AUTO goes through setAutoThreshold, so that switching it off keeps the automatic threshold
    // in "gateThreshold".
    autoToggle.onToggle = [this] (bool on) { setAutoThreshold (processor, on); };
    addAndMakeVisible (autoToggle);

    learnToggle.setState (false);
    // LEARN drives the gate's learner directly; no host parameter records it.
    learnToggle.onToggle = [this] (bool on)
    {
        auto& learner = processor.noiseGate.getLearner();
        if (on)
            learner.start();
        else
            learner.finish();
    };
    addAndMakeVisible (learnToggle);

    struct KnobSetUp
    {
        NoiseGateKnob& knob;
        float min, max, defaultValue;
        int decimals;
        const char* parameterId;
    };
    // One row per knob: range, default, shown decimals and parameter ID. The threshold, for
    // example, runs from -60 to 0 dB, starts at -40 and shows one decimal.
    const KnobSetUp knobs[] = {
        { thresholdKnob, -60.0f, 0.0f, -40.0f, 1, "gateThreshold" },
        { ratioKnob, 1.0f, 20.0f, 10.0f, 0, "gateRatio" },
        { attackKnob, 0.1f, 50.0f, 1.0f, 1, "gateAttack" },
        { releaseKnob, 10.0f, 500.0f, 50.0f, 0, "gateRelease" },
        { holdKnob, 0.0f, 500.0f, 100.0f, 0, "gateHold" },
        { rangeKnob, -40.0f, 0.0f, -15.0f, 1, "gateRange" },
    };
    for (const auto& k : knobs)
    {
        k.knob.setRange (k.min, k.max, k.defaultValue);
        k.knob.decimals = k.decimals;
        // The ID is copied into a string that the lambda captures by value, so each knob's
        // callback owns its own ID.
        const juce::String id (k.parameterId);
        k.knob.onValueChange = [&tree, id] (float v) { PanelParameters::setPlain (tree, id, v); };
        addAndMakeVisible (k.knob);
    }

    addAndMakeVisible (grMeter);
}

NoiseGatePanelNewComponent::~NoiseGatePanelNewComponent() = default;

void NoiseGatePanelNewComponent::setAutoThreshold (OrbelinProcessor& processor, bool on)
{
    auto& tree = processor.parameters;
    auto& gate = processor.noiseGate;

    // The threshold the automatic mode uses goes to "gateThreshold" before the mode ends: leaving
    // the mode, the processor gives the gate the threshold of "gateThreshold".
    if (! on)
        PanelParameters::setPlain (tree, "gateThreshold", gate.getAutomaticThreshold());
    // The mode switch is written after the threshold, so the threshold is already in place when
    // the mode ends.
    PanelParameters::setSwitch (tree, "gateAutoThreshold", on);

    // An unchanged parameter reaches no listener: the gate's own switch is set as well, in case
    // something else (an older state, an earlier direct write) left it elsewhere.
    if (on)
        gate.setAutoThreshold (true);
    else
        gate.leaveAutoThreshold (PanelParameters::plainValue (tree, "gateThreshold", gate.getAutomaticThreshold()));
}

void NoiseGatePanelNewComponent::syncFromProcessor()
{
    // One copy of the gate's record, taken under its lock, for every widget.
    const auto gate = processor.noiseGate.getParameters();

    // The on/off switch reads the gate's chain flag rather than the copied record.
    gateToggle.setState (processor.noiseGate.isChainEnabled());
    autoToggle.setState (gate.autoThreshold);
    learnToggle.setState (processor.noiseGate.getLearner().isLearning());

    // While the threshold is automatic the knob shows the one the gate uses from the next block
    // on, which is also the one switching AUTO off keeps.
    thresholdKnob.setValue (gate.autoThreshold ? processor.noiseGate.getAutomaticThreshold() : gate.thresholdDb);
    ratioKnob.setValue (gate.ratio);
    attackKnob.setValue (gate.attackMs);
    releaseKnob.setValue (gate.releaseMs);
    holdKnob.setValue (gate.holdMs);
    rangeKnob.setValue (gate.rangeDb);

    // While AUTO is on, the knob only shows the gate's threshold and cannot be turned.
    thresholdKnob.setEnabled (! gate.autoThreshold);
}

void NoiseGatePanelNewComponent::resized()
{
    // Margins of 6 at each side and 4 at top and bottom, floored at 0 on a tiny panel.
    const auto innerW = std::max (getWidth() - 12, 0);
    const auto innerH = std::max (getHeight() - 8, 0);

    const auto meterW = std::min (16, innerW);
    // The meter takes up to 16 units at the right edge, at full inner height.
    grMeter.setBounds (6 + innerW - meterW, 4, meterW, innerH);
    auto remaining = innerW - meterW;
    // A gap of 6 before the meter, or whatever width is left if less.
    remaining -= std::min (6, remaining);

    // The switch column is up to 130 wide and is taken from the width left.
    const auto colW = std::min (130, remaining);
    remaining -= colW;
    auto heightLeft = innerH;
    auto y = 4;
    ModernToggle* const switches[] = { &gateToggle, &autoToggle, &learnToggle };
    // Three rows of up to 30, with 2-unit gaps, each cut to the height left: with an inner height
    // of 60 the rows get 30, 28 and 0.
    for (int row = 0; row < 3; ++row)
    {
        if (row > 0)
        {
            const auto gap = std::min (2, heightLeft);
            y += gap;
            heightLeft -= gap;
        }
        const auto rowH = std::min (30, heightLeft);
        switches[row]->setBounds (8, y + 1, std::max (colW - 4, 0), std::max (rowH - 2, 0));
        y += rowH;
        heightLeft -= rowH;
    }

    const auto gap = std::min (8, remaining);
    remaining -= gap;
    auto x = 6 + colW + gap;
    // Five knobs get a sixth of the width each, and the range knob takes the rest, remainder
    // included: 400 gives five of 66 and a range knob of 70.
    const auto kw = remaining / 6;
    NoiseGateKnob* const knobs[] = { &thresholdKnob, &ratioKnob, &attackKnob, &releaseKnob, &holdKnob };
    for (auto* knob : knobs)
    {
        const auto slice = std::min (kw, remaining);
        knob->setBounds (x + 1, 4, std::max (slice - 2, 0), innerH);
        x += slice;
        remaining -= slice;
    }
    // The range knob sits last, so any width the division left over goes to it.
    rangeKnob.setBounds (x + 1, 4, std::max (remaining - 2, 0), innerH);
}

void NoiseGatePanelNewComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (juce::Colour (0xff1a1a1e));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 8.0f);
    g.setColour (juce::Colour (0xff252529));
    // The outline is inset half a unit so its one-unit stroke lands inside the bounds.
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 8.0f, 1.0f);
}
