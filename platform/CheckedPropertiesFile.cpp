#include "platform/CheckedPropertiesFile.h"

#include "platform/PlatformFiles.h"
#include "platform/PropertiesFileGuard.h"

namespace veltrane::platform
{
namespace
{
    juce::PropertiesFile::Options withoutFrameworkWrites (juce::PropertiesFile::Options options)
    {
        options.doNotSave = true;
        return options;
    }
}

CheckedPropertiesFile::CheckedPropertiesFile (const juce::File& file, const Options& options)
    : juce::PropertiesFile (file, withoutFrameworkWrites (options))
{
}

CheckedPropertiesFile::~CheckedPropertiesFile()
{
    saveIfNeeded();
}

bool CheckedPropertiesFile::saveIfNeeded()
{
    const juce::ScopedLock lock (getLock());
    return ! needsToBeSaved() || save();
}

bool CheckedPropertiesFile::save()
{
    const juce::ScopedLock lock (getLock());

    // The framework's save stops its delayed-save timer before it looks at anything; with its
    // writes switched off that is all it does.
    juce::PropertiesFile::save();

    const auto file = getFile();
    if (file == juce::File() || file.isDirectory() || ! file.getParentDirectory().createDirectory())
        return false;

    // The framework's own XML layout, so that it reads back exactly as before.
    juce::XmlElement doc ("PROPERTIES");
    const auto& properties = getAllProperties();
    const auto& keys = properties.getAllKeys();
    const auto& values = properties.getAllValues();

    for (int i = 0; i < keys.size(); ++i)
    {
        auto* entry = doc.createNewChildElement ("VALUE");
        entry->setAttribute ("name", keys[i]);

        if (auto child = juce::parseXML (values[i]))
            entry->addChildElement (child.release());
        else
            entry->setAttribute ("val", values[i]);
    }

    const auto text = doc.toString();
    if (! replaceFileAtomically (file.getFullPathName().toStdString(), text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return false;

    setNeedsToBeSaved (false);
    return true;
}

void CheckedPropertiesFile::timerCallback()
{
    saveIfNeeded();
}
std::unique_ptr<CheckedPropertiesFile> openCheckedPropertiesFile (juce::File file, const juce::PropertiesFile::Options& options,
                                                                  size_t maxBytes, size_t maxKeys)
{
    if (file != juce::File() && ! isPropertiesFileSafeToLoad (file.getFullPathName().toStdString(), maxBytes, maxKeys))
        if (! setAside (file.getFullPathName().toStdString(), ".unreadable"))
            file = juce::File();

    return std::make_unique<CheckedPropertiesFile> (file, options);
}
} // namespace veltrane::platform
