// The reference panel's upload tab: a drop target for a reference vocal file and the read-out of
// the loaded reference's levels.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class UploadVocalTabContent : public juce::Component,
                              public juce::FileDragAndDropTarget
{
public:
    UploadVocalTabContent() = default;

    std::function<void (const juce::String&)> onFileDropped;
    juce::String fileName;
    float softDb = -60.0f, loudDb = -60.0f;
    bool isDragOver = false, hasFile = false, hasLevels = false;

    void setFileName (const juce::String& text);
    void setLevels (float soft, float loud);

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UploadVocalTabContent)
};
