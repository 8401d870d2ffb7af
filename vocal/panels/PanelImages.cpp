// Panel artwork lookup.
#include "vocal/panels/PanelImages.h"

juce::Image getPanelImage (PanelImage)
{
    return {};
}
