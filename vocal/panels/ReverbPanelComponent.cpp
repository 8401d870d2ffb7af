#include "ReverbPanelComponent.h"

#include "PanelFrame.h"
#include "vocal/processor/OrbelinProcessor.h"

ReverbPanelComponent::ReverbPanelComponent (OrbelinProcessor& owner)
    : delayPanel (owner), processor (owner)
{
    presetCombo.setTextWhenNothingSelected ("Select Preset...");
    addAndMakeVisible (presetCombo);
    addAndMakeVisible (refreshButton);
    addAndMakeVisible (delayPanel);
}

ReverbPanelComponent::~ReverbPanelComponent() = default;

void ReverbPanelComponent::syncFromProcessor()
{
    if (processor.reverb != nullptr)
        if (auto* volume = processor.reverb->parameters.getParameter ("masterVolume"))
            volumeDb = volume->getValue() * 66.0f - 60.0f;
    delayPanel.syncFromProcessor();
}

void ReverbPanelComponent::updateEnablement()
{
}

void ReverbPanelComponent::paint (juce::Graphics& g)
{
    PanelFrame::draw (g, getLocalBounds(), "REVERB");
}

void ReverbPanelComponent::resized()
{
    auto area = getLocalBounds().reduced (12, 8);
    auto left = area.removeFromLeft (area.getWidth() / 2);
    auto presetRow = left.withTrimmedTop (juce::jmin (20, left.getHeight())).removeFromTop (24);
    refreshButton.setBounds (presetRow.removeFromRight (juce::jmin (70, presetRow.getWidth())));
    presetCombo.setBounds (presetRow.withTrimmedRight (juce::jmin (6, presetRow.getWidth())));
    delayPanel.setBounds (area.withTrimmedLeft (juce::jmin (6, area.getWidth())));
}
