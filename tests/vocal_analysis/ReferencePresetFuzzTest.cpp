// Downloaded reference profiles and catalogues come from the network: the readers must survive
// any bytes. A deterministic mutation loop over valid records (also run under ASan/UBSan in CI).
#include "AnalysisTestHelpers.h"
#include "vocal/analysis/ReferencePresetManager.h"

#include "platform/Utf8Check.h"

#include <gtest/gtest.h>

using namespace melisorn;

TEST (ReferencePresetFuzz, MutatedRecordsNeverCrashAndStayFinite)
{
    juce::MemoryBlock valid;
    // This is a preset file from the source tree, and it must load for the test to mean anything.
    ASSERT_TRUE (juce::File (VELTRANE_SOURCE_DIR).getChildFile ("resources/profiles/Giong Nam.vstpreset").loadFileAsData (valid));

    // A fixed seed makes the 20,000 rounds the same mutations on every run.
    juce::Random random (20261214);
    int accepted = 0;
    for (int round = 0; round < 20000; ++round)
    {
        juce::MemoryBlock bytes = valid;
        // Each round applies between one and eight edits to a fresh copy of the valid record.
        const int edits = 1 + random.nextInt (8);
        for (int e = 0; e < edits; ++e)
        {
            switch (random.nextInt (4))
            {
                case 0: // flip a byte
                    if (bytes.getSize() > 0)
                        static_cast<juce::uint8*> (bytes.getData())[random.nextInt ((int) bytes.getSize())] = (juce::uint8) random.nextInt (256);
                    break;
                case 1: // truncate
                    // The new length can be anything from 0 up to the current size, including
                    // empty.
                    bytes.setSize ((size_t) random.nextInt ((int) bytes.getSize() + 1));
                    break;
                case 2: // append garbage
                {
                    const int extra = random.nextInt (64);
                    // The appended bytes are copied from the storage of the int `extra`, one byte
                    // per step.
                    for (int i = 0; i < extra; ++i)
                        bytes.append (&extra, 1);
                    break;
                }
                default: // drop a zero terminator somewhere
                    // The search starts at offset 8, past the magic and version. It replaces at
                    // most one zero byte with 'x', and each zero has an even chance of being
                    // chosen.
                    for (size_t i = 8; i < bytes.getSize(); ++i)
                        if (static_cast<juce::uint8*> (bytes.getData())[i] == 0 && random.nextBool())
                        {
                            static_cast<juce::uint8*> (bytes.getData())[i] = 'x';
                            break;
                        }
                    break;
            }
        }

        ReferencePreset preset;
        // Rejection alone passes. A record that is accepted must have finite numbers and valid
        // UTF-8 in every text field.
        if (readPresetBinary (bytes, preset))
        {
            ++accepted;
            for (auto level : preset.levels)
                ASSERT_TRUE (std::isfinite (level));
            ASSERT_TRUE (std::isfinite (preset.p10) && std::isfinite (preset.mean) && std::isfinite (preset.overallLevel));
            for (const auto* text : { &preset.name, &preset.voice, &preset.style, &preset.description, &preset.sourceFile, &preset.analysisName })
                ASSERT_TRUE (veltrane::platform::isValidUtf8 (text->toStdString()));
        }
    }
    // At least one mutated record must be accepted, otherwise the checks on accepted records never
    // ran.
    EXPECT_GT (accepted, 0);
}

TEST (ReferencePresetFuzz, RandomCataloguesParse)
{
    // One manager is reused across all rounds, so each parse must replace or keep a list in which
    // every entry ends in ".vstpreset".
    ReferencePresetManager manager ({});
    juce::Random random (7);
    const char* pieces[] = { "[Presets]", "\n", "\r\n", ".vstpreset", " ", ";", "#", "[", "]", "a", "\xc3\xa9", "\0", "=" };
    for (int round = 0; round < 3000; ++round)
    {
        juce::String text;
        const int count = random.nextInt (40);
        for (int i = 0; i < count; ++i)
            text += juce::String::fromUTF8 (pieces[random.nextInt ((int) std::size (pieces))]);
        manager.parseCatalogue (text);
        for (auto& entry : manager.copyPresetList())
            ASSERT_TRUE (entry.file.endsWithIgnoreCase (".vstpreset"));
    }
}

// The smallest damage that reached text unchecked: one stray byte in the record's first text.
TEST (ReferencePresetFuzz, ARecordWithATextThatIsNotUtf8IsRefused)
{
    juce::MemoryBlock valid;
    ASSERT_TRUE (juce::File (VELTRANE_SOURCE_DIR).getChildFile ("resources/profiles/Giong Nam.vstpreset").loadFileAsData (valid));
    ReferencePreset preset;
    ASSERT_TRUE (readPresetBinary (valid, preset));

    auto damaged = valid;
    // 0x80 is a UTF-8 continuation byte and cannot start a sequence, so the first text becomes
    // invalid and the whole record is refused.
    static_cast<char*> (damaged.getData())[8] = (char) 0x80; // the name starts after magic and version
    EXPECT_FALSE (readPresetBinary (damaged, preset));
}
