// The drop zone's open-file window (see AudioFileWindow.h).
#include "vocal/editor/AudioFileWindow.h"

#include "vocal/editor/DialogOwner.h"

// Lays out the window's browser and buttons, which are members of AudioFileWindow; Content only
// adds them as children, so they stay owned by the window. The 600 x 420 size becomes the window's
// starting size.
class AudioFileWindow::Content : public juce::Component
{
public:
    explicit Content (AudioFileWindow& w) : window (w)
    {
        addAndMakeVisible (window.browser);
        addAndMakeVisible (window.openButton);
        addAndMakeVisible (window.cancelButton);
        setSize (600, 420);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
    }

    void resized() override
    {
        // An 8 px margin, a 28 px button row at the bottom and an 8 px gap above it; Cancel sits
        // rightmost, with Open 8 px to its left, each 90 px wide.
        auto area = getLocalBounds().reduced (8);
        auto buttons = area.removeFromBottom (28);
        area.removeFromBottom (8);
        window.browser.setBounds (area);
        window.cancelButton.setBounds (buttons.removeFromRight (90));
        buttons.removeFromRight (8);
        window.openButton.setBounds (buttons.removeFromRight (90));
    }

private:
    AudioFileWindow& window;
};

// The browser receives a pointer to filter, which is declared before it and so is constructed
// first; directories match "*", so every folder stays browsable.
AudioFileWindow::AudioFileWindow (const juce::String& title, const juce::File& startFolder, const juce::String& patterns, Done onDone)
    : juce::DocumentWindow (title, juce::Colour (0xff1a1a1e), juce::DocumentWindow::closeButton, false),
      filter (patterns, "*", "Audio files"),
      browser (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles, startFolder, &filter, nullptr),
      done (std::move (onDone))
{
    // The desktop draws the title bar, so the window looks and moves like its other dialogs.
    setUsingNativeTitleBar (true);
    setResizable (true, false);
    setResizeLimits (360, 260, 2000, 1600);

    browser.addListener (this);
    openButton.onClick = [this] { openPressed(); };
    cancelButton.onClick = [this] { finish ({}); };
    openButton.addShortcut (juce::KeyPress (juce::KeyPress::returnKey));
    cancelButton.addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
    // selectionChanged is called once here so Open starts enabled or disabled to match the
    // starting folder.
    setContentOwned (new Content (*this), true);
    selectionChanged();
}

AudioFileWindow::~AudioFileWindow()
{
    browser.removeListener (this);
    // Content goes first, while the browser and buttons it shows as children still exist.
    clearContentComponent();
}

void AudioFileWindow::showOver (juce::Component& owner)
{
    auto& ownerWindow = *owner.getTopLevelComponent();
    // Centred over the top-level window holding owner, not over owner itself.
    centreAroundComponent (&ownerWindow, getWidth(), getHeight());
    addToDesktop();
    // Owned before it is mapped: the window manager places it as the editor window's dialog.
    DialogOwner::keepAbove (*this, owner);
    setVisible (true);
    DialogOwner::bringToFront (*this);
}

void AudioFileWindow::closeButtonPressed()
{
    finish ({});
}

void AudioFileWindow::openPressed()
{
    const auto file = browser.getSelectedFile (0);
    // Opening a folder enters it instead of ending the dialog; only an existing file finishes.
    if (file.isDirectory())
        browser.setRoot (file);
    else if (file.existsAsFile())
        finish (file);
}

void AudioFileWindow::finish (const juce::File& file)
{
    // done is moved out and cleared before it is called, so the callback runs at most once and any
    // later close or cancel returns here.
    if (! done)
        return;
    setVisible (false);
    auto callback = std::move (done);
    done = nullptr;
    callback (file);
}

void AudioFileWindow::selectionChanged()
{
    // Open is enabled with a selection or when the browser's current file is valid.
    openButton.setEnabled (browser.getNumSelectedFiles() > 0 || browser.currentFileIsValid());
}

void AudioFileWindow::fileDoubleClicked (const juce::File& file)
{
    if (file.existsAsFile())
        finish (file);
}
