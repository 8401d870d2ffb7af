#include "ParameterStringIds.h"

#include "HostedPlugin.h"

#include <string_view>
#include <unordered_set>

namespace veltrane::host
{
namespace
{
    bool isIdentifierChar (unsigned char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }

    bool isLetter (unsigned char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }

    // juce::String::hashCode over ASCII: result = 31 * result + character, in 32 bits.
    juce::uint32 extendHash (juce::uint32 hash, unsigned char c)
    {
        return hash * 31u + c;
    }

    juce::File libraryIn (const juce::File& bundle)
    {
        for (auto& folder : bundle.getChildFile ("Contents").findChildFiles (juce::File::findDirectories, false, "*-linux"))
            for (auto& library : folder.findChildFiles (juce::File::findFiles, false, "*.so"))
                return library;
        return {};
    }

    juce::uint32 hashOf (std::string_view text)
    {
        juce::uint32 hash = 0;
        for (auto c : text)
            hash = extendHash (hash, (unsigned char) c);
        return hash;
    }

    // Every run of identifier characters that ends with a NUL (the end of a string literal), up to
    // 64 characters long.
    std::unordered_set<std::string_view> literalRuns (const unsigned char* data, size_t size)
    {
        constexpr size_t maxLength = 64;
        std::unordered_set<std::string_view> runs;
        size_t start = 0;
        for (size_t i = 0; i < size; ++i)
        {
            if (isIdentifierChar (data[i]))
                continue;
            if (data[i] == 0 && i - start >= 2 && i - start <= maxLength)
                runs.insert (std::string_view (reinterpret_cast<const char*> (data + start), i - start));
            start = i + 1;
        }
        return runs;
    }

    using Candidates = std::map<juce::uint32, std::set<std::string>>;

    void addIfWanted (Candidates& candidates, const std::set<juce::uint32>& wanted, juce::uint32 hash, std::string_view text,
                      const std::string& suffix = {})
    {
        if (const auto id = hash & 0x7fffffffu; wanted.count (id) != 0)
            candidates[id].insert (std::string (text) + suffix);
    }
}

std::map<juce::uint32, juce::String> findParameterStringIds (const juce::File& bundle, const std::set<juce::uint32>& vst3Ids)
{
    std::map<juce::uint32, juce::String> result;
    const auto library = libraryIn (bundle);
    if (vst3Ids.empty() || library == juce::File())
        return result;

    juce::MemoryMappedFile mapped (library, juce::MemoryMappedFile::readOnly);
    if (mapped.getData() == nullptr)
        return result;
    const auto runs = literalRuns (static_cast<const unsigned char*> (mapped.getData()), mapped.getSize());

    // Each pass looks only for the IDs the passes before did not find, from the most to the least
    // likely form, so that an unlikely form cannot shadow a literal: a whole literal; a literal
    // and a number; the tail of a longer literal (the linker keeps a literal that ends another
    // one only once, inside it).
    auto unresolved = vst3Ids;
    const auto takeFound = [&] (const Candidates& candidates)
    {
        for (auto& [id, texts] : candidates)
        {
            unresolved.erase (id);
            // The wrapper's own hash decides, so that what is shown is what --set finds.
            if (texts.size() == 1 && vst3ParameterIdFor (juce::String (*texts.begin())) == id)
                result[id] = juce::String (*texts.begin());
        }
    };

    Candidates whole;
    for (auto run : runs)
        if (isLetter ((unsigned char) run.front()))
            addIfWanted (whole, unresolved, hashOf (run), run);
    takeFound (whole);

    Candidates numbered;
    for (auto run : runs)
    {
        if (unresolved.empty())
            break;
        if (! isLetter ((unsigned char) run.front()) || ! isLetter ((unsigned char) run.back()))
            continue;
        const auto hash = hashOf (run);
        for (int number = 0; number < 100; ++number)
        {
            const auto digits = std::to_string (number);
            auto withNumber = hash;
            for (auto digit : digits)
                withNumber = extendHash (withNumber, (unsigned char) digit);
            addIfWanted (numbered, unresolved, withNumber, run, digits);
        }
    }
    takeFound (numbered);

    Candidates tails;
    for (auto run : runs)
    {
        if (unresolved.empty())
            break;
        for (size_t start = 1; start + 2 <= run.size(); ++start)
            if (isLetter ((unsigned char) run[start]))
                addIfWanted (tails, unresolved, hashOf (run.substr (start)), run.substr (start));
    }
    takeFound (tails);
    return result;
}

} // namespace veltrane::host
