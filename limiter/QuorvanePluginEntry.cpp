// The plug-in library's entry point: the VST3 wrapper calls this to create the processor.
#include "PellarinLimiterProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PellarinLimiterProcessor();
}
