// Widgets of the delay panel: the two-value knob (VOL ring, SENS disc), the AUTO switch, the
// reverb's "Sync Tempo" switch and the note-value selector.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class DelayDoubleKnob : public juce::Component
{
public:
    enum Half
    {
        none = 0,
        volume = 1,
        sensitivity = 2
    };

    static constexpr float sensitivityRadius = 27.5f, volumeRadius = 45.0f;
    static constexpr float volumeDragUnits = 200.0f, sensitivityDragUnits = 150.0f;

    DelayDoubleKnob();

    void setVolumeRange (float min, float max, float defaultValue);
    void setSensitivityRange (float min, float max, float defaultValue);
    void setVolume (float v);
    void setSensitivity (float v);
    void setVolumeEnabled (bool on);
    void setSensitivityEnabled (bool on);

    float getVolume() const noexcept            { return halves[0].value; }
    float getSensitivity() const noexcept       { return halves[1].value; }
    bool isVolumeEnabled() const noexcept       { return halves[0].enabled; }
    bool isSensitivityEnabled() const noexcept  { return halves[1].enabled; }

    /** Which half a point hits, measured from 8 units above the drawn centre. */
    Half hitTest (juce::Point<float> position) const noexcept;

    std::function<void (float)> onVolumeChange;
    std::function<void (float)> onSensitivityChange;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

private:
    struct Part
    {
        float min, max, defaultValue, value;
        bool enabled = true;
    };
    Part* partFor (Half half) noexcept;
    void notify (Half half, float v);
    void turn (Half half, float wanted);
    void setHalfValue (Part& half, float v);
    void setHalfEnabled (Part& half, bool on);

    Part halves[2] { { -60.0f, 0.0f, -60.0f, -60.0f, true }, { 0.0f, 1.0f, 0.19f, 0.19f, true } };
    Half active = none;
    float dragStartValue = 0.0f;
    int dragStartY = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayDoubleKnob)
};

/** What the panels' on/off switches share: the state, whether it takes clicks, and the flip
    that tells its owner. Each switch decides which release flips it and how it looks. */
class PanelSwitch : public juce::Component
{
public:
    PanelSwitch()                       { setMouseCursor (juce::MouseCursor::PointingHandCursor); }

    std::function<void (bool)> onChange;
    // Set on every editor tick: only a change is worth a repaint.
    void setState (bool on)             { if (on != state) { state = on; repaint(); } }
    bool getState() const noexcept      { return state; }
    void setToggleEnabled (bool on)     { if (on != enabledFlag) { enabledFlag = on; repaint(); } }
    bool isToggleEnabled() const noexcept { return enabledFlag; }

protected:
    void flip()
    {
        state = ! state;
        repaint();
        if (onChange)
            onChange (state);
    }

    bool state = false, enabledFlag = true;
};

/** The delay's AUTO switch: flips on a click that was not a drag. */
class DelayAutoToggle : public PanelSwitch
{
public:
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    juce::String caption { "AUTO" };
};

/** The reverb's "Sync Tempo" switch: flips on a release inside it. */
class BPMSyncToggle : public PanelSwitch
{
public:
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
};

/** The delay's note value: "1/8" .. "1/2", sent as the note index 0 .. 6. */
class DelayNoteComboBox : public juce::Component
{
public:
    DelayNoteComboBox();

    std::function<void (int)> onNoteChange;

    /** Shows a note index without notifying. */
    void setNoteIndex (int index);
    int getNoteIndex() const noexcept { return combo.getSelectedId() - 1; }

    juce::ComboBox& getComboBox() noexcept { return combo; }

    void resized() override { combo.setBounds (getLocalBounds()); }

private:
    juce::ComboBox combo;
};
