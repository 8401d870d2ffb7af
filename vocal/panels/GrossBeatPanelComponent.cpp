#include "GrossBeatPanelComponent.h"

#include "PanelFrame.h"
#include "vocal/processor/OrbelinProcessor.h"

GrossBeatPanelComponent::GrossBeatPanelComponent (OrbelinProcessor& owner)
    : processor (owner)
{
}

GrossBeatPanelComponent::~GrossBeatPanelComponent() = default;

void GrossBeatPanelComponent::refreshFromProcessor()
{
    repaint();
}

void GrossBeatPanelComponent::refreshUserPresetList()
{
}

void GrossBeatPanelComponent::paint (juce::Graphics& g)
{
    PanelFrame::draw (g, getLocalBounds(), "BEAT GATE");
}
