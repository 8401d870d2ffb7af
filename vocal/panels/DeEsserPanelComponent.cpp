#include "DeEsserPanelComponent.h"

#include "PanelFrame.h"
#include "vocal/processor/OrbelinProcessor.h"

DeEsserPanelComponent::DeEsserPanelComponent (OrbelinProcessor& owner)
    : processor (owner)
{
}

DeEsserPanelComponent::~DeEsserPanelComponent() = default;

void DeEsserPanelComponent::syncFromProcessor()
{
    repaint();
}
void DeEsserPanelComponent::paint (juce::Graphics& g)
{
    PanelFrame::draw (g, getLocalBounds(), "DE-ESSER");
}
