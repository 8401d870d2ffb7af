// The built-in preset table, the embedded preset lookup and preset application.
#include "ReverbPresets.h"
#include "platform/XmlInputGuard.h"

#include "QuillmarReverbAudioProcessor.h"
#include "ReverbParameterIds.h"
#include "ReverbStateXml.h"
#include "vocal/processor/language/EmbeddedResources.h"

#include <cstring>

// Each row's resourceName equals reverbPresetResourceName of its fileName ("Vocal 1.xml" becomes
// "Vocal_1_xml"), and findReverbPresetResource accepts only names from this column.
const std::array<BuiltInReverbPreset, 14> builtInReverbPresets { {
    { "Default_xml",           "Default",           "Default.xml" },
    { "Quillmar_Ballad_1_xml", "Quillmar Ballad 1", "Quillmar Ballad 1.xml" },
    { "Quillmar_Ballad_2_xml", "Quillmar Ballad 2", "Quillmar Ballad 2.xml" },
    { "Quillmar_Ballad_3_xml", "Quillmar Ballad 3", "Quillmar Ballad 3.xml" },
    { "Quillmar_Ballad_4_xml", "Quillmar Ballad 4", "Quillmar Ballad 4.xml" },
    { "Quillmar_Ballad_5_xml", "Quillmar Ballad 5", "Quillmar Ballad 5.xml" },
    { "Quillmar_Ballad_6_xml", "Quillmar Ballad 6", "Quillmar Ballad 6.xml" },
    { "Quillmar_480_xml",      "Quillmar 480",      "Quillmar 480.xml" },
    { "Quillmar_PCM96_xml",    "Quillmar PCM96",    "Quillmar PCM96.xml" },
    { "Vocal_1_xml",           "Vocal 1",           "Vocal 1.xml" },
    { "Vocal_2_xml",           "Vocal 2",           "Vocal 2.xml" },
    { "Vocal_3_xml",           "Vocal 3",           "Vocal 3.xml" },
    { "Vocal_4_xml",           "Vocal 4",           "Vocal 4.xml" },
    { "Vocal_5_xml",           "Vocal 5",           "Vocal 5.xml" },
} };

juce::String reverbPresetResourceName (const juce::String& fileName)
{
    // Both replacements apply to every occurrence, so "A.B.xml" becomes "A_B_xml".
    return fileName.replaceCharacter (' ', '_').replaceCharacter ('.', '_');
}

const char* findReverbPresetResource (const char* resourceName, int& dataSizeInBytes)
{
    // The size is cleared first so that every early return reports 0 together with nullptr. The
    // name match below is exact and case-sensitive.
    dataSizeInBytes = 0;
    if (resourceName == nullptr || *resourceName == 0)
        return nullptr;

    // Only the presets of the table, from the plug-in's embedded files.
    for (const auto& row : builtInReverbPresets)
        if (std::strcmp (row.resourceName, resourceName) == 0)
            return getNamedResource (resourceName, dataSizeInBytes);

    return nullptr;
}

juce::StringArray availableBuiltInReverbPresets()
{
    juce::StringArray names;
    for (const auto& row : builtInReverbPresets)
    {
        int size = 0;
        // Rows whose resource is missing or empty drop out here, so the list holds only presets
        // that have data to load.
        if (findReverbPresetResource (row.resourceName, size) != nullptr && size > 0)
            names.add (row.displayName);
    }
    return names;
}

juce::String embeddedReverbPresetText (const juce::String& presetName)
{
    // A display name gets ".xml" appended before the resource name is derived, so "Vocal 1"
    // becomes "Vocal 1.xml" and then "Vocal_1_xml".
    const auto fileName = presetName.endsWithIgnoreCase (".xml") ? presetName : presetName + ".xml";
    int size = 0;
    if (auto* data = findReverbPresetResource (reverbPresetResourceName (fileName).toRawUTF8(), size); data != nullptr && size > 0)
        return juce::String::fromUTF8 (data, size);
    return {};
}

bool applyReverbPreset (QuillmarReverbAudioProcessor& reverb, const juce::String& xmlText, ReverbPresetLoad mode)
{
    // The raw text is checked before juce::parseXML sees it, and text the guard refuses is
    // rejected without being parsed.
    if (! veltrane::platform::isXmlTextSafeToParse (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8()))
        return false;

    auto xml = juce::parseXML (xmlText);
    if (xml == nullptr)
        return false;

    // ReverbStateXml::screen builds the XML that is actually applied. The reverb has not been
    // changed before this point, so a preset with no usable value leaves it as it was.
    const auto clean = ReverbStateXml::screen (*xml, reverb.parameters);
    if (clean.xml == nullptr || clean.numTaken == 0)
        return false;

    if (mode == ReverbPresetLoad::clearTail)
    {
        juce::MemoryBlock state;
        // clearTail goes through the processor's own setStateInformation, using JUCE's binary
        // wrapping of XML, which is the same path a restored state takes.
        juce::AudioProcessor::copyXmlToBinary (*clean.xml, state);
        reverb.setStateInformation (state.getData(), (int) state.getSize());
    }
    else
    {
        // keepTail replaces the tree's state directly, without going through setStateInformation.
        reverb.parameters.replaceState (juce::ValueTree::fromXml (*clean.xml));
    }

    // Whatever dryWet the preset held, the mix is then set to presetDryWet (35%).
    reverb.setParameterValue (ReverbParameterIds::dryWet, ReverbParameterIds::presetDryWet);
    return true;
}
