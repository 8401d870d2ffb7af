// The beat plug-in's window (see TessarelEditor.h).
#include "beat/editor/TessarelEditor.h"

#include "beat/widgets/CompanionText.h"
#include "beat/TempoReadouts.h"
#include "beat/TessarelParameterIds.h"
#include "beat/TessarelProcessor.h"

#include <TessarelBinaryData.h>

#include <cmath>
#include <tuple>

namespace ids = TessarelParameterIds;

namespace
{
juce::Image decode (const char* data, int size)
{
    // Loads one embedded image. Bytes the loader cannot read give a null image.
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

// Four widget pictures, each stored at its CompanionPicture index.
TessarelWidgetImages::Pictures decodeWidgetPictures()
{
    using namespace TessarelBinaryData;
    TessarelWidgetImages::Pictures pictures;
    pictures[(size_t) CompanionPicture::toggleOn] = decode (toggle_on_png, toggle_on_pngSize);
    pictures[(size_t) CompanionPicture::toggleOff] = decode (toggle_off_png, toggle_off_pngSize);
    pictures[(size_t) CompanionPicture::toggleCentre] = decode (toggle_center_png, toggle_center_pngSize);
    pictures[(size_t) CompanionPicture::knob] = decode (knob_png, knob_pngSize);
    return pictures;
}

float rawValue (TessarelProcessor& processor, const char* id)
{
    // An unknown ID reads as 0 instead of failing.
    if (auto* value = processor.parameters.getRawParameterValue (id))
        return value->load();
    return 0.0f;
}

// Truncation maps 0 to 0, 1 to 1, and 2 (manual) to 1.
int tempoSwitchPosition (float rawTempoMode)
{
    // Manual (2) shows as DAW: the switch offers only the first two modes.
    return juce::jlimit (0, 1, (int) rawTempoMode);
}

// A knob follows the host only when it is off by more than one step of its parameter: a drag
// leaves the knob between the parameter's steps, and snapping it back every tick would stall
// slow drags.
constexpr float duckAmountFollowStep = 0.1f;
// The stereo width steps by one percent.
constexpr float widthFollowStep = 1.0f;
} // namespace

// Each widget is given the same shared picture set. The content then decodes its own logo and
// banner.
TessarelContent::TessarelContent (TessarelProcessor& p)
    : CompanionContent (CompanionAboutDialog::beatTexts(), juce::Colour (0xff00d4ff), &TessarelWidgetImages::instance()),
      tempoModeToggle (&TessarelWidgetImages::instance()),
      duckAmountKnob ("DUCK AMOUNT", juce::Colour (0xffff6b35), CompanionVariant::beat, &TessarelWidgetImages::instance()),
      widthKnob ("STEREO WIDTH", juce::Colour (0xff8b5cf6), CompanionVariant::beat, &TessarelWidgetImages::instance()),
      processor (p),
      pictureClaim (decodeWidgetPictures),
      blockWatch (p.blockActivity)
{
    using namespace TessarelBinaryData;
    logo = decode (Tessarel_png, Tessarel_pngSize);
    banner = decode (BREVIANIXpng_png, BREVIANIXpng_pngSize);

    // Every widget takes its value before any callback is bound: building writes no parameter.
    tempoModeToggle.position = tempoSwitchPosition (rawValue (processor, ids::tempoMode));
    duckerToggle.setState (rawValue (processor, ids::duckerEnabled) > 0.5f);
    imagerToggle.setState (rawValue (processor, ids::imagerEnabled) > 0.5f);
    addAndMakeVisible (tempoModeToggle);
    addAndMakeVisible (duckerToggle);
    addAndMakeVisible (imagerToggle);

    tempoPanel = std::make_unique<TempoPanel> (processor);
    duckerPanel = std::make_unique<DuckerPanel> (processor);
    stereoPanel = std::make_unique<StereoPanel> (processor);
    addAndMakeVisible (*tempoPanel);
    addAndMakeVisible (*duckerPanel);
    addAndMakeVisible (*stereoPanel);

    // The knob ranges match the parameters' ranges: 0..18 dB for duck amount and 0..200 % for
    // width.
    duckAmountKnob.knobOnLeft = 0;
    duckAmountKnob.minValue = 0.0f;
    duckAmountKnob.maxValue = 18.0f;
    duckAmountKnob.defaultValue = 7.0f;
    duckAmountKnob.suffix = " dB";
    duckAmountKnob.value = rawValue (processor, ids::duckAmount);
    widthKnob.knobOnLeft = 1;
    widthKnob.minValue = 0.0f;
    widthKnob.maxValue = 200.0f;
    widthKnob.defaultValue = 100.0f;
    widthKnob.showPercent = true;
    widthKnob.value = rawValue (processor, ids::imagerWidth);
    addAndMakeVisible (duckAmountKnob);
    addAndMakeVisible (widthKnob);
    addAndMakeVisible (inputMeter);
    addAndMakeVisible (outputMeter);

    // Switch positions 0 and 1 send 0 and 0.5, which are choices 0 and 1 of the three tempo modes.
    tempoModeToggle.onChange = [this] (int position) { sendParameter (ids::tempoMode, (float) position * 0.5f); };
    duckerToggle.onToggle = [this] (bool on) { sendParameter (ids::duckerEnabled, on ? 1.0f : 0.0f); };
    imagerToggle.onToggle = [this] (bool on) { sendParameter (ids::imagerEnabled, on ? 1.0f : 0.0f); };
    // Knob values in dB or percent are converted to the parameter's 0..1 scale before sending.
    duckAmountKnob.onValueChange = [this] (float v)
    {
        if (auto* parameter = processor.parameters.getParameter (ids::duckAmount))
            sendParameter (ids::duckAmount, parameter->convertTo0to1 (v));
    };
    widthKnob.onValueChange = [this] (float v)
    {
        if (auto* parameter = processor.parameters.getParameter (ids::imagerWidth))
            sendParameter (ids::imagerWidth, parameter->convertTo0to1 (v));
    };

    startTimer (refreshIntervalMs);
    setSize (CompanionEditorFrame::designWidth, CompanionEditorFrame::designHeight);
}

TessarelContent::~TessarelContent()
{
    // The timer is stopped before the members its callbacks touch are destroyed.
    stopTimer();
}

// An unknown ID is ignored. Each call is a single notified change, not wrapped in a gesture.
void TessarelContent::sendParameter (const char* id, float normalisedValue)
{
    if (auto* parameter = processor.parameters.getParameter (id))
        parameter->setValueNotifyingHost (normalisedValue);
}

void TessarelContent::followHost()
{
    // Only a position change repaints the switch.
    const auto position = tempoSwitchPosition (rawValue (processor, ids::tempoMode));
    if (position != tempoModeToggle.position)
    {
        tempoModeToggle.position = position;
        tempoModeToggle.repaint();
    }
    duckerToggle.setState (rawValue (processor, ids::duckerEnabled) > 0.5f, true);
    imagerToggle.setState (rawValue (processor, ids::imagerEnabled) > 0.5f, true);

    for (auto [knob, id, step] : { std::tuple { &duckAmountKnob, ids::duckAmount, duckAmountFollowStep },
                                   std::tuple { &widthKnob, ids::imagerWidth, widthFollowStep } })
    {
        // Never fight the user's drag: the knob is the source while it moves.
        if (knob->dragging)
            continue;
        const auto hostValue = rawValue (processor, id);
        // The 0.999 factor absorbs float error, so a difference of exactly one step still counts:
        // 7.1 against 7.0 differs by about 0.09999, which exceeds 0.0999.
        if (std::abs (hostValue - knob->value) > step * 0.999f)
        {
            knob->value = hostValue;
            knob->repaint();
        }
    }
}

bool TessarelContent::refresh()
{
    followHost();
    bool moved = false;
    // All three panels refresh, because the list is built before the loop; a moved first panel
    // does not skip the others.
    for (const auto panelMoved : { tempoPanel->refresh(), duckerPanel->refresh(), stereoPanel->refresh() })
        moved = moved || panelMoved;

    // While the host sends no blocks the meters read silence, whatever the last block left.
    const auto live = blockWatch.blocksArriving();
    const auto inputMoved = live ? inputMeter.setLevels (processor.inputLevelL.load (std::memory_order_relaxed),
                                                         processor.inputLevelR.load (std::memory_order_relaxed))
                                 : inputMeter.setLevels (silenceDb, silenceDb);
    const auto outputMoved = live ? outputMeter.setLevels (processor.outputLevelL.load (std::memory_order_relaxed),
                                                           processor.outputLevelR.load (std::memory_order_relaxed))
                                  : outputMeter.setLevels (silenceDb, silenceDb);
    moved = moved || inputMoved || outputMoved;

    // The status bar is painted by the content itself: repaint its strip when what it shows
    // changes, so the link light and the tempo line never go stale.
    const bool connected = processor.isVocalConnected();
    // The status line is rebuilt every tick, but repainted only when its text, colour or the
    // connection light changes.
    const auto status = getTempoStatusLine();
    if (connected != shownConnected || status.text != shownStatus.text || status.colour != shownStatus.colour)
    {
        shownConnected = connected;
        shownStatus = status;
        repaint (getStatusBarArea());
        moved = true;
    }
    return moved;
}

void TessarelContent::resized()
{
    auto area = getLocalBounds();
    // The header keeps 50 pixels at the top and the status bar 24 at the bottom. jmin keeps a tiny
    // window from going negative.
    area.removeFromTop (juce::jmin (area.getHeight(), 50));
    area.removeFromBottom (juce::jmin (area.getHeight(), 24));
    auto middle = area.reduced (8, 2);

    // Two rows share one split of the width into thirds.
    auto splitIntoThirds = [] (juce::Rectangle<int> row)
    {
        // The third cell takes the remainder: a 524-pixel row splits as 174, 174 and 176.
        const auto c = row.getWidth() / 3;
        std::array<juce::Rectangle<int>, 3> cells;
        cells[0] = row.removeFromLeft (juce::jmin (row.getWidth(), c));
        cells[1] = row.removeFromLeft (juce::jmin (row.getWidth(), c));
        cells[2] = row;
        return cells;
    };

    // The panels row is 70 pixels high and the switches row below it is 50, with 2-pixel gaps.
    const auto panels = splitIntoThirds (middle.removeFromTop (juce::jmin (middle.getHeight(), 70)));
    tempoPanel->setBounds (panels[0].reduced (2, 1));
    duckerPanel->setBounds (panels[1].reduced (2, 1));
    stereoPanel->setBounds (panels[2].reduced (2, 1));

    middle.removeFromTop (juce::jmin (middle.getHeight(), 2));
    const auto switches = splitIntoThirds (middle.removeFromTop (juce::jmin (middle.getHeight(), 50)));
    tempoModeToggle.setBounds (switches[0].reduced (4, 1));
    duckerToggle.setBounds (switches[1].reduced (4, 1));
    imagerToggle.setBounds (switches[2].reduced (4, 1));

    middle.removeFromTop (juce::jmin (middle.getHeight(), 2));
    const auto y = middle.getY();
    const auto h = middle.getHeight();
    // The knobs and the input meter sit at fixed x positions. The output meter is placed from the
    // right end of the middle area.
    inputMeter.setBounds (13, y, 22, h);
    duckAmountKnob.setBounds (31, y, 216, h);
    widthKnob.setBounds (303, y, 208, h);
    outputMeter.setBounds (middle.getWidth() - 19, y, 22, h);
}

TessarelContent::StatusLine TessarelContent::getTempoStatusLine() const
{
    const auto& detector = processor.tempoDetector;
    // Outside auto detect the line shows the auto gain text instead of tempo progress.
    if (detector.mode.load (std::memory_order_relaxed) != TempoDetector::autoDetect)
        return { processor.getAutoGainText(), juce::Colour (0xff808088) };
    // The lock indicator overrides the detector state and shows the processor's current tempo.
    if (detector.lockIndicator.load (std::memory_order_relaxed))
        return { "LOCKED " + juce::String ((int) processor.currentBpm.load (std::memory_order_relaxed)) + " BPM", juce::Colour (0xff10ea67) };

    const auto ratio = latestBarRatio (detector);
    const auto ratioPercent = (int) (ratio * 100.0f);
    switch (detector.state.load (std::memory_order_relaxed))
    {
        case TempoState::Calibrating:
        {
            juce::String text = "Calib " + juce::String (detector.calibGoodBars.load (std::memory_order_relaxed)) + "/4";
            // The bar ratio is added only once one has been measured.
            if (ratio > 0.0f)
                text << " (" << ratioPercent << "%)";
            return { text, juce::Colour (0xffff6b35) };
        }
        case TempoState::Locked:
        {
            juce::String text = "Tracking";
            if (ratio > 0.0f)
                text << " " << ratioPercent << "%";
            const auto misses = detector.missCount.load (std::memory_order_relaxed);
            if (misses > 0)
                text << " miss:" << misses;
            return { text, juce::Colour (0xff10ea67) };
        }
        case TempoState::Accumulating:
        {
            // A seeded target tempo is shown while detection is still accumulating.
            const auto target = detector.targetBpm.load (std::memory_order_relaxed);
            if (target > 0.0f && detector.seeded.load (std::memory_order_relaxed))
                return { "ExtBPM:" + juce::String ((int) target), juce::Colour (0xffffd700) };
            return { "Analyzing...", juce::Colour (0xffffd700) };
        }
    }
    // Any other state shows an empty grey line.
    return { {}, juce::Colour (0xff808088) };
}

void TessarelContent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0d0d0f));
    paintHeader (g);

    g.setColour (juce::Colour (0xff1a1a1e));
    // The status bar is painted at fixed coordinates, which match the strip refresh repaints.
    g.fillRect (getStatusBarArea());

    const bool connected = processor.isVocalConnected();
    g.setColour (juce::Colour (connected ? 0xff10ea67 : 0xffef4444));
    // A green or red dot reports the vocal plug-in connection, from the same check refresh uses.
    g.fillEllipse (10.0f, 344.0f, 8.0f, 8.0f);
    CompanionText::draw (g, connected ? "Melisorn Connected" : "Melisorn Not Found", { 24.0f, 336.0f, 140.0f, 24.0f },
                         CompanionText::plain (11.0f), juce::Colour (0xffb0b0b8), juce::Justification::centredLeft);

    const auto status = getTempoStatusLine();
    CompanionText::draw (g, status.text, { 170.0f, 336.0f, 320.0f, 24.0f }, CompanionText::plain (10.0f), status.colour);
    CompanionText::draw (g, "v4.0.0", { 0.0f, 336.0f, 540.0f, 24.0f }, CompanionText::plain (10.0f), juce::Colour (0xff808088),
                         juce::Justification::centredRight);

    paintAboutLayer (g);
}

// The frame owns the content built here and hosts it for the processor.
TessarelEditor::TessarelEditor (TessarelProcessor& processor)
    : CompanionEditorFrame (processor, std::make_unique<TessarelContent> (processor))
{
}
