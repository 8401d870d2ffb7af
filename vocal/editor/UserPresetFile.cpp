#include "vocal/editor/UserPresetFile.h"

#include "platform/PlatformFiles.h"
#include "platform/PlatformFolders.h"
#include "platform/Utf8Text.h"
#include "platform/XmlInputGuard.h"

#include <algorithm>

namespace UserPresetFile
{
namespace
{
// A preset holds one state block (a few kilobytes) and the parameter tree; far larger files are
// not ours and are not read on the message thread.
constexpr size_t maxPresetBytes = 4 * 1024 * 1024;

/** The framework's base-64 text ("<byte count>.<characters>") decoded, or an empty block. Its own
    decoder sizes the block from the count before it looks at the characters, so a corrupt count
    could ask for gigabytes: the count must be plain digits and fit the characters that follow. */
juce::MemoryBlock decodeFullState (const juce::String& text)
{
    const auto dot = text.indexOfChar ('.');
    const auto count = text.substring (0, dot);
    if (dot <= 0 || dot > 10 || ! count.containsOnly ("0123456789"))
        return {};

    const auto bytes = count.getLargeIntValue();
    const auto characters = (juce::int64) text.length() - dot - 1;
    if (bytes > characters * 6 / 8 + 1)
        return {};

    juce::MemoryBlock block;
    if (! block.fromBase64Encoding (text))
        return {};
    return block;
}
}

juce::File getFolder()
{
    const auto documents = veltrane::platform::documentsFolder();
    if (documents.empty())
        return {};

    const juce::File folder (juce::String ((documents / "Melisorn" / "Presets").string()));
    if (! folder.isDirectory())
        folder.createDirectory();
    return folder;
}

juce::File fileFor (const juce::File& folder, const juce::String& name)
{
    if (folder == juce::File() || name.isEmpty() || name == "." || name == ".." || name.startsWithChar ('~')
        || name.containsAnyOf ("\\/:") || name.containsChar (0))
        return {};

    const juce::File file (folder.getFullPathName() + "/" + name + ".xml");
    return file.getParentDirectory() == folder ? file : juce::File();
}

juce::StringArray list (const juce::File& folder)
{
    juce::StringArray names;
    if (folder == juce::File() || ! folder.isDirectory())
        return names;

    juce::Array<juce::File> files;
    for (const auto& file : veltrane::platform::filesInFolderWithValidNames (folder))
        if (file.getFileName().endsWithIgnoreCase (".xml"))
            files.add (file);

    struct ByPathIgnoringCase
    {
        static int compareElements (const juce::File& a, const juce::File& b)
        {
            return a.getFullPathName().compareIgnoreCase (b.getFullPathName());
        }
    } order;
    files.sort (order);

    for (const auto& file : files)
        names.add (file.getFileNameWithoutExtension());
    return names;
}

void addToList (juce::StringArray& names, const juce::String& name)
{
    if (names.contains (name))
        return;

    // The order of list(): the files' names (in one folder, so their paths) without regard to case.
    const auto place = std::upper_bound (names.begin(), names.end(), name + ".xml", [] (const juce::String& fileName, const juce::String& other)
    {
        return fileName.compareIgnoreCase (other + ".xml") < 0;
    });
    names.insert ((int) (place - names.begin()), name);
}

bool write (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& fullState,
            const juce::XmlElement* parameterTree)
{
    const auto file = fileFor (folder, name);
    if (file == juce::File())
        return false;

    juce::XmlElement root ("MelisornPreset");
    root.setAttribute ("version", "1");
    root.setAttribute ("name", name);
    root.setAttribute ("fullState", fullState.toBase64Encoding());
    if (parameterTree != nullptr)
        root.addChildElement (new juce::XmlElement (*parameterTree));

    // The framework's default text form, replaced through the checked atomic write: on a full disk
    // the old preset of that name stays as it was.
    const auto text = root.toString();
    return veltrane::platform::replaceFileAtomically (file.getFullPathName().toStdString(), text.toRawUTF8(),
                                                      text.getNumBytesAsUTF8());
}

Contents read (const juce::File& file)
{
    Contents contents;
    const auto bytes = veltrane::platform::readSmallFile (file.getFullPathName().toStdString(), maxPresetBytes);
    if (! bytes.has_value() || ! veltrane::platform::isXmlTextSafeToParse (bytes->data(), bytes->size()))
        return contents;

    // The check above covered the text up to its first zero byte, which is all the parser gets.
    auto xml = juce::parseXML (juce::String::fromUTF8 (bytes->c_str()));
    if (xml == nullptr)
        return contents;

    contents.parsed = true;
    if (xml->hasTagName ("MelisornPreset") && xml->hasAttribute ("fullState"))
    {
        contents.fullState = decodeFullState (xml->getStringAttribute ("fullState"));
        if (auto* tree = xml->getChildByName ("Parameters"))
            contents.parameterTree = std::make_unique<juce::XmlElement> (*tree);
        return contents;
    }

    contents.legacy = true;
    contents.parameterTree = std::move (xml);
    return contents;
}
} // namespace UserPresetFile
