// The effect panels on a real processor: every control writes its parameter (or block field) and
// reaches the DSP block through the processor's listener, the sync shows what the blocks and the
// parameters hold, and building the panels changes nothing of the processor.
#include "EffectPanelSet.h"
#include "PanelTestSupport.h"

#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace
{
float plain (OrbelinProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

void setPlain (OrbelinProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

juce::Point<float> middleOf (const juce::Component& c)
{
    return c.getLocalBounds().toFloat().getCentre();
}

using paneltest::Panels;

juce::MemoryBlock stateOf (OrbelinProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}
} // namespace

TEST (EffectPanels, KnobsReachTheirParameterAndBlock)
{
    enum Gesture { doubleClick, dragUp30 };
    struct Case
    {
        const char* name;
        std::function<DynamicsKnob& (Panels&)> knob;
        Gesture gesture;
        const char* parameterId;          // nullptr: the knob has no parameter
        float expectedParameter;
        std::function<float (OrbelinProcessor&)> block;
        float expectedBlock;
        const char* shownAfterSync;
    };
    const Case cases[] = {
        { "gate ratio", [] (Panels& p) -> DynamicsKnob& { return p.gate.ratioKnob; }, doubleClick, "gateRatio", 10.0f,
          [] (OrbelinProcessor& p) { return p.noiseGate.getParameters().ratio; }, 10.0f, "10:1" },
        { "delay VOL", [] (Panels& p) -> juce::Component& { return p.delay.levelKnob; }, delayRing,
          [] (Panels& p) { return p.delay.levelKnob.getVolume(); }, -60.0f, 0.0f, "delayGain", delayGain, 0.01f,
          [] (OrbelinProcessor& p) { return p.tempoDelay.getTargetLevel(); },
          [] (OrbelinProcessor& p) { setPlain (p, "delayAutoMode", 0.0f); },
          [] (OrbelinProcessor& p, Panels& panels) { setPlain (p, "delayAutoMode", 1.0f); panels.delay.syncFromProcessor(); } },
        { "delay SENS", [] (Panels& p) -> juce::Component& { return p.delay.levelKnob; }, delayDisc,
          [] (Panels& p) { return p.delay.levelKnob.getSensitivity(); }, 0.0f, 1.0f, "delayAutoSensitivity", same, 0.01f,
          [] (OrbelinProcessor& p) { return p.tempoDelay.getAutoSensitivity(); }, nullptr,
          [] (OrbelinProcessor&, Panels& panels) { panels.delay.levelKnob.setSensitivityEnabled (false); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OrbelinProcessor processor;
        if (c.enable)
            c.enable (processor);
        Panels panels (processor);
        panels.sync();
        auto& knob = c.knob (panels);
        const auto at = middleOf (knob) + c.offset;
        const auto shown = [&] { return c.shown (panels); };
        const auto parameter = [&] { return plain (processor, c.parameterId); };
        const auto expectReached = [&]
        {
            EXPECT_NEAR (parameter(), c.asParameter (shown()), 0.5f * c.interval + 1.0e-4f);
            EXPECT_NEAR (c.block (processor), parameter(), 1.0e-4f);
        };
        const auto turn = [&] (int notches, juce::ModifierKeys mods = {})
        {
            for (int i = 0; i < std::abs (notches); ++i)
                gui::turnWheel (knob, at, notches > 0 ? notch : -notch, mods);
        };
        const auto span = c.maximum - c.minimum;

        const auto start = shown();
        turn (1);
        EXPECT_NEAR (shown() - start, span * 0.15f * notch, 1.0e-3f);
        expectReached();

        const auto afterNotch = shown();
        turn (-1, juce::ModifierKeys::shiftModifier);
        EXPECT_NEAR (afterNotch - shown(), span * 0.015f * notch, 1.0e-3f);
        expectReached();

        turn (60);
        EXPECT_EQ (shown(), c.maximum);
        expectReached();
        turn (-60);
        EXPECT_EQ (shown(), c.minimum);
        expectReached();

        if (c.disable)
        {
            c.disable (processor, panels);
            const auto shownBefore = shown();
            const auto parameterBefore = parameter();
            turn (3);
            EXPECT_EQ (shown(), shownBefore);
            EXPECT_EQ (parameter(), parameterBefore);
        }
    }
}
