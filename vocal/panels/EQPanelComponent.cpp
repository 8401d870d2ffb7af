#include "EQPanelComponent.h"

#include "PanelFrame.h"
#include "vocal/processor/OrbelinProcessor.h"

EQPanelComponent::EQPanelComponent (OrbelinProcessor& owner)
    : processor (owner)
{
}

EQPanelComponent::~EQPanelComponent() = default;

void EQPanelComponent::syncFromProcessor()
{
    repaint();
}
void EQPanelComponent::paint (juce::Graphics& g)
{
    PanelFrame::draw (g, getLocalBounds(), "EQUALIZER");
}
