#include "DelayPanelComponent.h"

#include "PanelFrame.h"
#include "vocal/processor/OrbelinProcessor.h"

DelayPanelComponent::DelayPanelComponent (OrbelinProcessor& owner)
    : processor (owner)
{
    static const char* const notes[] = { "1/32", "1/16", "1/8", "1/4", "1/2", "1/1", "2/1" };
    for (int i = 0; i < 7; ++i)
        noteCombo.addItem (notes[i], i + 1);
    addAndMakeVisible (noteCombo);
    startTimer (33);
}

DelayPanelComponent::~DelayPanelComponent()
{
    stopTimer();
}

void DelayPanelComponent::syncFromProcessor()
{
    const auto note = juce::jlimit (0, 6, processor.tempoDelay.getNoteIndex());
    if (noteCombo.getSelectedId() != note + 1)
        noteCombo.setSelectedId (note + 1, juce::dontSendNotification);
}

void DelayPanelComponent::timerCallback()
{
    if (isShowing())
        repaint();
}

void DelayPanelComponent::paint (juce::Graphics& g)
{
    PanelFrame::draw (g, getLocalBounds(), "DELAY");
}

void DelayPanelComponent::resized()
{
    noteCombo.setBounds (12, juce::jmax (0, getHeight() - 34), juce::jmin (90, juce::jmax (0, getWidth() - 24)), 24);
}
