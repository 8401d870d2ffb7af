// Bytes from outside as the framework's text. JUCE's UTF-8 conversions trust their input (see
// Utf8Check.h), so bytes from files and from the service become a juce::String only through one
// of these: refused when what the text says matters (presets, settings, catalogues), repaired
// when it is only shown (news, tutorial pages, release notes).
#pragma once

#include "platform/Utf8Check.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace veltrane::platform
{
/** The bytes as text, or nothing when they are not valid UTF-8. */
inline std::optional<juce::String> textFromUtf8 (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return juce::String();

    const auto* bytes = static_cast<const char*> (data);
    if (! isValidUtf8 (std::string_view (bytes, size)))
        return std::nullopt;

    return juce::String (juce::CharPointer_UTF8 (bytes), juce::CharPointer_UTF8 (bytes + size));
}

/** The bytes as text, every ill-formed sequence replaced by U+FFFD. */
inline juce::String textWithInvalidUtf8Replaced (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    const auto repaired = withInvalidUtf8Replaced (std::string_view (static_cast<const char*> (data), size));
    return juce::String (juce::CharPointer_UTF8 (repaired.data()),
                         juce::CharPointer_UTF8 (repaired.data() + repaired.size()));
}

/** A path from the platform layer (built from the environment) as the framework's File; empty
    when the path is empty or not valid UTF-8: the framework cannot name such a place, so it
    counts as none. */
inline juce::File fileFromPath (const std::filesystem::path& path)
{
    const auto& bytes = path.native();
    if (bytes.empty() || ! isValidUtf8 (bytes))
        return {};
    return juce::File (juce::String (juce::CharPointer_UTF8 (bytes.data()), juce::CharPointer_UTF8 (bytes.data() + bytes.size())));
}

/** The entries of `folder` that are not folders (as the framework's directory iterator finds
    them), skipping names that are not valid UTF-8: the framework's iterator turns every name into
    text unchecked, so a folder the user fills must be listed through here. Unsorted. */
inline juce::Array<juce::File> filesInFolderWithValidNames (const juce::File& folder)
{
    juce::Array<juce::File> files;
    std::error_code error;
    const std::filesystem::path path (folder.getFullPathName().toStdString());
    for (std::filesystem::directory_iterator it (path, std::filesystem::directory_options::skip_permission_denied, error), end;
         ! error && it != end; it.increment (error))
    {
        const auto name = it->path().filename().string();
        if (name.empty() || ! isValidUtf8 (name))
            continue;

        const juce::File file (folder.getFullPathName() + "/" + juce::String::fromUTF8 (name.data(), (int) name.size()));
        if (file.existsAsFile())
            files.add (file);
    }
    return files;
}

} // namespace veltrane::platform
