// The plug-in library's entry point: the VST3 wrapper calls this to create the processor.
#include "OrbelinProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OrbelinProcessor();
}
