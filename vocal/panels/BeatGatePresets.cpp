/*
 * Builds the beat gate's factory patterns and reads, writes, lists and deletes the user's
 * beat-gate presets as small key=value text files. Every operation on a named preset first goes
 * through beatGatePresetFile, which trims and checks the name and maps it to a .bgp file inside
 * the preset folder, so listing, saving, loading and deleting agree on which names exist.
 * formatBeatGatePreset and parseBeatGatePreset are the two directions of the text form. Saving
 * formats the text and replaces the file whole. Loading reads a bounded file, swaps zero bytes,
 * decodes UTF-8 and then parses.
 */
#include "vocal/panels/BeatGatePresets.h"

#include "platform/PlatformFiles.h"
#include "platform/PlatformFolders.h"
#include "platform/TextNumbers.h"
#include "platform/Utf8Text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
// A preset is a few hundred bytes; anything far larger is not one of ours.
constexpr size_t maxPresetBytes = 64 * 1024;

// Level of step k within an eight-step group (k from 0 to 7), falling in pairs: k = 0,1 give 1.0,
// 0.9; k = 2,3 give 0.75, 0.6; k = 4,5 give 0.4, 0.28; k = 6,7 give 0.1, 0.05.
float stutterStep (int k)
{
    if (k < 2) return 1.0f - 0.1f * (float) k;
    if (k < 4) return 0.75f - 0.15f * (float) (k - 2);
    if (k < 6) return 0.4f - 0.12f * (float) (k - 4);
    return 0.1f - 0.05f * (float) (k - 6);
}

// Pattern 8's levels, one per step, copied into the gate unchanged.
constexpr float kickStart[BeatGate::numSteps] = {
    0.25f, 0.4f, 0.63f, 1.0f, 0.23f, 0.37f, 0.62f, 1.0f, 0.22f, 0.35f, 0.65f, 1.0f, 0.23f, 0.37f, 0.65f, 1.0f,
    0.23f, 0.38f, 0.67f, 1.0f, 0.23f, 0.37f, 0.68f, 1.0f, 0.22f, 0.38f, 0.65f, 1.0f, 0.25f, 0.37f, 0.65f, 1.0f
};

// Pattern 9's levels; each step is either fully open or fully closed.
constexpr float tranceGate[BeatGate::numSteps] = {
    1, 1, 1, 0, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0
};

/** The number with two decimals, rounded half away from zero: 0.3 -> "0.30", 1/31 -> "0.03". */
juce::String twoDecimals (float x)
{
    // Rounds the magnitude to whole hundredths and puts the sign back afterwards: 1/31 ≈ 0.0323
    // gives 3.73, truncated to 3, so "0.03"; -0.004 gives 0 hundredths and prints "0.00" with no
    // minus.
    const auto hundredths = (long long) (std::abs ((double) x) * 100.0 + 0.5);
    juce::String text = juce::String (hundredths / 100) + "." + juce::String (hundredths % 100).paddedLeft ('0', 2);
    return x < 0.0f && hundredths != 0 ? "-" + text : text;
}


/** A decimal number; no number, "nan" and "inf" read as 0. */
float readLevel (const juce::String& text)
{
    // Any non-finite result becomes 0, so the callers' jlimit always clamps a real number.
    const auto value = (float) text.trim().getDoubleValue();
    return std::isfinite (value) ? value : 0.0f;
}
} // namespace

// Sets every step in index order. Pattern 2 opens at i = 0, 8, 16, 24 and sets 0.3 elsewhere.
// Patterns 3 and 4 alternate open and closed runs of four and eight steps. Patterns 5 and 6 ramp
// over i / 31, reaching exactly 1 or 0 at i = 31.
void generateBeatGatePattern (BeatGate& gate, int pattern)
{
    for (int i = 0; i < BeatGate::numSteps; ++i)
    {
        // 1.0 stays both for pattern 1 and for any number without a case, which is how
        // out-of-range numbers become Full.
        float level = 1.0f;
        switch (pattern)
        {
            case 0: level = 0.0f; break;
            case 2: level = i % 8 == 0 ? 1.0f : 0.3f; break;
            case 3: level = i % 8 < 4 ? 1.0f : 0.0f; break;
            case 4: level = i % 16 < 8 ? 1.0f : 0.0f; break;
            case 5: level = (float) i / 31.0f; break;
            case 6: level = 1.0f - (float) i / 31.0f; break;
            case 7: level = stutterStep (i % 8); break;
            case 8: level = kickStart[i]; break;
            case 9: level = tranceGate[i]; break;
            default: break;
        }
        gate.setStep (i, level);
    }

    if (pattern == 8)
        gate.setDivision (0);
    else if (pattern == 9)
        gate.setDivision (1);
}

// Index n names pattern n of generateBeatGatePattern, so this order must follow its switch.
juce::StringArray getBeatGatePatternNames()
{
    return { "Mute", "Full", "Basic 1", "Trance Gt", "2 Bt Gate", "Fade In", "Fade Out", "Stutter", "KickStart", "TranceGate" };
}

juce::File getBeatGatePresetFolder()
{
    const auto appData = veltrane::platform::appDataFolder();
    if (appData.empty())
        return {};

    // Not created here; saveBeatGatePreset creates it on the first save.
    return juce::File (juce::String ((appData / "Kelvaro" / "BeatGatePresets").string()));
}

