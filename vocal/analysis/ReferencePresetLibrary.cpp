// The process-wide reference library, reading the profiles embedded in the plug-in.
#include "ReferencePresetManager.h"
#include "vocal/processor/language/EmbeddedResources.h"

namespace melisorn
{
ReferencePresetManager& ReferencePresetManager::getInstance()
{
    static ReferencePresetManager instance ([] (const juce::String& resourceName)
    {
        int size = 0;
        const char* data = getNamedResource (resourceName.toRawUTF8(), size);
        return data != nullptr && size > 0 ? juce::MemoryBlock (data, (size_t) size) : juce::MemoryBlock();
    });
    return instance;
}

} // namespace melisorn
