#include "NoiseGatePanelNewComponent.h"

#include "PanelFrame.h"
#include "vocal/processor/OrbelinProcessor.h"

NoiseGatePanelNewComponent::NoiseGatePanelNewComponent (OrbelinProcessor& owner)
    : processor (owner)
{
}

NoiseGatePanelNewComponent::~NoiseGatePanelNewComponent() = default;

void NoiseGatePanelNewComponent::syncFromProcessor()
{
    repaint();
}
void NoiseGatePanelNewComponent::paint (juce::Graphics& g)
{
    PanelFrame::draw (g, getLocalBounds(), "NOISE GATE");
}
