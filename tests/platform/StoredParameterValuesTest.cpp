// Parameter values from files, checked before they reach a parameter: a table of value texts,
// and a parameter tree screened against a small processor's parameters. Also run under ASan/UBSan.
#include "platform/StoredParameterValues.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace veltrane::platform;

namespace
{
// Three parameters: gain in [-24, 12] starting at 0, mix in [0, 0.7] starting at 0.5, and a
// three-way choice mode starting at index 1. Every other override is an empty stub, so only the
// parameter tree is in play.
class TwoParameterProcessor : public juce::AudioProcessor
{
public:
    TwoParameterProcessor()
        : parameters (*this, nullptr, "Parameters",
                      { std::make_unique<juce::AudioParameterFloat> ("gain", "Gain", juce::NormalisableRange<float> (-24.0f, 12.0f), 0.0f),
                        std::make_unique<juce::AudioParameterFloat> ("mix", "Mix", juce::NormalisableRange<float> (0.0f, 0.7f), 0.5f),
                        std::make_unique<juce::AudioParameterChoice> ("mode", "Mode", juce::StringArray { "a", "b", "c" }, 1) })
    {
    }

    const juce::String getName() const override { return "two"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState parameters;
};

float plain (TwoParameterProcessor& p, const char* id)
{
    // The raw value is the plain, unnormalised one; for the choice parameter it is the index as a
    // float.
    return p.parameters.getRawParameterValue (id)->load();
}
} // namespace

TEST (StoredParameterValues, ATableOfValueTexts)
{
    struct Case { const char* text; bool number; double value; };
    // Accepted: decimal text, with surrounding spaces and exponents allowed. Refused: NaN and
    // infinity in any spelling, values that overflow a double such as 1e999, hex, trailing junk,
    // empty or blank text, and a comma as decimal separator.
    const Case cases[] = {
        { "0.5", true, 0.5 }, { "-24", true, -24.0 }, { " 12 ", true, 12.0 }, { "1e2", true, 100.0 }, { "-0", true, 0.0 },
        { "nan", false, 0 }, { "-nan", false, 0 }, { "NaN", false, 0 }, { "inf", false, 0 }, { "-inf", false, 0 },
        { "1e999", false, 0 }, { "-1e999", false, 0 }, { "abc", false, 0 }, { "", false, 0 }, { " ", false, 0 },
        { "0x10", false, 0 }, { "1abc", false, 0 }, { "e", false, 0 }, { "+-.", false, 0 }, { "1,5", false, 0 },
    };

    for (const auto& c : cases)
    {
        const auto parsed = parseStoredNumber (juce::String::fromUTF8 (c.text));
        EXPECT_EQ (parsed.has_value(), c.number) << '"' << c.text << '"';
        // The value is compared only when both sides agree that it is a number, so a wrong
        // has_value is reported once rather than twice.
        if (parsed.has_value() && c.number)
            EXPECT_DOUBLE_EQ (*parsed, c.value) << '"' << c.text << '"';
    }
}

TEST (StoredParameterValues, ATreeKeepsTheCurrentValueForEachRefusedEntry)
{
    struct Case { const char* gain; const char* mix; const char* mode; float gainAfter, mixAfter, modeAfter; int refused; };
    // Each case starts from gain 3, mix 0.6 and mode 1, and a refused entry keeps that value. In
    // the fourth row, 13 is above gain's 12, -0.1 is below mix's 0, and 3 is past mode's last
    // index 2, so all three are refused and the values stay 3, 0.6 and 1.
    const Case cases[] = {
        { "-6", "0.25", "2", -6.0f, 0.25f, 2.0f, 0 },
        { "nan", "0.25", "0", 3.0f, 0.25f, 0.0f, 1 },
        { "-12", "inf", "2", -12.0f, 0.6f, 2.0f, 1 },
        { "13", "-0.1", "3", 3.0f, 0.6f, 1.0f, 3 },
        { "1e30", "0.7", "abc", 3.0f, 0.7f, 1.0f, 2 },
        { "12", "0.699999988079071", "0", 12.0f, 0.7f, 0.0f, 0 },   // a float's end of range as text
    };

    for (const auto& c : cases)
    {
        TwoParameterProcessor processor;
        auto set = [&] (const char* id, float value)
        {
            auto* parameter = processor.parameters.getParameter (id);
            // setValueNotifyingHost takes a normalised value, so each plain value goes through the
            // parameter's own range first.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        };
        set ("gain", 3.0f);
        set ("mix", 0.6f);
        set ("mode", 1.0f);

        juce::XmlElement tree ("Parameters");
        auto add = [&] (const char* id, const char* value)
        {
            auto* child = tree.createNewChildElement ("PARAM");
            child->setAttribute ("id", id);
            child->setAttribute ("value", value);
        };
        add ("gain", c.gain);
        add ("mix", c.mix);
        add ("mode", c.mode);
        add ("unknown", "nan");        // no parameter: removed, so it cannot travel into a saved file
        add ("unknownGood", "1");      // kept as it is

        // The count includes the removed unknown entry, hence refused + 1; unknownGood also has no
        // parameter but holds a number and is not counted.
        EXPECT_EQ (screenParameterValues (tree, processor.parameters), c.refused + 1) << c.gain << " " << c.mix << " " << c.mode;
        // replaceState loads the screened tree, so each refused entry must already hold the
        // parameter's current value for that value to survive the load.
        processor.parameters.replaceState (juce::ValueTree::fromXml (tree));

        EXPECT_NEAR (plain (processor, "gain"), c.gainAfter, 1.0e-4f) << c.gain;
        EXPECT_NEAR (plain (processor, "mix"), c.mixAfter, 1.0e-4f) << c.mix;
        EXPECT_NEAR (plain (processor, "mode"), c.modeAfter, 1.0e-4f) << c.mode;
        EXPECT_EQ (tree.getChildByAttribute ("id", "unknown"), nullptr);
        EXPECT_NE (tree.getChildByAttribute ("id", "unknownGood"), nullptr);

        // Reading back every saved value shows that no text which fails parseStoredNumber is left
        // in what a save would write.
        auto saved = processor.parameters.copyState().createXml();
        for (auto* child : saved->getChildIterator())
            EXPECT_TRUE (parseStoredNumber (child->getStringAttribute ("value")).has_value()) << child->getStringAttribute ("id");
    }
}
