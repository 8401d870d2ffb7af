#include "platform/CheckedPropertiesFile.h"

#include "platform/PlatformFiles.h"
#include "platform/PropertiesFileGuard.h"

#include <cstring>

namespace veltrane::platform
{
namespace
{
    juce::PropertiesFile::Options withoutFrameworkWrites (juce::PropertiesFile::Options options)
    {
        options.doNotSave = true;
        return options;
    }

    // The framework's names in its XML form.
    constexpr const char* rootTag = "PROPERTIES";
    constexpr const char* entryTag = "VALUE";
}

CheckedPropertiesFile::CheckedPropertiesFile (const juce::File& file, const Options& options)
    : juce::PropertiesFile (juce::File(), withoutFrameworkWrites (options)),
      target (file)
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

    // The framework's save stops its delayed-save timer before it looks at anything; with no file
    // and its writes switched off that is all it does.
    juce::PropertiesFile::save();

    if (target == juce::File() || target.isDirectory() || ! target.getParentDirectory().createDirectory())
        return false;

    // The framework's own XML layout, so that it reads back exactly as before.
    juce::XmlElement doc (rootTag);
    const auto& properties = getAllProperties();
    const auto& keys = properties.getAllKeys();
    const auto& values = properties.getAllValues();

    for (int i = 0; i < keys.size(); ++i)
    {
        auto* entry = doc.createNewChildElement (entryTag);
        entry->setAttribute ("name", keys[i]);

        if (auto child = juce::parseXML (values[i]))
            entry->addChildElement (child.release());
        else
            entry->setAttribute ("val", values[i]);
    }

    const auto text = doc.toString();
    const auto where = ownLinkTargetOr (target.getFullPathName().toStdString());
    if (! replaceFileAtomically (where, text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return false;

    setNeedsToBeSaved (false);
    return true;
}

void CheckedPropertiesFile::timerCallback()
{
    saveIfNeeded();
}

PropertiesFileContent readPropertiesFile (const juce::File& file, size_t maxBytes, size_t maxKeys)
{
    PropertiesFileContent content;
    if (file == juce::File())
        return content;

    const auto stored = readPropertiesFileBytes (file.getFullPathName().toStdString(), maxBytes);
    if (stored.kind != PropertiesFileBytes::Kind::read)
    {
        content.kind = stored.kind == PropertiesFileBytes::Kind::absent ? PropertiesFileContent::Kind::absent
                                                                         : PropertiesFileContent::Kind::refused;
        return content;
    }

    content.kind = PropertiesFileContent::Kind::read;
    if (stored.bytes.empty())
        return content;

    content.kind = PropertiesFileContent::Kind::refused;
    if (! isPropertiesTextSafeToParse (stored.bytes))
        return content;

    // Up to the first zero byte, as the framework's text would end there.
    const auto length = std::strlen (stored.bytes.c_str());
    auto root = juce::XmlDocument (juce::String::fromUTF8 (stored.bytes.data(), (int) length)).getDocumentElement();
    if (root == nullptr || ! root->getTagName().equalsIgnoreCase (rootTag) || (size_t) root->getNumChildElements() > maxKeys)
        return content;

    // What the framework takes from the document: every entry element with a name (its tag in
    // any letter case), its value either its first child element as text or its "val" attribute.
    for (auto* entry : root->getChildIterator())
    {
        if (! entry->getTagName().equalsIgnoreCase (entryTag))
            continue;

        const auto name = entry->getStringAttribute ("name");
        if (name.isEmpty())
            continue;

        const auto* child = entry->getFirstChildElement();
        content.entries.emplace_back (name, child != nullptr ? child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                                             : entry->getStringAttribute ("val"));
    }

    content.kind = PropertiesFileContent::Kind::read;
    return content;
}

std::unique_ptr<CheckedPropertiesFile> openCheckedPropertiesFile (juce::File file, const juce::PropertiesFile::Options& options,
                                                                  size_t maxBytes, size_t maxKeys)
{
    const auto content = readPropertiesFile (file, maxBytes, maxKeys);
    if (content.kind == PropertiesFileContent::Kind::refused)
        if (! setAside (file.getFullPathName().toStdString(), ".unreadable"))
            file = juce::File();

    auto store = std::make_unique<CheckedPropertiesFile> (file, options);

    // Straight into the set: loading is no change that would ask for a save.
    auto& properties = store->getAllProperties();
    for (const auto& [name, value] : content.entries)
        properties.set (name, value);
    return store;
}
} // namespace veltrane::platform
