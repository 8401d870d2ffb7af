// Facts about the embedded language texts that several tests check against.
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace languagetest
{
/** The 24 English names, in registry order. */
const std::vector<juce::String>& languageNames();

/** Every message number some part of the plug-in reads. */
const std::vector<int>& usedMessageNumbers();

/** Number of messages in the embedded file of a language. */
int expectedMessageCount (const juce::String& englishName);

/** A language's embedded file, read through the resource lookup. */
juce::String embeddedLanguageText (const juce::String& englishName);
} // namespace languagetest
