// The limiter's window (see PellarinLimiterEditor.h).
#include "limiter/editor/PellarinLimiterEditor.h"

#include "beat/widgets/CompanionText.h"
#include "limiter/LimiterParameterIds.h"
#include "limiter/PellarinLimiterProcessor.h"
#include "limiter/editor/SharedImageStore.h"

#include <QuorvaneBinaryData.h>

#include <cmath>

namespace ids = LimiterParameterIds;

namespace
{
juce::Image decode (const char* data, int size)
{
    // A failed decode gives a null image, which the painting code receives as it is.
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

// How far, in the knobs' own dB units, the host's threshold or ceiling must differ from a knob
// before refresh() moves it. Example: a knob at -6.0 stays put when the host holds -6.03, but
// jumps to -6.1.
constexpr float knobFollowTolerance = 0.05f;
} // namespace

PellarinLimiterContent::PellarinLimiterContent (PellarinLimiterProcessor& p)
    : CompanionContent (CompanionAboutDialog::limiterTexts(), juce::Colour (0xffff6b35), &SharedImageStore::instance()),
      thresholdKnob ("THRESHOLD", juce::Colour (0xff00d4ff), CompanionVariant::limiter, &SharedImageStore::instance()),
      ceilingKnob ("CEILING", juce::Colour (0xff10ea67), CompanionVariant::limiter, &SharedImageStore::instance()),
      processor (p),
      blockWatch (p.getBlockActivity())
{
    using namespace QuorvaneBinaryData;
    // The logo and banner belong to this window. The widget pictures go to the shared store, whose
    // decoders run only for slots no earlier window filled.
    logo = decode (PELLARIN_LIMITER_png, PELLARIN_LIMITER_pngSize);
    banner = decode (BREVIANIXpng_png, BREVIANIXpng_pngSize);
    SharedImageStore::instance().loadMissing ([] { return decode (toggle_on_png, toggle_on_pngSize); },
                                              [] { return decode (toggle_off_png, toggle_off_pngSize); },
                                              [] { return decode (knob_png, knob_pngSize); });

    // Every widget takes its value before any callback is bound: building writes no parameter.
    hotModeToggle.setState (rawValue (ids::hotMode) > 0.5f);
    autoGainToggle.setState (rawValue (ids::autoMakeup) > 0.5f);
    addAndMakeVisible (hotModeToggle);
    addAndMakeVisible (autoGainToggle);

    inputPanel = std::make_unique<InputPanel>();
    grPanel = std::make_unique<GRPanel>();
    outputPanel = std::make_unique<OutputPanel>();
    addAndMakeVisible (*inputPanel);
    addAndMakeVisible (*grPanel);
    addAndMakeVisible (*outputPanel);

    thresholdKnob.knobOnLeft = 0;
    thresholdKnob.indicatorColour = juce::Colour (0xff00d4ff);
    ceilingKnob.knobOnLeft = 1;
    ceilingKnob.indicatorColour = juce::Colour (0xff67ea10);
    for (auto* knob : { &thresholdKnob, &ceilingKnob })
    {
        // Both knobs share the -30 to 0 dB range. The values below are read in those same units,
        // and sendKnob maps back to the parameter's normalised range.
        knob->minValue = -30.0f;
        knob->maxValue = 0.0f;
        knob->suffix = " dB";
    }
    thresholdKnob.defaultValue = 0.0f;
    ceilingKnob.defaultValue = -0.1f;
    // rawValue reads the parameter in its own units, so it can be shown without conversion. An
    // unknown id reads as 0.
    thresholdKnob.value = rawValue (ids::threshold);
    ceilingKnob.value = rawValue (ids::ceiling);
    addAndMakeVisible (thresholdKnob);
    addAndMakeVisible (ceilingKnob);
    addAndMakeVisible (inputMeter);
    addAndMakeVisible (outputMeter);

    hotModeToggle.onToggle = [this] (bool on) { sendParameter (ids::hotMode, on ? 1.0f : 0.0f); };
    autoGainToggle.onToggle = [this] (bool on) { sendParameter (ids::autoMakeup, on ? 1.0f : 0.0f); };
    // Each call makes one callback per id. The knob's dB value goes through the parameter's own
    // convertTo0to1 and is clamped to 0..1. An id the processor does not know sends nothing.
    auto sendKnob = [this] (const char* id)
    {
        return [this, id] (float v)
        {
            if (auto* parameter = processor.getParameters().getParameter (id))
                sendParameter (id, juce::jlimit (0.0f, 1.0f, parameter->convertTo0to1 (v)));
        };
    };
    thresholdKnob.onValueChange = sendKnob (ids::threshold);
    ceilingKnob.onValueChange = sendKnob (ids::ceiling);

    // The timer starts last, so its first tick finds every panel built. setSize then lays the
    // widgets out through resized().
    startTimer (refreshIntervalMs);
    setSize (CompanionEditorFrame::designWidth, CompanionEditorFrame::designHeight);
}

PellarinLimiterContent::~PellarinLimiterContent()
{
    // Stopping here keeps any tick from reaching the panels while the members are being destroyed.
    stopTimer();
}

float PellarinLimiterContent::rawValue (const char* id) const
{
    if (auto* value = processor.getParameters().getRawParameterValue (id))
        return value->load();
    return 0.0f;
}

void PellarinLimiterContent::sendParameter (const char* id, float normalisedValue)
{
    // The value must already be normalised to 0..1. The host and the parameter's listeners both
    // hear of it. Unknown ids are ignored.
    if (auto* parameter = processor.getParameters().getParameter (id))
        parameter->setValueNotifyingHost (normalisedValue);
}

bool PellarinLimiterContent::refresh()
{
    // A lookahead change that the audio thread found reaches the host from here, reported as the
    // hand-off reports it.
    processor.reportPendingLatency();

    // While the host sends no blocks the meters read silence and no reduction, whatever the last
    // block left.
    const bool live = blockWatch.blocksArriving();
    // silenceDb lies below the panels' -59 dB limit, so the read-outs show "-inf dB" while no
    // blocks arrive.
    const auto input = live ? processor.getInputLevelDb() : silenceDb;
    const auto output = live ? processor.getOutputLevelDb() : silenceDb;
    bool moved = false;
    // The list holds all five results before the loop runs, so every meter and panel updates on
    // each tick. A short-circuiting || chain would skip the later updates once one had moved. Each
    // meter gets the same level on both arguments.
    for (const auto partMoved : { inputMeter.setLevels (input, input), outputMeter.setLevels (output, output),
                                  inputPanel->show (input), grPanel->show (live ? processor.getGainReductionDb() : 0.0f),
                                  outputPanel->show (output) })
        moved = moved || partMoved;

    // The host's changes show, without being sent back.
    for (auto [knob, id] : { std::pair { &thresholdKnob, ids::threshold }, std::pair { &ceilingKnob, ids::ceiling } })
    {
        const auto hostValue = rawValue (id);
        if (std::abs (hostValue - knob->value) > knobFollowTolerance)
        {
            knob->value = hostValue;
            knob->repaint();
        }
    }
    for (auto [toggle, id] : { std::pair { &hotModeToggle, ids::hotMode }, std::pair { &autoGainToggle, ids::autoMakeup } })
        toggle->setState (rawValue (id) > 0.5f, true);
    // Only the meters and read-outs decide the result; the knobs repaint themselves above.
    return moved;
}

void PellarinLimiterContent::resized()
{
    const auto W = getWidth();
    const auto H = getHeight();
    auto nonNegative = [] (int v) { return juce::jmax (v, 0); };

    // Space is carved top-down: a header of up to 50, a status bar of up to 24, a 4-pixel margin,
    // the read-out row, the toggle strip, and the rest for the knobs. At 360 pixels high: rest
    // 282, row 70, strip 50, knob height 158.
    const auto header = juce::jmin (H, 50);
    const auto status = juce::jmin (H - header, 24);
    auto rest = nonNegative (H - header - status - 4);

    const auto row = juce::jmin (rest, 70);
    rest -= row;
    // U is the width less 16, or 0 for a very narrow window. At 550: U 534 and c 178, so the three
    // panels sit at x 10, 188 and 366, each 174 wide.
    const auto U = W < 17 ? 0 : W - 16;
    const auto c = U / 3;
    const auto a = juce::jmin (U, c);
    const auto b = juce::jmin (U - a, c);
    inputPanel->setBounds (10, header + 3, nonNegative (a - 4), nonNegative (row - 2));
    grPanel->setBounds (a + 10, header + 3, nonNegative (b - 4), nonNegative (row - 2));
    outputPanel->setBounds (a + b + 10, header + 3, nonNegative (U - a - b - 4), nonNegative (row - 2));

    const auto gap1 = juce::jmin (rest, 2);
    rest -= gap1;
    const auto y0 = header + row + 2 + gap1;
    const auto strip = juce::jmin (rest, 50);
    rest -= strip;
    // The toggles split U in half: at U 534 each starts 267 apart and is 259 wide.
    const auto h2 = juce::jmin (U, U / 2);
    hotModeToggle.setBounds (12, y0 + 1, nonNegative (h2 - 8), nonNegative (strip - 2));
    autoGainToggle.setBounds (h2 + 12, y0 + 1, nonNegative (U - h2 - 8), nonNegative (strip - 2));

    const auto gap2 = juce::jmin (rest, 2);
    rest -= gap2;
    const auto y1 = y0 + strip + gap2;
    // The knobs keep fixed design positions, while the output meter follows U: x 515 at 550.
    inputMeter.setBounds (13, y1, 22, rest);
    thresholdKnob.setBounds (31, y1, 216, rest);
    ceilingKnob.setBounds (303, y1, 208, rest);
    outputMeter.setBounds (U - 19, y1, 22, rest);
}

void PellarinLimiterContent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0d0d0f));
    paintHeader (g);
    g.setColour (juce::Colour (0xff1a1a1e));
    // The status bar is drawn at fixed design coordinates: 336 is the 360-pixel design height less
    // its 24.
    g.fillRect (0, 336, 550, 24);
    CompanionText::draw (g, "Limiter Active", { 100.0f, 336.0f, 390.0f, 24.0f }, CompanionText::plain (10.0f), juce::Colour (0xff10ea67));
    CompanionText::draw (g, "v1.3", { 0.0f, 336.0f, 540.0f, 24.0f }, CompanionText::plain (10.0f), juce::Colour (0xff808088),
                         juce::Justification::centredRight);
    paintAboutLayer (g);
}

// The frame takes ownership of the content, which is built against the same processor.
PellarinLimiterEditor::PellarinLimiterEditor (PellarinLimiterProcessor& processor)
    : CompanionEditorFrame (processor, std::make_unique<PellarinLimiterContent> (processor))
{
}
