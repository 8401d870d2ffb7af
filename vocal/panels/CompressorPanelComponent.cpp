#include "CompressorPanelComponent.h"

#include "PanelFrame.h"
#include "vocal/processor/OrbelinProcessor.h"

CompressorPanelComponent::CompressorPanelComponent (OrbelinProcessor& owner)
    : processor (owner)
{
}

CompressorPanelComponent::~CompressorPanelComponent() = default;

void CompressorPanelComponent::syncFromProcessor()
{
    repaint();
}
void CompressorPanelComponent::paint (juce::Graphics& g)
{
    PanelFrame::draw (g, getLocalBounds(), "COMPRESSOR");
}