juce::File beatGatePresetFile (const juce::String& rawName)
{
    // Trimmed first, so " a " and "a" name the same preset in every operation that passes through
    // here.
    const auto name = rawName.trim();
    if (name.isEmpty() || name == "." || name == ".." || name.startsWithChar ('~')
        || name.containsAnyOf ("\\/:") || name.containsChar (0))
        return {};

    const auto folder = getBeatGatePresetFolder();
    if (folder == juce::File())
        return {};

    // The name goes into the path as a plain child: check that it stayed one.
    const auto file = juce::File (folder.getFullPathName() + "/" + name + ".bgp");
    return file.getParentDirectory() == folder ? file : juce::File();
}

juce::StringArray listBeatGatePresets()
{
    juce::StringArray names;
    const auto folder = getBeatGatePresetFolder();
    if (! folder.isDirectory())
        return names;

    for (const auto& file : veltrane::platform::filesInFolderWithValidNames (folder))
    {
        if (! file.getFileName().endsWithIgnoreCase (".bgp"))
            continue;

        // Names that the other operations would refuse, trim differently or not find (an
        // extension in other letter case on a case-sensitive file system) cannot be loaded: skip them.
        const auto name = file.getFileNameWithoutExtension();
        if (name == name.trim() && beatGatePresetFile (name).existsAsFile())
            names.add (name);
    }

    // sort(true) ignores case, which is the order that addToBeatGatePresetList's binary search
    // relies on.
    names.sort (true);
    return names;
}

void addToBeatGatePresetList (juce::StringArray& names, const juce::String& rawName)
{
    const auto name = rawName.trim();
    if (name.isEmpty() || names.contains (name))
        return;

    // upper_bound needs names already in case-insensitive order. contains() above compares case,
    // so "abc" is still added when "ABC" is present, and it goes after it.
    const auto place = std::upper_bound (names.begin(), names.end(), name, [] (const juce::String& a, const juce::String& b)
    {
        return a.compareIgnoreCase (b) < 0;
    });
    names.insert ((int) (place - names.begin()), name);
}

juce::String formatBeatGatePreset (const BeatGate& gate)
{
    juce::StringArray steps;
    for (int i = 0; i < BeatGate::numSteps; ++i)
        steps.add (twoDecimals (gate.getStep (i)));

    // CR LF endings and two-decimal values, read back by parseBeatGatePreset; a step at 0.333
    // comes back as 0.33.
    return "[BeatGate]\r\n"
           "Division=" + juce::String (gate.getDivision()) + "\r\n"
           "Mix=" + twoDecimals (gate.getMix()) + "\r\n"
           "Steps=" + steps.joinIntoString (",") + "\r\n";
}

void parseBeatGatePreset (BeatGate& gate, const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (text);

    for (const auto& rawLine : lines)
    {
        const auto line = rawLine.trim();
        // A line without "=" gives an empty value but also matches no key. Keys are case-sensitive
        // and unknown lines are ignored, so a missing line leaves its field as it was.
        const auto value = line.fromFirstOccurrenceOf ("=", false, false);

        if (line.startsWith ("Division="))
        {
            // Clamped to divisions 0..3 whatever parseLeadingInt returns.
            gate.setDivision (juce::jlimit (0, 3, veltrane::platform::parseLeadingInt (value.toRawUTF8())));
        }
        else if (line.startsWith ("Mix="))
        {
            gate.setMix (juce::jlimit (0.0f, 1.0f, readLevel (value)));
        }
        else if (line.startsWith ("Steps="))
        {
            juce::StringArray tokens;
            tokens.addTokens (value, ",", {});
            // Only as many steps as both the line and the gate have: a short list leaves the later
            // steps unchanged, and extra tokens are ignored.
            for (int i = 0; i < juce::jmin ((int) BeatGate::numSteps, tokens.size()); ++i)
                gate.setStep (i, juce::jlimit (0.0f, 1.0f, readLevel (tokens[i])));
        }
    }
}

bool saveBeatGatePreset (const BeatGate& gate, const juce::String& name)
{
    const auto file = beatGatePresetFile (name);
    if (file == juce::File())
        return false;

    // The folder must exist before the atomic replace can write into it.
    file.getParentDirectory().createDirectory();
    const auto text = formatBeatGatePreset (gate).toStdString();
    return veltrane::platform::replaceFileAtomically (file.getFullPathName().toStdString(), text.data(), text.size());
}

bool loadBeatGatePreset (BeatGate& gate, const juce::String& name)
{
    const auto file = beatGatePresetFile (name);
    if (file == juce::File() || ! file.existsAsFile())
        return false;

    const auto text = veltrane::platform::readSmallFile (file.getFullPathName().toStdString(), maxPresetBytes);
    // A file that is not even valid UTF-8 is not a preset of ours: the gate keeps its settings.
    // A zero byte cannot be part of a value; it must not hide the lines after it.
    if (text.has_value())
    {
        std::string lines = *text;
        std::replace (lines.begin(), lines.end(), '\0', '?');
        if (const auto parsed = veltrane::platform::textFromUtf8 (lines.data(), lines.size()))
            parseBeatGatePreset (gate, *parsed);
    }

    return true;
}

bool deleteBeatGatePreset (const juce::String& name)
{
    const auto file = beatGatePresetFile (name);
    if (file == juce::File() || ! file.existsAsFile())
        return false;

    return file.deleteFile();
}
